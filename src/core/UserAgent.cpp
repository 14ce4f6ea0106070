#include "core/UserAgent.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/LibreCall.h"
#include "core/NetworkWatch.h"
#include "core/Registration.h"
#include "core/SipStreamGuards.h"
#include "core/SipText.h"
#include "core/SipUdpGuard.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace kq::core {

namespace {

// Log words for the states the core reports, with the reason where there is one.
QString withReason(const char* word, const QString& reason)
{
    const QString text = QString::fromLatin1(word);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

QString describe(const RegistrationState& state)
{
    using Kind = RegistrationState::Kind;
    switch (state.kind) {
    case Kind::Registered:
        return withReason("registered", state.text);
    case Kind::Failed:
        return withReason("failed", state.text);
    case Kind::Registering:
        return withReason("registering", state.text);
    case Kind::Unregistered:
        return withReason("unregistered", state.text);
    }
    return {};
}

QString describe(const CallState& state)
{
    using Kind = CallState::Kind;
    switch (state.kind) {
    case Kind::TransferFailed:
        return withReason("transfer failed", state.reason);
    case Kind::Ended:
        return withReason("ended", state.reason);
    case Kind::Ringing:
        return withReason("ringing", state.reason);
    case Kind::Connected:
        return withReason("connected", state.reason);
    case Kind::Held:
        return withReason("held", state.reason);
    case Kind::Transferring:
        return withReason("transferring", state.reason);
    }
    return {};
}

std::mutex timingMutex;
UserAgent::Timing sharedTiming;

constexpr std::uint32_t kRegisterExpires = 600;

const char* transportParam(UserAgent::Transport t)
{
    switch (t) {
    case UserAgent::Transport::Udp:
        return "udp";
    case UserAgent::Transport::Tcp:
        return "tcp";
    case UserAgent::Transport::Tls:
        return "tls";
    }
    return "tcp";
}

enum sip_transp libreTransport(UserAgent::Transport t)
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

QString errorText(int err)
{
    char buf[128];
    return QString::fromUtf8(str_error(err, buf, sizeof buf));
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

// The host part as a URI wants it: IPv6 addresses in brackets.
QString uriHost(const QString& host)
{
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + host + ']';
    return host;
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

namespace {
void onSipTrace(bool tx, enum sip_transp, const struct sa* src, const struct sa* dst,
                const uint8_t* pkt, size_t len, void*)
{
    char from[64];
    char to[64];
    sa_ntop(src, from, sizeof from);
    sa_ntop(dst, to, sizeof to);
    coreLog(CoreLogLevel::Trace,
            QStringLiteral("%1 %2:%3 -> %4:%5\n%6")
                .arg(tx ? "sent" : "received", from)
                .arg(sa_port(src))
                .arg(to)
                .arg(sa_port(dst))
                .arg(QString::fromUtf8(reinterpret_cast<const char*>(pkt), qsizetype(len))));
}
} // namespace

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

std::shared_ptr<UserAgent> UserAgent::create(const SipAccount& account,
                                             std::shared_ptr<ClientDelegate> delegate)
{
    Server server = parseServer(account);
    if (account.username.trimmed().isEmpty())
        throw CoreError::invalidSettings(QStringLiteral("The user name is missing"));
    if (!delegate)
        throw CoreError::invalidSettings(QStringLiteral("No delegate"));
    return std::shared_ptr<UserAgent>(
        new UserAgent(account, std::move(server), std::move(delegate)));
}

void UserAgent::setTiming(const Timing& timing)
{
    std::lock_guard lock(timingMutex);
    sharedTiming = timing;
}

static UserAgent::Timing currentTiming()
{
    std::lock_guard lock(timingMutex);
    return sharedTiming;
}

UserAgent::UserAgent(const SipAccount& account, Server server,
                     std::shared_ptr<ClientDelegate> delegate)
    : m_account(account), m_server(std::move(server)), m_delegate(std::move(delegate)),
      m_timing(currentTiming())
{
    m_user = SipText::escapeUser(account.username);
    m_domain = uriHost(m_server.host);
    m_localUri = "sip:" + m_user + '@' + m_domain.toUtf8();
}

UserAgent::~UserAgent()
{
    // Dropped without stop() (the loop still runs): end it here and wait. After stop() the
    // loop thread let go of us last, its loop over; nothing is left to do.
    m_stopping = true;
    if (m_loop.running())
        m_loop.stop([this] { shutDown(); });
}

const struct sa* UserAgent::mediaAddress() const
{
    return m_mediaAddress.get();
}

void UserAgent::start()
{
    if (m_started) {
        if (m_stopping)
            throw CoreError::message(QStringLiteral("The phone client was stopped"));
        return;
    }
    m_started = true;
    // However the loop ends, what the agent holds of libre is freed on it before the thread
    // lets go of libre.
    if (!m_loop.start(QStringLiteral("kq-sip"), [this] { atLoopEnd(); }))
        throw CoreError::message(QStringLiteral("The SIP engine could not start"));
    // The set-up runs on the loop without the caller waiting; what goes wrong there is
    // reported as a failed registration.
    m_loop.post([self = shared_from_this()] {
        if (self->m_stopping)
            return;
        try {
            self->setUp();
        } catch (const CoreError& error) {
            self->releaseAll();
            self->setRegistration(RegistrationState::failed(QString::fromUtf8(error.what())));
        }
    });
}

void UserAgent::setUp()
{
    // The server's name is looked up before each registration attempt with no transport up,
    // not here: a phone started before the network registers once the network comes.
    // libre's request path wants a DNS client even when every address is a literal.
    struct sa nameServers[4];
    uint32_t nameServerCount = 4;
    char searchDomain[64] = "";
    if (dns_srv_get(searchDomain, sizeof searchDomain, nameServers, &nameServerCount) != 0 ||
        nameServerCount == 0) {
        sa_set_str(&nameServers[0], "127.0.0.1", 53);
        nameServerCount = 1;
    }
    int err = dnsc_alloc(&m_dnsc, nullptr, nameServers, nameServerCount);
    if (!err)
        err = sip_alloc(&m_sip, m_dnsc, 32, 32, 32, "palvox-kq", &UserAgent::onSipExit, this);
    m_sipOwned = m_sip != nullptr;
    if (err)
        throw CoreError::message(QStringLiteral("SIP set-up failed: %1").arg(errorText(err)));
    // A connection that went deaf is given up like one lost in a network change: every one is
    // dropped and the registration starts over at once.
    m_streamGuards = std::make_unique<SipStreamGuards>(
        m_sip,
        SipStreamGuards::Settings{m_timing.keepAlive, m_timing.keepAliveAnswer,
                                  m_timing.incompleteLimit},
        [this](const QString&) {
            if (m_binding && !m_stopping)
                renewConnections();
        });
    if (!err && coreLogEnabled(QStringLiteral("palvox_core"), CoreLogLevel::Trace))
        sip_set_trace_handler(m_sip, &onSipTrace);
    if (!err)
        err = sip_listen(&m_listener, m_sip, true, &UserAgent::onRequest, this);
    if (!err && m_server.transport == Transport::Tls) {
        err = tls_alloc(&m_tls, TLS_METHOD_SSLV23, nullptr, nullptr);
        if (!err && !configureTls())
            err = EINVAL;
    }
    if (!err)
        err = sipsess_listen(&m_sessionSocket, m_sip, 32, &UserAgent::onIncoming, this);
    if (!err)
        err = sipevent_listen(&m_eventSocket, m_sip, 32, 32, &UserAgent::onSubscribe, this);
    if (err)
        throw CoreError::message(QStringLiteral("SIP set-up failed: %1").arg(errorText(err)));

    const QByteArray param = transportParam(m_server.transport);
    m_registrarUri = "sip:" + m_domain.toUtf8() + ':' + QByteArray::number(m_server.port) +
                     ";transport=" + param;

    Registration::Settings settings;
    settings.registrarUri = m_registrarUri;
    settings.aor = m_localUri;
    settings.contactUser = m_user;
    settings.expires = kRegisterExpires;
    settings.retryFirst = m_timing.retryFirst;
    settings.retryMax = m_timing.retryMax;
    settings.answerLimit = m_timing.registerAnswer;
    settings.connectionOriented = m_server.transport != Transport::Udp;
    Registration::Hooks hooks;
    hooks.report = [this](const RegistrationState& state) { setRegistration(state); };
    hooks.transportText = [this](int err) { return transportText(err); };
    hooks.prepare = [this] {
        {
            std::lock_guard lock(m_tlsMutex);
            m_tlsFailure.clear();
        }
        if (m_transportsUp)
            return 0;
        const int err = resolveServer();
        return err ? err : addTransports();
    };
    hooks.heard = [this](const struct sip_msg* msg) {
        m_streamGuards->guard(msg);
        SipUdpGuard::attach(msg);
    };
    hooks.dropConnection = [this] {
        coreLog(CoreLogLevel::Info, QStringLiteral("the server did not answer: new connection"));
        renewTransports();
    };
    m_binding = std::make_unique<Registration>(m_sip, std::move(settings), &UserAgent::authenticate,
                                               this, std::move(hooks));

    // A new address, a new default route or waking from sleep: register again at once. Watched
    // before the first attempt, so that nothing after its failure goes unseen.
    // New name lookup settings alone keep the connections; they only bring a retry forward.
    NetworkWatch::Options watchOptions;
    if (auto files = lookupFiles(); !files.empty())
        watchOptions.lookupFiles = std::move(files);
    m_networkWatch = std::make_unique<NetworkWatch>(watchOptions, [this](unsigned changes) {
        if (changes == NetworkWatch::NameLookup)
            onLookupChanged();
        else
            networkChanged();
    });
    m_networkWatch->start();
    m_binding->start();
}

namespace {

std::mutex resolverMutex;
UserAgent::Resolver sharedResolver;
std::vector<QByteArray> sharedLookupFiles;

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

} // namespace

void UserAgent::setResolver(Resolver resolver)
{
    std::lock_guard lock(resolverMutex);
    sharedResolver = std::move(resolver);
}

void UserAgent::setLookupFiles(std::vector<QByteArray> files)
{
    std::lock_guard lock(resolverMutex);
    sharedLookupFiles = std::move(files);
}

std::vector<QByteArray> UserAgent::lookupFiles()
{
    std::lock_guard lock(resolverMutex);
    return sharedLookupFiles;
}

void UserAgent::onLookupChanged()
{
    // A server name that was not found may be found now: the retry goes out at once rather
    // than after the back-off.
    if (!m_binding || m_stopping || !m_binding->waiting())
        return;
    coreLog(CoreLogLevel::Info, QStringLiteral("name lookup settings changed: registering now"));
    m_binding->start();
}

int UserAgent::resolveServer()
{
    Resolver resolve;
    {
        std::lock_guard lock(resolverMutex);
        resolve = sharedResolver;
    }
    QString error;
    const QString found =
        resolve ? resolve(m_server.host, &error) : systemResolve(m_server.host, &error);
    struct sa server;
    if (found.isEmpty() || sa_set_str(&server, found.toLatin1().constData(), m_server.port) != 0) {
        m_resolveFailure =
            QStringLiteral("Cannot reach the server: %1 was not found (%2)")
                .arg(m_server.host, error.isEmpty() ? QStringLiteral("no address") : error);
        return EDESTADDRREQ;
    }
    m_resolveFailure.clear();
    if (m_serverAddress && sa_cmp(m_serverAddress.get(), &server, SA_ALL))
        return 0;
    m_serverAddress = std::make_unique<struct sa>(server);
    QString target = found;
    if (sa_af(&server) == AF_INET6)
        target = '[' + target + ']';
    // libre adds the angle brackets of the Route header and its ";lr" itself.
    const QByteArray param = transportParam(m_server.transport);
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
    if (!routeSource(*m_serverAddress, &local))
        return ENETUNREACH;
    if (m_mediaAddress)
        *m_mediaAddress = local;
    else
        m_mediaAddress = std::make_unique<struct sa>(local);
    const int err = m_server.transport == Transport::Tls
                        ? sip_transp_add(m_sip, SIP_TRANSP_TLS, &local, m_tls)
                        : sip_transp_add(m_sip, libreTransport(m_server.transport), &local);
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

int UserAgent::authenticate(char** user, char** password, const char* realm, void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    if (!self->m_account.realm.isEmpty() && self->m_account.realm != QString::fromUtf8(realm))
        return EAUTH;
    const QByteArray u = self->m_account.username.toUtf8();
    const QByteArray p = self->m_account.password.toUtf8();
    int err = str_dup(user, u.constData());
    if (!err)
        err = str_dup(password, p.constData());
    return err;
}

void UserAgent::noDelay(const struct sip_msg* msg)
{
    // libre leaves Nagle on: a 180 right after a 100, or an ACK before a re-INVITE, would wait
    // for the peer's delayed ACK (~40 ms).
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
    return QStringLiteral("Cannot reach the server: %1").arg(errorText(err));
}

void UserAgent::setRegistration(const RegistrationState& state)
{
    if (m_registration == state)
        return;
    m_registration = state;
    coreLog(CoreLogLevel::Info, QStringLiteral("registration ") + describe(state));
    deliver([&](ClientDelegate& d) { d.registrationChanged(state); });
}

void UserAgent::reregister()
{
    if (!m_started || m_stopping)
        return;
    auto self = shared_from_this();
    m_loop.post([self] {
        if (self->m_sip && self->m_binding && !self->m_stopping)
            self->m_binding->reregister();
    });
}

void UserAgent::networkChanged()
{
    auto self = weak_from_this().lock(); // the caller may race with the last owner
    if (!self || m_stopping)
        return;
    // One queued at a time: a burst of calls while the loop is busy becomes one.
    if (m_networkChangeQueued.exchange(true))
        return;
    if (!m_loop.post([self] {
            self->m_networkChangeQueued = false;
            self->onNetworkChanged();
        }))
        m_networkChangeQueued = false;
}

void UserAgent::onNetworkChanged()
{
    if (!m_sip || !m_binding || m_stopping)
        return;
    if (!m_settleTimer) {
        m_settleTimer = std::make_unique<struct tmr>();
        tmr_init(m_settleTimer.get());
    }
    // The first change acts at once; later ones within the settle time are folded into one
    // more at its end (an address comes, then its route...).
    if (tmr_isrunning(m_settleTimer.get())) {
        m_changeWhileSettling = true;
        return;
    }
    coreLog(CoreLogLevel::Info, QStringLiteral("network changed: new SIP connections"));
    renewConnections();
    tmr_start(m_settleTimer.get(), static_cast<uint64_t>(m_timing.networkSettle.count()),
              &UserAgent::onSettleTimer, this);
}

void UserAgent::onSettleTimer(void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    if (!self->m_changeWhileSettling || !self->m_binding || self->m_stopping)
        return;
    self->m_changeWhileSettling = false;
    // Nothing to redo when the registration stands again and the route to the server still
    // leaves from the same address.
    struct sa now;
    if (self->m_binding->registered() && self->m_serverAddress &&
        routeSource(*self->m_serverAddress, &now) && self->m_mediaAddress &&
        sa_cmp(&now, self->m_mediaAddress.get(), SA_ADDR))
        return;
    self->onNetworkChanged();
}

void UserAgent::renewConnections()
{
    // Connections over the old network can look alive for minutes: every one is dropped, the
    // listeners too (the local address may have changed), and the registration starts over.
    renewTransports();
    m_binding->restart();
}

void UserAgent::renewTransports()
{
    sip_transp_flush(m_sip);
    m_transportsUp = false; // the next attempt looks the server up again
    // The flush took the calls' connections without a word to them.
    for (auto& call : m_calls)
        call->connectionDropped();
}

std::optional<UserAgent::Diagnostics> UserAgent::diagnostics()
{
    if (!m_loop.running())
        return std::nullopt;
    auto self = shared_from_this();
    return m_loop.invoke<Diagnostics>([self] {
        Diagnostics d;
        std::vector<char> text(1 << 16);
        // libre prints "Timers (n):", and one line per connection ("a --> b") in sip_debug.
        re_snprintf(text.data(), text.size(), "%H", tmr_status, nullptr);
        const QByteArray timers(text.data());
        const qsizetype open = timers.indexOf('(');
        if (open >= 0)
            d.timers = timers.mid(open + 1, timers.indexOf(')', open) - open - 1).toInt();
        if (self->m_sip) {
            re_snprintf(text.data(), text.size(), "%H", sip_debug, self->m_sip);
            d.connections = static_cast<int>(QByteArray(text.data()).count("-->"));
        }
        d.retryWaiting = self->m_binding && self->m_binding->waiting();
        d.settling = self->m_settleTimer && tmr_isrunning(self->m_settleTimer.get());
        return d;
    });
}

std::shared_ptr<LibreCall> UserAgent::call(const QString& to)
{
    // The caller does not wait for the loop: what can be checked here throws; the INVITE goes
    // out on the loop, and a failure there ends the call with an event. The Call-ID, which libre
    // makes while sending, is published before that first event.
    if (!m_started || m_stopping || !m_loop.running())
        throw CoreError::message(QStringLiteral("The phone is not started"));
    const QByteArray uri = SipText::targetUri(to, m_domain); // throws
    if (liveCalls() >= 2)
        throw CoreError::message(QStringLiteral("Two calls are already in progress"));
    auto call = std::make_shared<LibreCall>(shared_from_this(), false);
    call->setOutgoingTarget(uri);
    {
        std::lock_guard lock(m_knownMutex);
        m_known.push_back(call);
    }
    const bool posted = m_loop.post([self = shared_from_this(), call, uri] {
        try {
            if (!self->m_sip || self->m_stopping)
                throw CoreError::message(QStringLiteral("The phone is not started"));
            if (self->m_routes.empty())
                throw CoreError::unreachable(self->m_server.host,
                                             QStringLiteral("The server was not found yet"));
            call->connectOutgoing(uri); // throws
            self->m_calls.push_back(call);
        } catch (const CoreError& error) {
            call->failPlacing(QString::fromUtf8(error.what()));
        }
    });
    if (!posted)
        throw CoreError::message(QStringLiteral("The phone is not started"));
    return call;
}

int UserAgent::liveCalls()
{
    std::lock_guard lock(m_knownMutex);
    std::erase_if(m_known, [](const std::weak_ptr<LibreCall>& c) {
        const auto call = c.lock();
        return !call || call->isOver();
    });
    return static_cast<int>(m_known.size());
}

namespace {

// Collects the option tags of Require headers: this client supports no extension.
bool collectRequired(const struct sip_hdr* hdr, const struct sip_msg*, void* arg)
{
    auto* tags = static_cast<QByteArrayList*>(arg);
    for (const QByteArray& tag : QByteArray(hdr->val.p, qsizetype(hdr->val.l)).split(',')) {
        if (!tag.trimmed().isEmpty())
            tags->append(tag.trimmed());
    }
    return false;
}

} // namespace

bool UserAgent::onRequest(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    noDelay(msg);
    self->m_streamGuards->guard(msg); // on a connection the server opened, its first request
    SipUdpGuard::attach(msg);
    // An extension the request requires is one we do not know (RFC 3261 8.2.2.3); ACK and
    // CANCEL are taken whatever they say.
    QByteArrayList required;
    if (pl_strcmp(&msg->met, "ACK") != 0 && pl_strcmp(&msg->met, "CANCEL") != 0)
        sip_msg_hdr_apply(msg, true, SIP_HDR_REQUIRE, &collectRequired, &required);
    if (!required.isEmpty()) {
        const QByteArray tags = required.join(", ");
        sip_treplyf(nullptr, nullptr, self->m_sip, msg, false, 420, "Bad Extension",
                    "Unsupported: %s\r\nContent-Length: 0\r\n\r\n", tags.constData());
        return true;
    }
    if (pl_strcmp(&msg->met, "OPTIONS") == 0) {
        // What we take, in a dialog or out of one (a probe of the edge or of the far end).
        sip_treplyf(nullptr, nullptr, self->m_sip, msg, false, 200, "OK",
                    "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, NOTIFY\r\n"
                    "Accept: application/sdp\r\n"
                    "Supported: \r\n"
                    "Content-Length: 0\r\n\r\n");
        return true;
    }
    if (pl_strcmp(&msg->met, "NOTIFY") == 0 && self->referNotify(msg))
        return true;
    return false; // only looked at; the session and event sockets handle it
}

bool UserAgent::referNotify(const struct sip_msg* msg)
{
    // A transfer's NOTIFY goes to its call while the call is known; after that the subscription
    // is gone with the dialog.
    const struct sip_hdr* event = sip_msg_hdr(msg, SIP_HDR_EVENT);
    if (!event || !QByteArray(event->val.p, int(event->val.l)).toLower().startsWith("refer"))
        return false;
    const QString callId = QString::fromUtf8(msg->callid.p, int(msg->callid.l));
    for (const auto& call : m_calls) {
        if (call->callId() == callId) {
            call->referNotified(msg);
            return true;
        }
    }
    sip_treply(nullptr, m_sip, msg, 481, "Subscription Does Not Exist");
    return true;
}

bool UserAgent::onSubscribe(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    noDelay(msg);
    // Nobody may subscribe to us; an out-of-dialog REFER or SUBSCRIBE is refused.
    sip_treply(nullptr, self->m_sip, msg, 405, "Method Not Allowed");
    return true;
}

void UserAgent::onIncoming(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    noDelay(msg);
    if (self->m_stopping) {
        sip_treply(nullptr, self->m_sip, msg, 503, "Service Unavailable");
        return;
    }
    // Even with two calls under way the call is handed over: the app's busy rule turns it
    // away and lists it as missed.
    auto call = std::make_shared<LibreCall>(self->shared_from_this(), true);
    if (!call->acceptIncoming(msg))
        return; // it answered the INVITE with its refusal
    self->m_calls.push_back(call);
    {
        std::lock_guard lock(self->m_knownMutex);
        self->m_known.push_back(call);
    }
    self->deliver([&](ClientDelegate& d) { d.incomingCall(call); });
}

void UserAgent::emitCallState(const QString& callId, const CallState& state)
{
    coreLog(CoreLogLevel::Info, QStringLiteral("call %1 %2").arg(callId, describe(state)));
    deliver([&](ClientDelegate& d) { d.callStateChanged(callId, state); });
}

void UserAgent::emitOperationFailed(const QString& callId, const QString& message)
{
    deliver([&](ClientDelegate& d) { d.callOperationFailed(callId, message); });
}

void UserAgent::removeCall(const LibreCall* call)
{
    auto it = std::find_if(m_calls.begin(), m_calls.end(),
                           [call](const auto& c) { return c.get() == call; });
    if (it == m_calls.end())
        return;
    auto keep = std::move(*it); // the last reference may go only after the erase
    m_calls.erase(it);
}

void UserAgent::stop()
{
    // No event after this returns: a delivery under way finishes first.
    std::shared_ptr<ClientDelegate> dropped; // a delegate that keeps calls would keep us alive
    {
        std::lock_guard lock(m_deliveryMutex);
        m_stopping = true;
        dropped = std::move(m_delegate);
    }
    if (!m_started)
        return;
    // The caller does not wait: the loop ends the calls and the registration and then lets go
    // of us; its thread is joined later (ReLoop::joinStopped at exit).
    auto self = shared_from_this();
    m_loop.stopSoon([self] { self->shutDown(); }, self);
}

void UserAgent::shutDown()
{
    // End every call and the registration politely, then wait (briefly) for the last
    // transactions before the loop ends.
    m_networkWatch.reset();
    auto calls = m_calls;
    for (auto& call : calls)
        call->terminate();
    if (m_settleTimer)
        tmr_cancel(m_settleTimer.get());
    if (m_binding)
        m_binding->unregister();
    if (!m_sip) {
        releaseAll();
        m_loop.finish();
        return;
    }
    auto* timer = new struct tmr;
    tmr_init(timer);
    m_shutdownTimer = timer;
    tmr_start(timer, static_cast<uint64_t>(m_timing.shutdownLimit.count()),
              &UserAgent::onShutdownTimer, this);
    // This gives up our reference: the stack stays while transactions hold it, and the exit
    // handler hands it back once the last one let go.
    m_sipOwned = false;
    sip_close(m_sip, false);
}

void UserAgent::onSipExit(void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    self->m_sipOwned = true; // revived for us by libre, to be freed by us
    if (!self->m_stopping || !self->m_shutdownTimer)
        return;
    // Not inside libre's own call chain: finish from a fresh timer turn.
    tmr_start(static_cast<struct tmr*>(self->m_shutdownTimer), 0, &UserAgent::onShutdownTimer,
              self);
}

void UserAgent::onShutdownTimer(void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    self->releaseAll();
    if (self->m_sip && !self->m_lastWait) {
        // Something still holds the stack after its transactions were cut (a session waiting
        // for an ACK, say): the loop runs on a little, so that it lets go before the thread
        // ends, instead of keeping the stack until exit. Nobody waits for this but the exit.
        self->m_lastWait = true;
        tmr_start(static_cast<struct tmr*>(self->m_shutdownTimer),
                  static_cast<uint64_t>(self->m_timing.shutdownLimit.count()),
                  &UserAgent::onShutdownTimer, self);
        return;
    }
    self->m_loop.finish();
}

void UserAgent::releaseAll()
{
    for (auto& call : m_calls)
        call->terminate();
    for (auto& call : m_calls)
        call->release();
    m_calls.clear();
    m_networkWatch.reset();
    m_binding.reset();
    if (m_settleTimer)
        tmr_cancel(m_settleTimer.get());
    m_eventSocket = static_cast<struct sipevent_sock*>(mem_deref(m_eventSocket));
    m_sessionSocket = static_cast<struct sipsess_sock*>(mem_deref(m_sessionSocket));
    m_listener = static_cast<struct sip_lsnr*>(mem_deref(m_listener));
    m_streamGuards.reset(); // before the connections they sit on
    if (m_sip) {
        // Cuts what is pending; the exit handler may run inside, handing the stack back.
        sip_close(m_sip, true);
        // Only a reference we hold is given up: after a graceful close libre holds it.
        if (m_sipOwned) {
            m_sipOwned = false;
            m_sip = static_cast<struct sip*>(mem_deref(m_sip));
        }
    }
    m_tls = static_cast<struct tls*>(mem_deref(m_tls));
    m_dnsc = static_cast<struct dnsc*>(mem_deref(m_dnsc));
}

void UserAgent::atLoopEnd()
{
    releaseAll();
    if (m_sip) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("the SIP stack was still in use when its thread ended"));
        m_sip = nullptr;
    }
    if (m_shutdownTimer) {
        auto* timer = static_cast<struct tmr*>(m_shutdownTimer);
        tmr_cancel(timer);
        delete timer;
        m_shutdownTimer = nullptr;
    }
}

} // namespace kq::core
