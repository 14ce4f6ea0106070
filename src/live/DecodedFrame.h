#pragma once

#include "live/PresenceUpdate.h"
#include "live/ServerFrame.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace kq::live {

// A server frame decoded as far as it goes without Live's state: the envelope, the payload the
// envelope calls for, and whatever either step refused. decode() may run on any thread (the
// feed decodes off the main thread); Live applies the result on the main thread. A presence
// snapshot is read straight into a table where it can be (PresenceFrameReader).
struct DecodedFrame {
    // None when the bytes are no valid envelope; `envelopeError` holds why.
    std::optional<ServerFrame> frame;
    std::exception_ptr envelopeError;
    std::optional<ServerFrame::Payload> payload;
    // Why the payload could not be read.
    std::optional<QString> payloadError;
    // The frame's first bytes, quoted when its payload is reported malformed.
    QByteArray head;
    // A presence snapshot's users read straight from the text; its payload's map is then empty.
    std::optional<PresenceTable> presenceUsers;
    // A presence snapshot made ready against the presence it replaces, by preparePresence().
    std::optional<PresenceUpdate> presenceUpdate;

    static constexpr qsizetype quotedBytes = 300;

    // Never throws.
    static DecodedFrame decode(const QByteArray& bytes);
    // For a presence snapshot: prepares its update against `base` (the presence held before
    // it), so that the main thread has little left to do. Other frames are left as they are.
    void preparePresence(PresenceTable base);
};

} // namespace kq::live
