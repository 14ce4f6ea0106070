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

} // namespace kq::live
