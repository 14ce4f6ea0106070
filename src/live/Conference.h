#pragma once

#include "live/Participant.h"

#include <QList>

namespace kq::live {

// The conference of the followed call. Conference deltas change `locked` and the roster in
// place.
struct Conference {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(bool locked MEMBER locked)

public:
    QString id{};
    std::optional<QString> roomId{};
    std::optional<QString> hostUserId{};
    bool locked = false;
    std::optional<Stamp> startedAt{};
    QList<Participant> participants{}; // in the server's order

    static Conference read(const JsonReader& r);
    auto fields() const
    {
        return std::tie(id, roomId, hostUserId, locked, startedAt, participants);
    }
    bool operator==(const Conference& other) const;
};

} // namespace kq::live
