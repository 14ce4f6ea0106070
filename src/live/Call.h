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
    Q_PROPERTY(bool hasDeviceId READ hasDeviceId)
    Q_PROPERTY(QString deviceId READ deviceIdOrDefault)

public:
    QString sipCallId{};
    bool hasDeviceId() const { return deviceId.has_value(); }
    QString deviceIdOrDefault() const { return deviceId.value_or(QString{}); }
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
    Q_PROPERTY(bool hasStartedAt READ hasStartedAt)
    Q_PROPERTY(kq::live::Stamp startedAt READ startedAtOrDefault)
    Q_PROPERTY(bool hasAnsweredAt READ hasAnsweredAt)
    Q_PROPERTY(kq::live::Stamp answeredAt READ answeredAtOrDefault)
    Q_PROPERTY(bool hasQuality READ hasQuality)
    Q_PROPERTY(kq::live::Quality::Level quality READ qualityOrDefault)
    Q_PROPERTY(bool hasConferenceId READ hasConferenceId)
    Q_PROPERTY(QString conferenceId READ conferenceIdOrDefault)
    Q_PROPERTY(bool hasMyLegs READ hasMyLegs)
    Q_PROPERTY(QList<kq::live::CallMyLeg> myLegs READ myLegsOrDefault)
    Q_PROPERTY(bool hasRecording READ hasRecording)
    Q_PROPERTY(bool recording READ recordingOrDefault)
    Q_PROPERTY(kq::live::Party from MEMBER from)
    Q_PROPERTY(kq::live::Party to MEMBER to)

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using MyLeg = CallMyLeg;
    bool hasStartedAt() const { return startedAt.has_value(); }
    kq::live::Stamp startedAtOrDefault() const { return startedAt.value_or(kq::live::Stamp{}); }
    bool hasAnsweredAt() const { return answeredAt.has_value(); }
    kq::live::Stamp answeredAtOrDefault() const { return answeredAt.value_or(kq::live::Stamp{}); }
    bool hasQuality() const { return quality.has_value(); }
    kq::live::Quality::Level qualityOrDefault() const
    {
        return quality.value_or(kq::live::Quality::Level{});
    }
    bool hasConferenceId() const { return conferenceId.has_value(); }
    QString conferenceIdOrDefault() const { return conferenceId.value_or(QString{}); }
    bool hasMyLegs() const { return myLegs.has_value(); }
    QList<kq::live::CallMyLeg> myLegsOrDefault() const
    {
        return myLegs.value_or(QList<kq::live::CallMyLeg>{});
    }
    bool hasRecording() const { return recording.has_value(); }
    bool recordingOrDefault() const { return recording.value_or(bool{}); }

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
