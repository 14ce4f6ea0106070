#include "live/DecodedFrame.h"

namespace kq::live {

DecodedFrame DecodedFrame::decode(const QByteArray& bytes)
{
    DecodedFrame decoded;
    decoded.head = bytes.left(quotedBytes);
    try {
        decoded.frame = ServerFrame::decode(bytes);
    } catch (...) {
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

void DecodedFrame::preparePresence(QMap<QString, Presence> base)
{
    auto* snapshot = payload ? std::get_if<PresenceSnapshot>(&*payload) : nullptr;
    if (!snapshot)
        return;
    presenceUpdate = PresenceUpdate::prepare(*snapshot, std::move(base));
    // The users now live in the update; the snapshot's own copy goes here, not where it lands.
    snapshot->users.clear();
}

} // namespace kq::live
