#include "core/UserAgent.h"

#include "core/CoreError.h"
#include "core/Libre.h"
#include "core/Registration.h"
#include "core/UserAgentSupport.h"

#include <QHostAddress>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

// The agent's way to the server: the server setting, its lookup, the transport SIP goes over
// and the TLS check of the server's certificate.

namespace kq::core {

namespace {

enum sip_transp agentLibreTransport(UserAgent::Transport t)
{
    switch (t) {
    case UserAgent::Transport::Udp:
        return SIP_TRANSP_UDP;
    case UserAgent::Transport::Tcp:
        return SIP_TRANSP_TCP;
    case UserAgent::Transport::Tls:
        return SIP_TRANSP_TLS;
    }
    return SIP_TRANSP_TCP;
}

std::mutex resolverMutex;
UserAgent::Resolver sharedResolver;

// The system's lookup (hosts file, DNS...); the first address wins.
QString agentSystemResolve(const QString& host, QString* error)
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

} // namespace

struct TlsVerifyAccess {
    static int verify(int ok, X509_STORE_CTX* store)
    {
        if (ok)
            return ok;
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* agent =
            ssl ? static_cast<UserAgent*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
        if (agent) {
            std::lock_guard lock(agent->m_tlsMutex);
            agent->m_tlsFailure =
                QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
        }
        return 0;
    }
};

UserAgent::Server UserAgent::parseServer(const SipAccount& account)
{
    QString text = account.server.trimmed();
    Server server;
    server.transport = account.tls ? Transport::Tls : Transport::Tcp;
    // ";transport=udp" after the port picks UDP; TLS is the account's flag.
    const qsizetype semi = text.indexOf(';');
    if (semi >= 0) {
        const QString param = text.mid(semi + 1).trimmed().toLower();
        text = text.left(semi);
        if (param == QLatin1String("transport=udp") && !account.tls)
            server.transport = Transport::Udp;
        else if (param != QLatin1String("transport=tcp") && param != QLatin1String("transport=tls"))
            throw CoreError::invalidSettings(
                QStringLiteral("Unknown server parameter \"%1\"").arg(param));
    }
    QString portText;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            throw CoreError::invalidSettings(QStringLiteral("The server address is not valid"));
        server.host = text.mid(1, close - 1);
        if (text.size() > close + 1) {
            if (text[close + 1] != ':')
                throw CoreError::invalidSettings(QStringLiteral("The server address is not valid"));
            portText = text.mid(close + 2);
        }
    } else {
        const qsizetype colon = text.lastIndexOf(':');
        server.host = colon < 0 ? text : text.left(colon);
        if (colon >= 0)
            portText = text.mid(colon + 1);
    }
    if (server.host.isEmpty())
        throw CoreError::invalidSettings(QStringLiteral("The server is missing"));
    for (QChar c : server.host) {
        if (!(c.isLetterOrNumber() || c == '.' || c == '-' || c == ':') || c.unicode() > 0x7f)
            throw CoreError::invalidSettings(QStringLiteral("The server name is not valid"));
    }
    if (portText.isEmpty()) {
        server.port = server.transport == Transport::Tls ? 5061 : 5060;
    } else {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw CoreError::invalidSettings(QStringLiteral("The server port is not valid"));
        server.port = static_cast<quint16>(port);
    }
    return server;
}

void UserAgent::setResolver(Resolver resolver)
{
    std::lock_guard lock(resolverMutex);
    sharedResolver = std::move(resolver);
}

int UserAgent::prepareTransports()
{
    if (m_transportsUp)
        return 0;
    // The name is looked up off the loop: a lookup can take many seconds (a name server that
    // does not answer), and the loop carries the calls' signalling and every event meanwhile.
    if (!m_lookupResult) {
        startLookup();
        return EINPROGRESS; // the registration goes on once the answer is in
    }
    const Lookup found = *std::exchange(m_lookupResult, std::nullopt);
    const int err = useLookup(found);
    return err ? err : addTransports();
}

void UserAgent::startLookup()
{
    if (m_lookingUp)
        return;
    m_lookingUp = true;
    Resolver resolve;
    {
        std::lock_guard lock(resolverMutex);
        resolve = sharedResolver;
    }
    // Detached: a lookup cannot be cut short, and nobody waits for one, not even the exit.
    std::thread([agent = weak_from_this(), resolve = std::move(resolve), host = m_server.host] {
        Lookup found;
        found.address =
            resolve ? resolve(host, &found.error) : agentSystemResolve(host, &found.error);
        const auto self = agent.lock();
        if (!self)
            return;
        self->m_loop.post([self, found] {
            self->m_lookingUp = false;
            if (self->m_stopping || !self->m_binding)
                return;
            self->m_lookupResult = found;
            self->m_binding->resume();
        });
    }).detach();
}

