/*
 * Reads the "calls:mine" topic's complete state from its "calls" list, and compares two states
 * list against list through same().
 */
#include "live/MyCallsSnapshot.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

MyCallsSnapshot MyCallsSnapshot::read(const JsonReader& r)
{
    return {r.recordList<Call>(QStringLiteral("calls"))};
}

bool MyCallsSnapshot::operator==(const MyCallsSnapshot& other) const
{
    return same(calls, other.calls);
}

} // namespace kq::live
