#include "core/SipRoute.h"

#include "core/Libre.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kq::core {

namespace {

// The system's lookup (hosts file, DNS...); the first address wins.
QString systemResolve(const QString& host, QString* error)
{
    struct addrinfo hints {};
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const int gai = getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (gai != 0 || !found) {
        *error = QString::fromUtf8(gai_strerror(gai));
        return {};
    }
    struct sa address;
    sa_init(&address, found->ai_family);
    sa_set_sa(&address, found->ai_addr);
    freeaddrinfo(found);
    char text[64];
    sa_ntop(&address, text, sizeof text);
    return QString::fromLatin1(text);
}

// The local address the route to `server` leaves from (port 0); false without a route.
bool routeSource(const struct sa& server, struct sa* local)
{
    sa_init(local, sa_af(&server));
    const int fd = ::socket(sa_af(&server), SOCK_DGRAM, 0);
    socklen_t len = sizeof(local->u);
    const bool ok = fd >= 0 && ::connect(fd, &server.u.sa, server.len) == 0 &&
                    ::getsockname(fd, &local->u.sa, &len) == 0;
    if (fd >= 0)
        ::close(fd);
    local->len = len;
    sa_set_port(local, 0);
    return ok;
}

} // namespace

// A lookup in flight: the route holds it while it waits, so a late answer finds out whether
// anybody still waits for it.
struct SipRoute::Pending {};

SipRoute::SipRoute(SipServer server, LibreSettings::Resolver resolver)
    : m_server(std::move(server)), m_resolver(std::move(resolver))
{}

SipRoute::~SipRoute() = default;

int SipRoute::resolve(const Post& post, std::function<void()> found)
{
    if (m_answer)
        return use(*std::exchange(m_answer, std::nullopt));
    if (m_pending)
        return EINPROGRESS; // one at a time; its end resumes whoever waits
    m_pending = std::make_shared<Pending>();
    // Detached: a lookup cannot be cut short, and nobody waits for one, not even the exit.
    std::thread([this, waiting = std::weak_ptr<Pending>(m_pending), post, found = std::move(found),
                 resolver = m_resolver, host = m_server.host] {
        Lookup answer;
        answer.address =
            resolver ? resolver(host, &answer.error) : systemResolve(host, &answer.error);
        // On the loop, where the route is freed too: while the lookup is still waited for, the
        // route is there.
        post([this, waiting, found, answer] {
            if (waiting.expired())
                return;
            m_pending.reset();
            m_answer = answer;
            found();
        });
    }).detach();
    return EINPROGRESS;
}

int SipRoute::use(const Lookup& found)
{
    struct sa server;
    if (found.address.isEmpty() ||
        sa_set_str(&server, found.address.toLatin1().constData(), m_server.port) != 0) {
        m_failure = QStringLiteral("Cannot reach the server: %1 was not found (%2)")
                        .arg(m_server.host,
                             found.error.isEmpty() ? QStringLiteral("no address") : found.error);
        return EDESTADDRREQ;
    }
    m_failure.clear();
    if (m_serverAddress && sa_cmp(m_serverAddress.get(), &server, SA_ALL))
        return 0;
    m_serverAddress = std::make_unique<struct sa>(server);
    QString target = found.address;
    if (sa_af(&server) == AF_INET6)
        target = '[' + target + ']';
    // libre adds the angle brackets of the Route header and its ";lr" itself.
    m_routes = {"sip:" + target.toUtf8() + ':' + QByteArray::number(m_server.port) +
                ";transport=" + m_server.transportParam()};
    m_routePointers.clear();
    for (const QByteArray& r : m_routes)
        m_routePointers.push_back(r.constData());
    return 0;
}

bool SipRoute::findLocalAddress()
{
    struct sa local;
    if (!m_serverAddress || !routeSource(*m_serverAddress, &local))
        return false;
    if (m_localAddress)
        *m_localAddress = local;
    else
        m_localAddress = std::make_unique<struct sa>(local);
    return true;
}

bool SipRoute::localAddressMoved() const
{
    struct sa now;
    return !m_serverAddress || !m_localAddress || !routeSource(*m_serverAddress, &now) ||
           !sa_cmp(&now, m_localAddress.get(), SA_ADDR);
}

} // namespace kq::core
