/*
 * Reads one leg of the followed call from JSON and compares two legs field by field, with texts
 * equal when canonically equivalent.
 */
#include "live/Leg.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

Leg Leg::read(const JsonReader& r)
{
    return {r.id(QStringLiteral("id")), r.record<Party>(QStringLiteral("party")),
            r.optionalRecord<Quality>(QStringLiteral("quality"))};
}

bool Leg::operator==(const Leg& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
