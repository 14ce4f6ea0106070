/*
 * Reads one call-topic change from JSON and compares two such changes field by field.
 */
#include "live/CallDelta.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

CallDelta CallDelta::read(const JsonReader& r)
{
    // Every key is optional, so an absent one leaves its field empty.
    return {r.optionalText(QStringLiteral("op")), r.optionalId(QStringLiteral("legId")),
            r.optionalRecord<Quality>(QStringLiteral("quality")),
            r.optionalRecord<Leg>(QStringLiteral("leg"))};
}

bool CallDelta::operator==(const CallDelta& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
