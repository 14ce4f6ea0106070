#pragma once

#include "live/PresenceSnapshot.h"
#include "live/PresenceTable.h"

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>

namespace kq::live {

// Reads a presence snapshot frame straight from its text into a PresenceTable. A JSON document
// of a large tenant's snapshot is a million small allocations on the decoding thread, whose
// freeing fragments the arenas that every thread's next allocations come from; this reads the
// users in one pass with three growing blocks.
//
// It takes only what it can read exactly as the general decoding (ServerFrame) reads it: a
// "snapshot" of the topic "presence" without "code", ids and states as plain ASCII strings,
// other members plain JSON. For anything else (another frame, an escape, a non-ASCII byte, an
// id given twice, a malformed or unusual text) it gives nothing, and the frame goes the
// general way, which reads it or names what is wrong.
struct PresenceFrameReader {
    PresenceTable users;
    std::optional<QMap<QString, PresenceSnapshotGroup>> groups;

    static std::optional<PresenceFrameReader> read(QByteArrayView frame);
};

} // namespace kq::live
