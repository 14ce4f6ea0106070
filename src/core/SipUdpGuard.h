#pragma once

#include <QByteArray>

struct sip_msg;

namespace kq::core {

// What libre's SIP transport over UDP lacks, put on its socket the first time a message comes
// over it: datagrams up to 64 KB are read whole (libre reads 8 KB and drops the rest), a
// response whose CSeq number is out of range is dropped (libre would read it wrapped and take
// it as the answer to our request), and a REFER whose dialog has ended is not sent again
// (libre's transaction would go on resending an unanswered one for 32 s, after the BYE). Loop
// threads; the ended dialogs are shared.
class SipUdpGuard {
public:
    // Sets the socket `msg` came over up, once; nothing for other transports.
    static void attach(const struct sip_msg* msg);
    // The dialog of this Call-ID has ended: its REFERs are not sent any more.
    static void dialogEnded(const QByteArray& callId);

    static constexpr std::size_t kLargestDatagram = 65535;
};

} // namespace kq::core
