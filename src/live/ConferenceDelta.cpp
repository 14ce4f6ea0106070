/*
 * Reads one conference-topic change from JSON and compares two changes field by field.
 */
#include "live/ConferenceDelta.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

ConferenceDelta ConferenceDelta::read(const JsonReader& r)
{
    // Only `op` is read with text(). Nothing here checks that the fields the op needs are present;
    // Live checks them when it applies the change.
    return {
        .op = r.text(QStringLiteral("op")),
        .participant = r.optionalRecord<Participant>(QStringLiteral("participant")),
        .id = r.optionalId(QStringLiteral("id")),
        .talking = r.optionalBoolean(QStringLiteral("talking")),
        .muted = r.optionalBoolean(QStringLiteral("muted")),
        .locked = r.optionalBoolean(QStringLiteral("locked")),
    };
}

bool ConferenceDelta::operator==(const ConferenceDelta& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
