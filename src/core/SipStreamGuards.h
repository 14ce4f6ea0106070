#pragma once

#include <memory>
#include <vector>

struct sip;
struct sip_msg;

namespace kq::core {

// Puts a SipStreamReader between each SIP connection over TCP or TLS and libre's own reader
// (a helper above TLS on the connection, so it sees the plain text): libre then gets only
// well-formed messages, the rest is answered here, and a stream that cannot be framed closes
// its connection at once (libre reports EBADMSG to whoever watches it). Loop thread only.
class SipStreamGuards {
public:
    explicit SipStreamGuards(struct sip* sip);
    ~SipStreamGuards(); // leaves the connections still open to libre alone
    SipStreamGuards(const SipStreamGuards&) = delete;
    SipStreamGuards& operator=(const SipStreamGuards&) = delete;

    // Guards the connection `msg` came over from its next bytes on, once; nothing over UDP.
    // Called for the first message libre reads on a connection (our REGISTER's answer on one
    // we opened, the first request on one the server opened).
    void guard(const struct sip_msg* msg);

    int guarded() const; // connections still open and guarded, for tests

private:
    struct Guard;
    struct sip* m_sip;
    std::vector<std::unique_ptr<Guard>> m_guards;
};

} // namespace kq::core
