#include "core/UserAgent.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/LibreCall.h"
#include "core/Registration.h"
#include "core/SipText.h"

#include <QByteArrayList>

#include <algorithm>

// The account's life on its stack: set-up, registration, the requests it takes outside the
// calls, the calls, delivery to the delegate and shutdown.

namespace kq::core {

namespace {

constexpr std::uint32_t kRegisterExpires = 600;

// Log words for the states the core reports, with the reason where there is one.
QString withReason(const char* word, const QString& reason)
{
    const QString text = QString::fromLatin1(word);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

QString describeCallState(const CallState& state)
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

QString describeRegistration(const RegistrationState& state)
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

} // namespace

std::shared_ptr<UserAgent> UserAgent::create(const SipAccount& account,
                                             std::shared_ptr<ClientDelegate> delegate,
                                             LibreSettings settings)
{
    SipServer server = SipServer::parse(account);
    if (account.username.trimmed().isEmpty())
        throw CoreError::invalidSettings(QStringLiteral("The user name is missing"));
    if (!delegate)
        throw CoreError::invalidSettings(QStringLiteral("No delegate"));
    return std::shared_ptr<UserAgent>(
        new UserAgent(account, std::move(server), std::move(delegate), std::move(settings)));
}

UserAgent::UserAgent(const SipAccount& account, SipServer server,
                     std::shared_ptr<ClientDelegate> delegate, LibreSettings settings)
    : m_account(account), m_user(SipText::escapeUser(account.username)), m_domain(server.uriHost()),
      m_localUri("sip:" + m_user + '@' + m_domain.toUtf8()),
      m_stack(std::make_shared<SipStack>(std::move(server), account.tlsTrust, std::move(settings))),
      m_delegate(std::move(delegate))
{}

UserAgent::~UserAgent()
{
    // Dropped without stop() (the loop still runs): end it here and wait. After stop() the
    // loop thread let go of us last, its loop over; nothing is left to do.
    m_stopping = true;
    if (loop().running())
        loop().stop([this] { shutDown(); });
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
    if (!loop().start(QStringLiteral("kq-sip"), [this] { atLoopEnd(); }))
        throw CoreError::message(QStringLiteral("The SIP engine could not start"));
    // The set-up runs on the loop without the caller waiting; what goes wrong there is
    // reported as a failed registration.
    loop().post([self = shared_from_this()] {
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
    m_stack->open(*this);
    struct sip* sip = m_stack->sip();
    // Ours first: every request passes onRequest before the session and event sockets.
    int err = sip_listen(&m_listener, sip, true, &UserAgent::onRequest, this);
    if (!err)
        err = sipsess_listen(&m_sessionSocket, sip, 32, &UserAgent::onIncoming, this);
    if (!err)
        err = sipevent_listen(&m_eventSocket, sip, 32, 32, &UserAgent::onSubscribe, this);
    if (err)
        throw CoreError::message(QStringLiteral("SIP set-up failed: %1").arg(errnoText(err)));
    setUpRegistration();
    m_stack->watchNetwork();
    m_binding->start();
}

void UserAgent::setUpRegistration()
{
    const SipServer& server = m_stack->server();
    Registration::Settings settings;
    settings.registrarUri = "sip:" + m_domain.toUtf8() + ':' + QByteArray::number(server.port) +
                            ";transport=" + server.transportParam();
    settings.aor = m_localUri;
    settings.contactUser = m_user;
    settings.expires = kRegisterExpires;
    settings.retryFirst = timing().retryFirst;
    settings.retryMax = timing().retryMax;
    settings.answerLimit = timing().registerAnswer;
    settings.connectionOriented = server.transport != SipServer::Transport::Udp;
    Registration::Hooks hooks;
    hooks.report = [this](const RegistrationState& state) { setRegistration(state); };
    hooks.transportText = [this](int err) { return m_stack->transportText(err); };
    hooks.prepare = [this] {
        const int err = m_stack->prepareTransports();
        if (!err)
            m_binding->setRoutes(m_stack->routeList()); // a new address, a new dialog
        return err;
    };
    hooks.heard = [this](const struct sip_msg* msg) { m_stack->heard(msg); };
    hooks.pace = [this] { return m_stack->pace(); };
    hooks.dropConnection = [this] {
        coreLog(CoreLogLevel::Info, QStringLiteral("the server did not answer: new connection"));
        m_stack->dropConnections();
    };
    m_binding = std::make_unique<Registration>(m_stack->sip(), std::move(settings),
                                               &UserAgent::authenticate, this, std::move(hooks));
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

void UserAgent::setRegistration(const RegistrationState& state)
{
    if (m_registration == state)
        return;
    m_registration = state;
    deliver([&](ClientDelegate& d) { d.registrationChanged(state); }); // before its log line
    coreLog(CoreLogLevel::Info, QStringLiteral("registration ") + describeRegistration(state));
}

void UserAgent::reregister()
{
    if (!m_started || m_stopping)
        return;
    loop().post([self = shared_from_this()] {
        if (self->m_binding && !self->m_stopping)
            self->m_binding->reregister();
    });
}

void UserAgent::networkChanged()
{
    if (!m_stopping)
        m_stack->networkChanged();
}

// ---- what the stack tells ----

void UserAgent::connectionsDropped()
{
    for (auto& call : m_calls)
        call->connectionDropped();
}

void UserAgent::registerAnew()
{
    if (m_binding && !m_stopping)
        m_binding->restart();
}

void UserAgent::serverFound()
{
    if (m_binding && !m_stopping)
        m_binding->resume();
}

void UserAgent::lookupSettingsChanged()
{
    // A server name that was not found may be found now: the retry goes out at once rather
    // than after the back-off (not before a time the server asked for).
    if (!m_binding || m_stopping || !m_binding->waiting() || m_binding->heldByServer())
        return;
    coreLog(CoreLogLevel::Info, QStringLiteral("name lookup settings changed: registering now"));
    m_binding->start();
}

void UserAgent::linkLost(const QString& why)
{
    if (m_binding && !m_stopping)
        m_binding->linkLost(why);
}

bool UserAgent::registered() const
{
    return m_binding && m_binding->registered();
}

// ---- calls ----

std::optional<LoopDiagnostics> UserAgent::diagnostics()
{
    if (!loop().running())
        return std::nullopt;
    auto self = shared_from_this();
    return loop().invoke<LoopDiagnostics>([self] {
        LoopDiagnostics d;
        std::vector<char> text(1 << 16);
        // libre prints "Timers (n):", and one line per connection ("a --> b") in sip_debug.
        re_snprintf(text.data(), text.size(), "%H", tmr_status, nullptr);
        const QByteArray timers(text.data());
        const qsizetype open = timers.indexOf('(');
        if (open >= 0)
            d.timers = timers.mid(open + 1, timers.indexOf(')', open) - open - 1).toInt();
        if (struct sip* sip = self->m_stack->sip()) {
            re_snprintf(text.data(), text.size(), "%H", sip_debug, sip);
            d.connections = static_cast<int>(QByteArray(text.data()).count("-->"));
        }
        d.retryWaiting = self->m_binding && self->m_binding->waiting();
        d.settling = self->m_stack->settling();
        return d;
    });
}

std::shared_ptr<LibreCall> UserAgent::call(const QString& to)
{
    // The caller does not wait for the loop: what can be checked here throws; the INVITE goes
    // out on the loop, and a failure there ends the call with an event. The Call-ID, which libre
    // makes while sending, is published before that first event.
    if (!m_started || m_stopping || !loop().running())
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
    const bool posted = loop().post([self = shared_from_this(), call, uri] {
        try {
            if (!self->m_stack->sip() || self->m_stopping)
                throw CoreError::message(QStringLiteral("The phone is not started"));
            if (self->m_stack->routeCount() == 0)
                throw CoreError::unreachable(self->m_stack->server().host,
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

// ---- requests outside the calls' dialogs, and the calls that come in ----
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
    self->m_stack->heard(msg); // on a connection the server opened, its first request

    // A CSeq number out of range is refused on every transport before a dialog sees it: libre
    // would read it wrapped, and one such request would put the dialog's count where the far
    // end's later requests (its BYE) look out of order.
    const struct sip_hdr* cseq = sip_msg_hdr(msg, SIP_HDR_CSEQ);
    if (!cseq || !SipText::cseqInRange(plBytes(cseq->val))) {
        if (pl_strcmp(&msg->met, "ACK") != 0)
            sip_treply(nullptr, self->m_stack->sip(), msg, 400, "Bad Request");
        return true;
    }
    // An extension the request requires is one we do not know (RFC 3261 8.2.2.3); ACK and
    // CANCEL are taken whatever they say.
    QByteArrayList required;
    if (pl_strcmp(&msg->met, "ACK") != 0 && pl_strcmp(&msg->met, "CANCEL") != 0)
        sip_msg_hdr_apply(msg, true, SIP_HDR_REQUIRE, &collectRequired, &required);
    if (!required.isEmpty()) {
        const QByteArray tags = required.join(", ");
        sip_treplyf(nullptr, nullptr, self->m_stack->sip(), msg, false, 420, "Bad Extension",
                    "Unsupported: %s\r\nContent-Length: 0\r\n\r\n", tags.constData());
        return true;
    }
    if (pl_strcmp(&msg->met, "OPTIONS") == 0) {
        // What we take, in a dialog or out of one (a probe of the edge or of the far end).
        sip_treplyf(nullptr, nullptr, self->m_stack->sip(), msg, false, 200, "OK",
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
    sip_treply(nullptr, m_stack->sip(), msg, 481, "Subscription Does Not Exist");
    return true;
}

bool UserAgent::onSubscribe(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    // Nobody may subscribe to us; an out-of-dialog REFER or SUBSCRIBE is refused.
    sip_treply(nullptr, self->m_stack->sip(), msg, 405, "Method Not Allowed");
    return true;
}

void UserAgent::onIncoming(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<UserAgent*>(arg);
    if (self->m_stopping) {
        sip_treply(nullptr, self->m_stack->sip(), msg, 503, "Service Unavailable");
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

// ---- the end ----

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
    loop().stopSoon([self] { self->shutDown(); }, self);
}

void UserAgent::shutDown()
{
    // End every call and the registration politely, then give the last transactions a moment
    // before the loop ends.
    auto calls = m_calls;
    for (auto& call : calls)
        call->terminate();
    if (m_binding)
        m_binding->unregister();
    m_stack->close([this] { releaseAll(); });
}

void UserAgent::releaseAll()
{
    for (auto& call : m_calls)
        call->terminate();
    for (auto& call : m_calls)
        call->release();
    m_calls.clear();
    m_binding.reset();
    m_eventSocket = static_cast<struct sipevent_sock*>(mem_deref(m_eventSocket));
    m_listener = static_cast<struct sip_lsnr*>(mem_deref(m_listener));
    m_stack->release(m_sessionSocket);
    m_sessionSocket = static_cast<struct sipsess_sock*>(mem_deref(m_sessionSocket));
}

void UserAgent::atLoopEnd()
{
    releaseAll();
    m_stack->atLoopEnd();
}

} // namespace kq::core