int UserAgent::useLookup(const Lookup& found)
{
    struct sa server;
    if (found.address.isEmpty() ||
        sa_set_str(&server, found.address.toLatin1().constData(), m_server.port) != 0) {
        m_resolveFailure =
            QStringLiteral("Cannot reach the server: %1 was not found (%2)")
                .arg(m_server.host,
                     found.error.isEmpty() ? QStringLiteral("no address") : found.error);
        return EDESTADDRREQ;
    }
    m_resolveFailure.clear();
    if (m_serverAddress && sa_cmp(m_serverAddress.get(), &server, SA_ALL))
        return 0;
    m_serverAddress = std::make_unique<struct sa>(server);
    QString target = found.address;
    if (sa_af(&server) == AF_INET6)
        target = '[' + target + ']';
    // libre adds the angle brackets of the Route header and its ";lr" itself.
    const QByteArray param = agent::transportParam(m_server.transport);
    m_routes = {"sip:" + target.toUtf8() + ':' + QByteArray::number(m_server.port) +
                ";transport=" + param};
    m_routePtrs.clear();
    for (const QByteArray& r : m_routes)
        m_routePtrs.push_back(r.constData());
    m_binding->setRoutes(m_routes);
    return 0;
}

int UserAgent::addTransports()
{
    // SIP listens on the address the route to the server leaves from, and SDP names it.
    struct sa local;
    if (!agent::routeSource(*m_serverAddress, &local))
        return ENETUNREACH;
    if (m_mediaAddress)
        *m_mediaAddress = local;
    else
        m_mediaAddress = std::make_unique<struct sa>(local);
    const int err = m_server.transport == Transport::Tls
                        ? sip_transp_add(m_sip, SIP_TRANSP_TLS, &local, m_tls)
                        : sip_transp_add(m_sip, agentLibreTransport(m_server.transport), &local);
    m_transportsUp = err == 0;
    return err;
}

bool UserAgent::configureTls()
{
    SSL_CTX* ctx = tls_openssl_context(m_tls);
    if (!ctx)
        return false;
    SSL_CTX_set_app_data(ctx, this);
    // libre accepts any certificate by itself: check the chain and the server's name here.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &TlsVerifyAccess::verify);
    QString name = m_server.host;
    if (m_account.tlsTrust) {
        const QByteArray ca = m_account.tlsTrust->first.toLocal8Bit();
        if (!ca.isEmpty() && SSL_CTX_load_verify_locations(ctx, ca.constData(), nullptr) != 1)
            throw CoreError::invalidSettings(
                QStringLiteral("Cannot read the certificate authority file %1")
                    .arg(m_account.tlsTrust->first));
        if (ca.isEmpty())
            SSL_CTX_set_default_verify_paths(ctx);
        if (!m_account.tlsTrust->second.isEmpty())
            name = m_account.tlsTrust->second;
    } else {
        SSL_CTX_set_default_verify_paths(ctx);
    }
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    const QByteArray expected = name.toUtf8();
    QHostAddress literal;
    if (literal.setAddress(name))
        return X509_VERIFY_PARAM_set1_ip_asc(param, expected.constData()) == 1;
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, expected.constData(), 0) == 1;
}

void UserAgent::noDelay(const struct sip_msg* msg)
{
    // libre leaves Nagle on: a 180 right after a 100, or an ACK before a re-INVITE, would wait
    // for the peer's delayed ACK (~40 ms). Set on the first message a connection carries (see
    // heard()) and again from a call's callbacks, for a connection a call opened.
    if (!msg || (msg->tp != SIP_TRANSP_TCP && msg->tp != SIP_TRANSP_TLS))
        return;
    struct tcp_conn* conn = sip_msg_tcpconn(msg);
    if (!conn)
        return;
    const int fd = tcp_conn_fd(conn);
    const int one = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

QString UserAgent::transportText(int err)
{
    if (err == EDESTADDRREQ && !m_resolveFailure.isEmpty())
        return m_resolveFailure;
    QString failure;
    {
        std::lock_guard lock(m_tlsMutex);
        failure = m_tlsFailure;
    }
    if (!failure.isEmpty())
        return QStringLiteral("The server's certificate was not accepted: %1").arg(failure);
    if (err == ENETUNREACH)
        return QStringLiteral("Cannot reach the server: no route to it");
    return QStringLiteral("Cannot reach the server: %1").arg(agent::errnoText(err));
}
} // namespace kq::core
