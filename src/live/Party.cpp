/*
 * Reads one party from its JSON object, and compares two parties over the tuple that fields()
 * ties.
 */
#include "live/Party.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

Party Party::read(const JsonReader& r)
{
    // The positional braces follow the declaration order: number, name, userId.
    return {r.text(QStringLiteral("number")), r.optionalText(QStringLiteral("name")),
            r.optionalId(QStringLiteral("userId"))};
}

bool Party::operator==(const Party& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
