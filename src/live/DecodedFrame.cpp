/*
 * Turns raw server bytes into a DecodedFrame without touching Live's state. decode() tries the
 * direct presence reader first, then falls back to the envelope and then the payload, and stores
 * each failure in the result instead of throwing. preparePresence() later moves a presence
 * snapshot's users into a PresenceUpdate against the prior presence.
 */
#include "live/DecodedFrame.h"

#include "live/PresenceFrameReader.h"
#include "live/Topic.h"

namespace kq::live {

DecodedFrame DecodedFrame::decode(const QByteArray& bytes)
{
    DecodedFrame decoded;
    // The head is kept for every frame, so a later payload error can quote it.
    decoded.head = bytes.left(quotedBytes);
    // A frame the presence reader accepts skips the general decode, and its users go to
    // presenceUsers.
    if (std::optional<PresenceFrameReader> presence = PresenceFrameReader::read(bytes)) {
        decoded.frame = ServerFrame::withEnvelope(
            {QStringLiteral("snapshot"), Topic::presence(), std::nullopt});
        decoded.payload = PresenceSnapshot{{}, std::move(presence->groups)};
        decoded.presenceUsers = std::move(presence->users);
        return decoded;
    }
    try {
        decoded.frame = ServerFrame::decode(bytes);
    } catch (...) {
        // The exception itself is kept so that Live can rethrow it unchanged.
        decoded.envelopeError = std::current_exception();
        return decoded;
    }
    try {
        decoded.payload = decoded.frame->payload();
    } catch (const std::exception& e) {
        decoded.payloadError = QString::fromUtf8(e.what());
    }
    return decoded;
}

void DecodedFrame::preparePresence(PresenceTable base)
{
    auto* snapshot = payload ? std::get_if<PresenceSnapshot>(&*payload) : nullptr;
    if (!snapshot)
        return;
    PresenceTable users;
    // Users read straight from the text are taken whole; otherwise the table is built from the
    // snapshot's map.
    if (presenceUsers) {
        users = std::move(*presenceUsers);
        presenceUsers.reset();
    } else {
        PresenceTable::Builder builder;
        for (auto it = snapshot->users.begin(); it != snapshot->users.end(); ++it)
            builder.add(QStringView(it.key()), it.value().state);
        users = builder.finish();
    }
    presenceUpdate = PresenceUpdate::prepare(std::move(users), snapshot->groups, std::move(base));
    // The users now live in the update; the snapshot's own copy goes here, not where it lands.
    snapshot->users.clear();
}

} // namespace kq::live
