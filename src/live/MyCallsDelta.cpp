/*
 * Reads one "calls:mine" change from its JSON object and compares two changes field by field over
 * the tuple that fields() ties.
 */
#include "live/MyCallsDelta.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

// Only "op" is read as plain text; "call" and "id" may each be absent, whatever the op.
MyCallsDelta MyCallsDelta::read(const JsonReader& r)
{
    return {r.text(QStringLiteral("op")), r.optionalRecord<Call>(QStringLiteral("call")),
            r.optionalId(QStringLiteral("id"))};
}

bool MyCallsDelta::operator==(const MyCallsDelta& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
