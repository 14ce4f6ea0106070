#include "core/SipUdpGuard.h"

#include "core/Libre.h"

#include <QList>

#include <cstring>
#include <deque>
#include <mutex>

namespace kq::core {

namespace {

// Above SRTP and STUN layers libre might put there; it sees each datagram as it goes out.
constexpr int kUdpGuardLayer = 30;
// Dialogs remembered: far more than can end within a transaction's 32 s.
constexpr std::size_t kEndedRemembered = 64;

std::mutex endedMutex;
std::deque<QByteArray> endedDialogs;

// The value of the first header of one of these names in a datagram's head.
QByteArray udpHeader(const QByteArray& head, const char* name, const char* compact = nullptr)
{
    for (const QByteArray& raw : head.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray found = line.left(colon).trimmed().toLower();
        if (found == name || (compact && found == compact))
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool dropOddResponse(struct sa*, struct mbuf* mb, void*)
{
    static constexpr char kVersion[] = "SIP/2.0 ";
    const std::size_t left = mbuf_get_left(mb);
    if (left < sizeof kVersion - 1 || std::memcmp(mbuf_buf(mb), kVersion, sizeof kVersion - 1) != 0)
        return false; // requests are judged by the agent, which can answer them
    const QByteArray text(reinterpret_cast<const char*>(mbuf_buf(mb)), qsizetype(left));
    return !SipText::cseqInRange(udpHeader(text.left(text.indexOf("\r\n\r\n")), "cseq"));
}

bool dropEndedRefer(int* err, struct sa*, struct mbuf* mb, void*)
{
    static constexpr char kRefer[] = "REFER ";
    const std::size_t left = mbuf_get_left(mb);
    if (left < sizeof kRefer - 1 || std::memcmp(mbuf_buf(mb), kRefer, sizeof kRefer - 1) != 0)
        return false;
    const QByteArray text(reinterpret_cast<const char*>(mbuf_buf(mb)), qsizetype(left));
    const QByteArray callId = udpHeader(text.left(text.indexOf("\r\n\r\n")), "call-id", "i");
    std::lock_guard lock(endedMutex);
    for (const QByteArray& ended : endedDialogs) {
        if (ended == callId) {
            *err = 0;
            return true; // dropped: the dialog it belongs to is gone
        }
    }
    return false;
}

} // namespace

void SipUdpGuard::attach(const struct sip_msg* msg)
{
    if (!msg || msg->tp != SIP_TRANSP_UDP || !msg->sock)
        return;
    auto* socket = static_cast<struct udp_sock*>(msg->sock);
    if (udp_helper_find(socket, kUdpGuardLayer))
        return;
    udp_rxsz_set(socket, kLargestDatagram);
    // Freed with the socket; it holds nothing of ours.
    struct udp_helper* helper = nullptr;
    udp_register_helper(&helper, socket, kUdpGuardLayer, &dropEndedRefer, &dropOddResponse,
                        nullptr);
}

void SipUdpGuard::dialogEnded(const QByteArray& callId)
{
    std::lock_guard lock(endedMutex);
    endedDialogs.push_back(callId);
    if (endedDialogs.size() > kEndedRemembered)
        endedDialogs.pop_front();
}

} // namespace kq::core
