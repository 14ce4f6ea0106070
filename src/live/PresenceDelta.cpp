/*
 * Reads one "presence" change whose members may each be absent, and compares two changes over
 * their tied fields.
 */
#include "live/PresenceDelta.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

PresenceDelta PresenceDelta::read(const JsonReader& r)
{
    // A state that is present but has an unknown text goes through presenceFromJson, which throws
    // instead of leaving it empty.
    return {r.optionalId(QStringLiteral("userId")),
            r.optionalField<PresenceField>(QStringLiteral("state")),
            r.optionalId(QStringLiteral("groupId")), r.optionalInteger(QStringLiteral("ringing"))};
}

bool PresenceDelta::operator==(const PresenceDelta& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
