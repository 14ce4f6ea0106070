#include "core/SipStack.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/NetworkWatch.h"
#include "core/SipStreamGuards.h"
#include "core/SipUdpGuard.h"

#include <QHostAddress>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

// The stack's life, its way to the server (the SIP instance, the transport and its TLS check),
// its reaction to the network under it, and its end.

namespace kq::core {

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

enum sip_transp libreTransport(SipServer::Transport t)
{
    switch (t) {
    case SipServer::Transport::Udp:
        return SIP_TRANSP_UDP;
    case SipServer::Transport::Tcp:
        return SIP_TRANSP_TCP;
    case SipServer::Transport::Tls:
        return SIP_TRANSP_TLS;
    }
    return SIP_TRANSP_TCP;
}

} // namespace

struct TlsVerifyAccess {
    static int verify(int ok, X509_STORE_CTX* store)
    {
        if (ok)
            return ok;
        auto* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* stack =
            ssl ? static_cast<SipStack*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
        if (stack) {
            std::lock_guard lock(stack->m_tlsMutex);
            stack->m_tlsFailure =
                QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
        }
        return 0;
    }
};

SipStack::SipStack(SipServer server, std::optional<std::pair<QString, QString>> tlsTrust,
                   LibreSettings settings)
    : m_server(std::move(server)), m_tlsTrust(std::move(tlsTrust)), m_settings(std::move(settings)),
      m_route(m_server, m_settings.resolver), m_pace(m_settings.timing.requestPace)
{}

// Every libre object went on the loop (release(), atLoopEnd()); the loop is stopped by the
// owner or by ReLoop's own destructor.
SipStack::~SipStack() = default;

void SipStack::open(Owner& owner)
{
    m_owner = &owner;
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
        err = sip_alloc(&m_sip, m_dnsc, 32, 32, 32, "palvox-kq", &SipStack::onSipExit, this);
    m_sipOwned = m_sip != nullptr;
    if (err)
        throw CoreError::message(QStringLiteral("SIP set-up failed: %1").arg(errnoText(err)));
    // A connection that went deaf is given up like one lost in a network change: every one is
    // dropped and the registration starts over at once.
    const LibreSettings::Timing& t = m_settings.timing;
    m_streamGuards = std::make_unique<SipStreamGuards>(
        m_sip, SipStreamGuards::Settings{t.keepAlive, t.keepAliveAnswer, t.incompleteLimit},
        [this](const QString&) {
            if (!m_closing)
                renew();
        });
    if (coreLogEnabled(QStringLiteral("palvox_core"), CoreLogLevel::Trace))
        sip_set_trace_handler(m_sip, &onSipTrace);
    if (m_server.transport == SipServer::Transport::Tls) {
        err = tls_alloc(&m_tls, TLS_METHOD_SSLV23, nullptr, nullptr);
        if (!err && !configureTls())
            err = EINVAL;
    }
    if (err)
        throw CoreError::message(QStringLiteral("SIP set-up failed: %1").arg(errnoText(err)));
}

int SipStack::prepareTransports()
{
    {
        std::lock_guard lock(m_tlsMutex);
        m_tlsFailure.clear();
    }
    if (m_transportsUp)
        return 0;
    // Looked up off the loop; the loop carries every call's signalling meanwhile.
    const auto post = [stack = weak_from_this()](std::function<void()> fn) {
        const auto self = stack.lock();
        return self && self->m_loop.post([self, fn = std::move(fn)] { fn(); });
    };
    const int err = m_route.resolve(post, [this] {
        if (m_owner && !m_closing)
            m_owner->serverFound();
    });
    return err ? err : addTransports();
}

int SipStack::addTransports()
{
    // SIP listens on the address the route to the server leaves from, and SDP names it.
    if (!m_route.findLocalAddress())
        return ENETUNREACH;
    const struct sa* local = m_route.localAddress();
    const int err = m_server.transport == SipServer::Transport::Tls
                        ? sip_transp_add(m_sip, SIP_TRANSP_TLS, local, m_tls)
                        : sip_transp_add(m_sip, libreTransport(m_server.transport), local);
    m_transportsUp = err == 0;
    return err;
}

void SipStack::dropConnections()
{
    sip_transp_flush(m_sip);
    m_transportsUp = false; // the next attempt looks the server up again
    // The flush took the calls' connections without a word to them.
    if (m_owner)
        m_owner->connectionsDropped();
}

