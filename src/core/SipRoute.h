#pragma once

#include "core/LibreSettings.h"
#include "core/SipServer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sa;

namespace kq::core {

// The way to the server of one client: its name looked up (on a thread of its own: a lookup
// may take many seconds), the address it resolved to, the local address the route to it leaves
// from (SIP listens there and SDP names it) and the Route every request carries. Loop thread,
// but for the lookup itself.
class SipRoute {
public:
    SipRoute(SipServer server, LibreSettings::Resolver resolver);
    ~SipRoute();
    SipRoute(const SipRoute&) = delete;
    SipRoute& operator=(const SipRoute&) = delete;

    // How a lookup's answer gets back to the loop: `post` runs a function there, or returns
    // false when the loop is gone.
    using Post = std::function<bool(std::function<void()>)>;

    // The server's address for the next REGISTER: 0 once found (routes() set), EINPROGRESS
    // while a lookup runs (`found` is called on the loop when it ends, through `post`), and
    // EDESTADDRREQ when the name was not found (failure() says why). Each call after an answer
    // was used looks the name up afresh.
    int resolve(const Post& post, std::function<void()> found);
    // Why the last lookup failed; empty after one that worked.
    const QString& failure() const { return m_failure; }

    const struct sa* serverAddress() const { return m_serverAddress.get(); }
    // The local address the route to the server leaves from (port 0); false without a route.
    bool findLocalAddress();
    const struct sa* localAddress() const { return m_localAddress.get(); }
    // The local address would be another one now.
    bool localAddressMoved() const;

    const std::vector<QByteArray>& routes() const { return m_routes; }
    const char* const* routePointers() const { return m_routePointers.data(); }
    std::uint32_t routeCount() const { return static_cast<std::uint32_t>(m_routePointers.size()); }

private:
    struct Lookup {
        QString address; // empty: not found
        QString error;
    };
    int use(const Lookup& found);

    const SipServer m_server;
    const LibreSettings::Resolver m_resolver;
    // The lookup in flight, if any, reports into this; it outlives us when we go first.
    struct Pending;
    std::shared_ptr<Pending> m_pending;
    std::optional<Lookup> m_answer; // a lookup's answer, for the next resolve()
    QString m_failure;
    std::unique_ptr<struct sa> m_serverAddress;
    std::unique_ptr<struct sa> m_localAddress;
    std::vector<QByteArray> m_routes;
    std::vector<const char*> m_routePointers;
};

} // namespace kq::core
