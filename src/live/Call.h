#pragma once

#include "live/Party.h"
#include "live/Quality.h"
#include "live/Stamp.h"

#include <QList>

namespace kq::live {

// One SIP leg of a call on one of the signed-in user's own devices.
struct CallMyLeg {
    Q_GADGET
    Q_PROPERTY(QString sipCallId MEMBER sipCallId)

public:
    QString sipCallId{};
    std::optional<QString> deviceId{};

    static CallMyLeg read(const JsonReader& r);
    auto fields() const { return std::tie(sipCallId, deviceId); }
    bool operator==(const CallMyLeg& other) const;
};

// One call of the signed-in user as the server sees it; identified by `id`. Every field takes
// part in equality, so any change (a new leg, quality, recording) is a change to redraw.
struct Call {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString direction MEMBER direction)
    Q_PROPERTY(QString state MEMBER state)

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using MyLeg = CallMyLeg;

    QString id{};
    QString direction{};
    Party from{};
    Party to{};
    QString state{};
    std::optional<Stamp> startedAt{};
    std::optional<Stamp> answeredAt{};
    std::optional<Quality::Level> quality{}; // the overall verdict only
    std::optional<QString> conferenceId{};
    std::optional<QList<MyLeg>> myLegs{};
    std::optional<bool> recording{}; // absent: unknown

    static Call read(const JsonReader& r);
    auto fields() const
    {
        return std::tie(id, direction, from, to, state, startedAt, answeredAt, quality,
                        conferenceId, myLegs, recording);
    }
    bool operator==(const Call& other) const;
};

} // namespace kq::live