void SipStack::heard(const struct sip_msg* msg)
{
    // Nagle off from the first message a connection carries, before any call uses it: the
    // first INVITE's authenticated copy, written right behind the ACK of the challenge, would
    // wait for the edge's delayed ACK otherwise.
    noDelay(msg);
    m_streamGuards->guard(msg);
    SipUdpGuard::attach(msg);
}

bool SipStack::configureTls()
{
    SSL_CTX* ctx = tls_openssl_context(m_tls);
    if (!ctx)
        return false;
    SSL_CTX_set_app_data(ctx, this);
    // libre accepts any certificate by itself: check the chain and the server's name here.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &TlsVerifyAccess::verify);
    QString name = m_server.host;
    if (m_tlsTrust) {
        const QByteArray ca = m_tlsTrust->first.toLocal8Bit();
        if (!ca.isEmpty() && SSL_CTX_load_verify_locations(ctx, ca.constData(), nullptr) != 1)
            throw CoreError::invalidSettings(
                QStringLiteral("Cannot read the certificate authority file %1")
                    .arg(m_tlsTrust->first));
        if (ca.isEmpty())
            SSL_CTX_set_default_verify_paths(ctx);
        if (!m_tlsTrust->second.isEmpty())
            name = m_tlsTrust->second;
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

void SipStack::noDelay(const struct sip_msg* msg)
{
    // Set on the first message a connection carries (heard()) and again from a call's
    // callbacks, for a connection a call opened.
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

QString SipStack::transportText(int err)
{
    if (err == EDESTADDRREQ && !m_route.failure().isEmpty())
        return m_route.failure();
    QString failure;
    {
        std::lock_guard lock(m_tlsMutex);
        failure = m_tlsFailure;
    }
    if (!failure.isEmpty())
        return QStringLiteral("The server's certificate was not accepted: %1").arg(failure);
    if (err == ENETUNREACH)
        return QStringLiteral("Cannot reach the server: no route to it");
    return QStringLiteral("Cannot reach the server: %1").arg(errnoText(err));
}

// ---- the network under the stack ----
// A change drops every connection and the registration starts over; new name lookup settings
// bring a failed registration's retry forward.
void SipStack::watchNetwork()
{
    // A new address, a new default route or waking from sleep: register again at once.
    // New name lookup settings alone keep the connections; they only bring a retry forward.
    NetworkWatch::Options watchOptions;
    if (!m_settings.lookupFiles.empty())
        watchOptions.lookupFiles = m_settings.lookupFiles;
    m_networkWatch = std::make_unique<NetworkWatch>(
        watchOptions, [this](unsigned changes) { onWatched(changes); });
    m_networkWatch->start();
}

void SipStack::onWatched(unsigned changes)
{
    if (!m_owner || m_closing)
        return;
    constexpr unsigned links = NetworkWatch::LinkDown | NetworkWatch::LinkUp;
    if (changes & links) {
        // The kernel drops the routes of a link that goes down without a word: the carrier of
        // the link under the SIP flow is what tells. Down, the phone is offline at once; back,
        // it registers at once. Other links do not matter.
        const std::optional<unsigned> flow = flowInterface();
        const std::optional<bool> carrier =
            flow ? m_networkWatch->carrier(*flow) : std::optional<bool>();
        if (carrier == false) {
            coreLog(CoreLogLevel::Info, QStringLiteral("the link to the server lost its carrier"));
            dropConnections();
            m_owner->linkLost(QStringLiteral("The network connection is down"));
            return;
        }
        if ((changes & NetworkWatch::LinkUp) && !m_owner->registered())
            changes |= NetworkWatch::Routes;
        changes &= ~links;
    }
    if (changes == NetworkWatch::NameLookup)
        m_owner->lookupSettingsChanged();
    else if (changes)
        networkChanged();
}

std::optional<unsigned> SipStack::flowInterface() const
{
    const struct sa* local = m_route.localAddress();
    if (!local || !sa_isset(local, SA_ADDR))
        return std::nullopt;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<unsigned> found;
    for (const struct ifaddrs* i = list; i && !found; i = i->ifa_next) {
        struct sa address;
        if (!i->ifa_addr || i->ifa_addr->sa_family != sa_af(local) ||
            sa_set_sa(&address, i->ifa_addr) != 0 || !sa_cmp(&address, local, SA_ADDR))
            continue;
        // An IPv4 alias is named "eth0:1"; the link is eth0.
        const QByteArray name = QByteArray(i->ifa_name).split(':').value(0);
        if (const unsigned index = ::if_nametoindex(name.constData()))
            found = index;
    }
    ::freeifaddrs(list);
    return found;
}

void SipStack::networkChanged()
{
    auto self = weak_from_this().lock(); // the caller may race with the last owner
    if (!self || m_closing)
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

void SipStack::onNetworkChanged()
{
    if (!m_sip || !m_owner || m_closing)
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
    renew();
    tmr_start(m_settleTimer.get(), static_cast<uint64_t>(m_settings.timing.networkSettle.count()),
              &SipStack::onSettleTimer, this);
}

void SipStack::onSettleTimer(void* arg)
{
    auto* self = static_cast<SipStack*>(arg);
    if (!self->m_changeWhileSettling || !self->m_owner || self->m_closing)
        return;
    self->m_changeWhileSettling = false;
    // Nothing to redo when the registration stands again and the route to the server still
    // leaves from the same address.
    if (self->m_owner->registered() && !self->m_route.localAddressMoved())
        return;
    self->onNetworkChanged();
}

std::uint64_t SipStack::pace()
{
    return m_pace.take(tmr_jiffies());
}

bool SipStack::settling() const
{
    return m_settleTimer && tmr_isrunning(m_settleTimer.get());
}

void SipStack::renew()
{
    // Connections over the old network can look alive for minutes: every one is dropped, the
    // listeners too (the local address may have changed), and the registration starts over.
    dropConnections();
    if (m_owner)
        m_owner->registerAnew();
}

// ---- the end ----

void SipStack::close(std::function<void()> release)
{
    m_closing = true;
    m_networkWatch.reset();
    if (m_settleTimer)
        tmr_cancel(m_settleTimer.get());
    if (!m_sip) {
        release();
        m_loop.finish();
        return;
    }
    m_release = std::move(release);
    m_closeTimer = std::make_unique<struct tmr>();
    tmr_init(m_closeTimer.get());
    tmr_start(m_closeTimer.get(), static_cast<uint64_t>(m_settings.timing.shutdownLimit.count()),
              &SipStack::onCloseTimer, this);
    // This gives up our reference: the stack stays while transactions hold it, and the exit
    // handler hands it back once the last one let go.
    m_sipOwned = false;
    sip_close(m_sip, false);
}

void SipStack::onSipExit(void* arg)
{
    auto* self = static_cast<SipStack*>(arg);
    self->m_sipOwned = true; // revived for us by libre, to be freed by us
    if (!self->m_closing || !self->m_closeTimer)
        return;
    // Not inside libre's own call chain: finish from a fresh timer turn.
    tmr_start(self->m_closeTimer.get(), 0, &SipStack::onCloseTimer, self);
}

void SipStack::onCloseTimer(void* arg)
{
    auto* self = static_cast<SipStack*>(arg);
    if (self->m_release)
        self->m_release();
    if (self->m_sip && !self->m_lastWait) {
        // Something still holds the stack after its transactions were cut: the loop runs on a
        // little, so that it lets go before the thread ends, instead of keeping the stack until
        // exit. Nobody waits for this but the exit.
        self->m_lastWait = true;
        tmr_start(self->m_closeTimer.get(),
                  static_cast<uint64_t>(self->m_settings.timing.shutdownLimit.count()),
                  &SipStack::onCloseTimer, self);
        return;
    }
    self->m_loop.finish();
}

void SipStack::release(struct sipsess_sock* sessions)
{
    m_networkWatch.reset();
    if (m_settleTimer)
        tmr_cancel(m_settleTimer.get());
    m_streamGuards.reset(); // before the connections they sit on
    if (m_sip) {
        // Cuts what is pending; the exit handler may run inside, handing the stack back.
        sip_close(m_sip, true);
        // Sessions libre keeps on its own once we let go of them hold the stack too: a 200
        // that waits for its ACK for 32 s would outlast the loop. They go now, and then what
        // ending them sent (a BYE).
        sipsess_close_all(sessions);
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

void SipStack::atLoopEnd()
{
    if (m_sip) {
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("the SIP stack was still in use when its thread ended"));
        m_sip = nullptr;
    }
    if (m_closeTimer) {
        tmr_cancel(m_closeTimer.get());
        m_closeTimer.reset();
    }
    m_owner = nullptr;
}

} // namespace kq::core
