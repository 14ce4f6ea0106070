#include "live/Call.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

CallMyLeg CallMyLeg::read(const JsonReader& r)
{
    return {r.string(QStringLiteral("sipCallId")), r.optionalString(QStringLiteral("deviceId"))};
}

bool CallMyLeg::operator==(const CallMyLeg& other) const
{
    return sameFields(fields(), other.fields());
}

Call Call::read(const JsonReader& r)
{
    return {
        .id = r.id(QStringLiteral("id")),
        .direction = r.string(QStringLiteral("direction")),
        .from = r.record<Party>(QStringLiteral("from")),
        .to = r.record<Party>(QStringLiteral("to")),
        .state = r.string(QStringLiteral("state")),
        .startedAt = r.optionalField<Stamp>(QStringLiteral("startedAt")),
        .answeredAt = r.optionalField<Stamp>(QStringLiteral("answeredAt")),
        .quality = r.optionalField<QualityLevel>(QStringLiteral("quality")),
        .conferenceId = r.optionalString(QStringLiteral("conferenceId")),
        .myLegs = r.optionalRecordList<MyLeg>(QStringLiteral("myLegs")),
        .recording = r.optionalBoolean(QStringLiteral("recording")),
    };
}

bool Call::operator==(const Call& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
