#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct sip;
struct sip_msg;

namespace kq::core {

// Puts a SipStreamReader between each SIP connection over TCP or TLS and libre's own reader
// (a helper above TLS on the connection, so it sees the plain text): libre then gets only
// well-formed messages, the rest is answered here, and a stream that cannot be framed closes
// its connection at once (libre reports EBADMSG to whoever watches it).
// It also keeps each connection alive and watched (RFC 5626): a double CRLF goes out every
// `keepAlive` (a random 80-100 % of it); once the server has answered one with a CRLF, a ping
// that hears nothing back within `answerLimit` gives the connection up, and so does part of a
// message that stays incomplete for `incompleteLimit` (a Content-Length beyond the body, lines
// the reader cannot end): `lost` is called, and the owner starts over on a new connection.
// Loop thread only.
class SipStreamGuards {
public:
    struct Settings {
        std::chrono::milliseconds keepAlive{30000};
        std::chrono::milliseconds answerLimit{10000};
        std::chrono::milliseconds incompleteLimit{10000};
    };
    SipStreamGuards(struct sip* sip, Settings settings, std::function<void(const QString&)> lost);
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
    Settings m_settings;
    std::function<void(const QString&)> m_lost;
    std::vector<std::unique_ptr<Guard>> m_guards;
};

} // namespace kq::core
