/*
 * Reads a live call and the legs on the user's own devices from the server's JSON, the nested
 * parties and legs through the reader's record calls. Both types compare through sameFields on
 * their fields() tuples, so equality covers exactly the members each tuple lists.
 */
#include "live/Call.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

CallMyLeg CallMyLeg::read(const JsonReader& r)
{
    return {r.id(QStringLiteral("sipCallId")), r.optionalId(QStringLiteral("deviceId"))};
}

bool CallMyLeg::operator==(const CallMyLeg& other) const
{
    // A member left out of fields() would not count toward equality, so a new field must be added
    // there too.
    return sameFields(fields(), other.fields());
}

Call Call::read(const JsonReader& r)
{
    // id, direction, state and both parties are read with required calls; the other six are read
    // with optional calls into std::optional fields.
    return {
        .id = r.id(QStringLiteral("id")),
        .direction = r.text(QStringLiteral("direction")),
        .from = r.record<Party>(QStringLiteral("from")),
        .to = r.record<Party>(QStringLiteral("to")),
        .state = r.text(QStringLiteral("state")),
        .startedAt = r.optionalField<Stamp>(QStringLiteral("startedAt")),
        .answeredAt = r.optionalField<Stamp>(QStringLiteral("answeredAt")),
        .quality = r.optionalField<QualityLevel>(QStringLiteral("quality")),
        .conferenceId = r.optionalId(QStringLiteral("conferenceId")),
        .myLegs = r.optionalRecordList<MyLeg>(QStringLiteral("myLegs")),
        .recording = r.optionalBoolean(QStringLiteral("recording")),
    };
}

bool Call::operator==(const Call& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
