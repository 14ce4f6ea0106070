/*
 * Reads a presence snapshot and its parts through JsonReader, and compares snapshots field by
 * field.
 */
#include "live/PresenceSnapshot.h"

#include "data/JsonReader.h"
#include "live/Equality.h"

namespace kq::live {

PresenceSnapshotEntry PresenceSnapshotEntry::read(const JsonReader& r)
{
    return {r.field<PresenceField>(QStringLiteral("state"))};
}

PresenceSnapshotGroup PresenceSnapshotGroup::read(const JsonReader& r)
{
    return {r.integer(QStringLiteral("ringing"))};
}

PresenceSnapshot PresenceSnapshot::read(const JsonReader& r)
{
    // A missing "groups" leaves the optional empty, which is not the same as an empty map.
    return {r.recordMap<Entry>(QStringLiteral("users")),
            r.optionalRecordMap<Group>(QStringLiteral("groups"))};
}

bool PresenceSnapshot::operator==(const PresenceSnapshot& other) const
{
    return sameFields(fields(), other.fields());
}

} // namespace kq::live
