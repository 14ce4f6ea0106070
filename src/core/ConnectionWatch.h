#pragma once

struct sip;
struct sip_msg;
struct sip_keepalive;

namespace kq::core {

// Hears that the TCP or TLS connection a SIP message came over closed. libre tells of a closed
// connection only through its keepalive; this one never pings, so an idle process stays asleep.
// Used on the libre loop only.
class ConnectionWatch {
public:
    using LostHandler = void (*)(int err, void* arg);

    ConnectionWatch() = default;
    ~ConnectionWatch() { drop(); }
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // Drops any earlier watch, then watches the connection `msg` came over; false over UDP or
    // when libre cannot. `lost` calls forget() first.
    bool start(struct sip* sip, const struct sip_msg* msg, LostHandler lost, void* arg);
    void drop();
    // From the lost handler: libre has freed the watch already.
    void forget() { m_keepalive = nullptr; }
    bool active() const { return m_keepalive != nullptr; }

private:
    struct sip_keepalive* m_keepalive = nullptr;
};

} // namespace kq::core
