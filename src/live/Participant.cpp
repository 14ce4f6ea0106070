/*
 * Builds one conference participant from its JSON object, and compares two participants over every
 * field that fields() ties.
 */
#include "live/Participant.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

Participant Participant::read(const JsonReader& r)
{
    // Designated initializers must follow the struct's declaration order; joinedAt and quality may
    // be absent, while the other four members are read as required.
    return {
        .id = r.id(QStringLiteral("id")),
        .party = r.record<Party>(QStringLiteral("party")),
        .joinedAt = r.optionalField<Stamp>(QStringLiteral("joinedAt")),
        .muted = r.boolean(QStringLiteral("muted")),
        .talking = r.boolean(QStringLiteral("talking")),
        .quality = r.optionalRecord<Quality>(QStringLiteral("quality")),
    };
}

bool Participant::operator==(const Participant& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
