/*
 * Reads a call topic's full state, the call and its legs, from JSON and compares two states field
 * by field.
 */
#include "live/CallSnapshot.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

CallSnapshot CallSnapshot::read(const JsonReader& r)
{
    return {r.record<Call>(QStringLiteral("call")), r.recordList<Leg>(QStringLiteral("legs"))};
}

bool CallSnapshot::operator==(const CallSnapshot& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
