#include "core/UserAgent.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/LibreCall.h"
#include "core/NetworkWatch.h"
#include "core/Registration.h"
#include "core/SipStreamGuards.h"
#include "core/SipText.h"
#include "core/UserAgentSupport.h"

#include <QHostAddress>

#include <algorithm>

// The agent's life: set-up, calls, delivery to the delegate and shutdown. Its transports,
// request routing, registration and network reaction are in the UserAgent*.cpp beside it.

namespace kq::core {

namespace {

QString describeCallState(const CallState& state)
{
    using Kind = CallState::Kind;
    switch (state.kind) {
    case Kind::TransferFailed:
        return agent::withReason("transfer failed", state.reason);
    case Kind::Ended:
        return agent::withReason("ended", state.reason);
    case Kind::Ringing:
        return agent::withReason("ringing", state.reason);
    case Kind::Connected:
        return agent::withReason("connected", state.reason);
    case Kind::Held:
        return agent::withReason("held", state.reason);
    case Kind::Transferring:
        return agent::withReason("transferring", state.reason);
    }
    return {};
}

std::mutex timingMutex;
UserAgent::Timing sharedTiming;

// The host part as a URI wants it: IPv6 addresses in brackets.
QString uriHost(const QString& host)
{
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + host + ']';
    return host;
}

} // namespace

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
        throw CoreError::message(
            QStringLiteral("SIP set-up failed: %1").arg(agent::errnoText(err)));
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
        throw CoreError::message(
            QStringLiteral("SIP set-up failed: %1").arg(agent::errnoText(err)));

    setUpRegistration();
    startNetworkWatch();
    m_binding->start();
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

void UserAgent::emitCallState(const QString& callId, const CallState& state)
{
    // The app first: its log sink, whatever it does, holds no event.
    deliver([&](ClientDelegate& d) { d.callStateChanged(callId, state); });
    coreLog(CoreLogLevel::Info, QStringLiteral("call %1 %2").arg(callId, describeCallState(state)));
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
    m_listener = static_cast<struct sip_lsnr*>(mem_deref(m_listener));
    m_streamGuards.reset(); // before the connections they sit on
    if (m_sip) {
        // Cuts what is pending; the exit handler may run inside, handing the stack back.
        sip_close(m_sip, true);
        // Sessions libre keeps on its own once we let go of them hold the stack too: a 200
        // that waits for its ACK for 32 s would outlast the loop. They go now, and then what
        // ending them sent (a BYE).
        sipsess_close_all(m_sessionSocket);
        sip_close(m_sip, true);
        // Only a reference we hold is given up: after a graceful close libre holds it.
        if (m_sipOwned) {
            m_sipOwned = false;
            m_sip = static_cast<struct sip*>(mem_deref(m_sip));
        }
    }
    m_sessionSocket = static_cast<struct sipsess_sock*>(mem_deref(m_sessionSocket));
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
