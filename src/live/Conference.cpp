/*
 * Reads the followed call's conference from JSON and compares two conferences field by field, with
 * texts equal when canonically equivalent.
 */
#include "live/Conference.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

Conference Conference::read(const JsonReader& r)
{
    // The designated initializers must keep the order in which the members are declared, or this
    // does not compile.
    return {
        .id = r.id(QStringLiteral("id")),
        .roomId = r.optionalId(QStringLiteral("roomId")),
        .hostUserId = r.optionalId(QStringLiteral("hostUserId")),
        .locked = r.boolean(QStringLiteral("locked")),
        .startedAt = r.optionalField<Stamp>(QStringLiteral("startedAt")),
        .participants = r.recordList<Participant>(QStringLiteral("participants"), maxParticipants),
    };
}

bool Conference::operator==(const Conference& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
