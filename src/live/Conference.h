#pragma once

#include "live/Participant.h"

#include <QList>

namespace kq::live {

// The conference of the followed call. Conference deltas change `locked` and the roster in
// place. The roster holds at most `maxParticipants`: those past it in a snapshot are not read,
// and a newcomer to a full roster is left out.
struct Conference {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(bool locked MEMBER locked)
    Q_PROPERTY(QString roomId READ roomIdOrDefault)
    Q_PROPERTY(QString hostUserId READ hostUserIdOrDefault)
    Q_PROPERTY(bool hasStartedAt READ hasStartedAt)
    Q_PROPERTY(kq::live::Stamp startedAt READ startedAtOrDefault)
    Q_PROPERTY(QList<kq::live::Participant> participants MEMBER participants)

public:
    QString roomIdOrDefault() const { return roomId.value_or(QString{}); }
    QString hostUserIdOrDefault() const { return hostUserId.value_or(QString{}); }
    bool hasStartedAt() const { return startedAt.has_value(); }
    kq::live::Stamp startedAtOrDefault() const { return startedAt.value_or(kq::live::Stamp{}); }
    QString id{};
    std::optional<QString> roomId{};
    std::optional<QString> hostUserId{};
    bool locked = false;
    std::optional<Stamp> startedAt{};
    QList<Participant> participants{}; // in the server's order

    // Far more than a call window can show: a feed cannot make the app hold, compare and lay out
    // a roster of any size.
    static constexpr qsizetype maxParticipants = 2000;

    static Conference read(const JsonReader& r);
    auto fields() const
    {
        return std::tie(id, roomId, hostUserId, locked, startedAt, participants);
    }
    bool operator==(const Conference& other) const;
};

} // namespace kq::live
