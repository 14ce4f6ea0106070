#include "core/Registration.h"

#include "core/CoreLogging.h"

#include <QTime>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace kq::core {

namespace {

// The binding is refreshed when this share of its lifetime has passed.
constexpr std::uint64_t kRefreshPermille = 900;
constexpr int kMaxRounds = 3; // challenges or Min-Expires answers per REGISTER
// A refresh sent before the binding ended may have renewed it at the server already: its
// answer is given this long before the phone says it is not registered.
constexpr std::uint64_t kLateAnswerMs = 2000;

QString statusLine(const struct sip_msg* msg)
{
    return QStringLiteral("%1 %2")
        .arg(msg->scode)
        .arg(QString::fromUtf8(msg->reason.p, static_cast<qsizetype>(msg->reason.l)));
}

bool retryable(std::uint16_t scode)
{
    // The server is busy, restarting or could not reach its own backend: try again later.
    // Everything else (a refused account, an unknown user, a redirect) needs a person.
    return scode == 408 || scode == 429 || scode == 480 || (scode >= 500 && scode < 600);
}

struct ContactMatch {
    const QByteArray* user;
    const struct sa* address;
    std::uint32_t expires = 0;
    bool found = false;
};

bool matchContact(const struct sip_hdr* hdr, const struct sip_msg*, void* arg)
{
    auto* match = static_cast<ContactMatch*>(arg);
    struct sip_addr addr;
    if (sip_addr_decode(&addr, &hdr->val) != 0)
        return false;
    if (pl_strcmp(&addr.uri.user, match->user->constData()) != 0)
        return false;
    struct sa host;
    if (sa_set(&host, &addr.uri.host, addr.uri.port) != 0 || !sa_cmp(&host, match->address, SA_ALL))
        return false;
    struct pl value;
    if (msg_param_decode(&addr.params, "expires", &value) != 0)
        return false;
    match->expires = pl_u32(&value);
    match->found = true;
    return true;
}

void enableKernelKeepalive(const struct sip_msg* msg)
{
    // Finds a peer that vanished without closing (a dropped NAT mapping, a dead host) in
    // about 90 s; the kernel sends the probes, so the process stays asleep.
    struct tcp_conn* conn = sip_msg_tcpconn(msg);
    const int fd = conn ? tcp_conn_fd(conn) : -1;
    if (fd < 0)
        return;
    const int on = 1;
    const int idle = 60;
    const int interval = 10;
    const int count = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

} // namespace

Registration::Registration(struct sip* sip, Settings settings, sip_auth_h* authHandler,
                           void* authArg, Hooks hooks)
    : m_sip(sip), m_settings(std::move(settings)), m_hooks(std::move(hooks)),
      m_expires(m_settings.expires), m_step(m_settings.retryFirst)
{
    tmr_init(&m_timer);
    tmr_init(&m_expiry);
    allocDialog();
    sip_auth_alloc(&m_auth, authHandler, authArg, false); // none: every REGISTER fails
}

void Registration::allocDialog()
{
    m_routePtrs.clear();
    for (const QByteArray& route : m_settings.routes)
        m_routePtrs.push_back(route.constData());
    m_dialog = static_cast<struct sip_dialog*>(mem_deref(m_dialog));
    m_setupError =
        sip_dialog_alloc(&m_dialog, m_settings.registrarUri.constData(), m_settings.aor.constData(),
                         nullptr, m_settings.aor.constData(), m_routePtrs.data(),
                         static_cast<std::uint32_t>(m_routePtrs.size()));
}

void Registration::setRoutes(std::vector<QByteArray> routes)
{
    if (routes == m_settings.routes)
        return;
    m_settings.routes = std::move(routes);
    // A request in flight keeps its own reference to the old dialog.
    allocDialog();
}

Registration::~Registration()
{
    tmr_cancel(&m_timer);
    tmr_cancel(&m_expiry);
    m_watch.drop();
    // Dropping a request libre still runs detaches our handler from it.
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    m_unregister = static_cast<struct sip_request*>(mem_deref(m_unregister));
    m_auth = static_cast<struct sip_auth*>(mem_deref(m_auth));
    m_dialog = static_cast<struct sip_dialog*>(mem_deref(m_dialog));
}

void Registration::start()
{
    tmr_cancel(&m_timer);
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    m_refused = false;
    m_step = m_settings.retryFirst;
    report(RegistrationState::registering());
    send(true);
}

void Registration::reregister()
{
    // A live binding refreshes by itself; one on its way needs no second.
    if (m_registered || m_request || m_heldByServer)
        return;
    start();
}

void Registration::restart()
{
    if (m_heldByServer)
        return; // the timer sends on a new connection when the server's wait is over
    tmr_cancel(&m_timer);
    m_watch.drop();
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    m_step = m_settings.retryFirst;
    if (m_refused)
        return; // a new connection does not change the server's answer
    m_registered = false;
    report(RegistrationState::registering());
    send(true);
}

void Registration::linkLost(const QString& why)
{
    if (m_refused)
        return;
    tmr_cancel(&m_expiry);
    m_registered = false;
    m_watch.drop();
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    m_heldByPrepare.reset();
    // A server's wait goes on; otherwise the back-off tries, in case the link's return goes
    // unseen (another way to the server shows as a new route).
    if (!m_heldByServer) {
        m_step = m_settings.retryFirst;
        scheduleRetry();
    }
    coreLog(CoreLogLevel::Info, QStringLiteral("registration lost with the link: %1").arg(why));
    report(RegistrationState::failed(why));
}

void Registration::unregister()
{
    m_heldByPrepare.reset();
    tmr_cancel(&m_timer);
    tmr_cancel(&m_expiry);
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    m_watch.drop();
    if (!m_registered || !m_dialog)
        return;
    m_registered = false;
    m_expires = 0;
    m_rounds = 0;
    m_challengeAnswered = false;
    sip_drequestf(&m_unregister, m_sip, true, "REGISTER", m_dialog, 0, m_auth,
                  &Registration::onSend, &Registration::onUnregisterResponse, this,
                  "Content-Length: 0\r\n\r\n");
}

void Registration::send(bool fresh)
{
    // A new REGISTER (not the next round of one: a challenge answered) keeps the client's
    // pace, whatever made it due.
    if (fresh && m_hooks.pace) {
        if (const std::uint64_t wait = m_hooks.pace()) {
            m_request = static_cast<struct sip_request*>(mem_deref(m_request));
            tmr_start(&m_timer, wait, &Registration::onTimer, this);
            return;
        }
    }
    m_heldByServer = false;
    m_heldByPrepare.reset();
    if (fresh) {
        m_refreshing = m_registered;
        m_rounds = 0;
        m_challengeAnswered = false;
    }
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    int err = m_auth ? 0 : ENOMEM;
    if (!err && m_hooks.prepare)
        err = m_hooks.prepare(); // may give new routes, hence a new dialog
    if (!err)
        err = m_setupError;
    if (!err)
        err = sip_drequestf(&m_request, m_sip, true, "REGISTER", m_dialog, 0, m_auth,
                            &Registration::onSend, &Registration::onResponse, this,
                            "Content-Length: 0\r\n\r\n");
    if (err == EINPROGRESS) {
        m_heldByPrepare = fresh;
        return;
    }
    if (err) {
        fail(Failure::Retry, m_hooks.transportText(err));
        return;
    }
    // A request already written to a connection that then closes is not failed by libre
    // before its 32 s transaction timeout; the server answers in milliseconds when it can.
    if (m_settings.connectionOriented)
        tmr_start(&m_timer, static_cast<std::uint64_t>(m_settings.answerLimit.count()),
                  &Registration::onNoAnswer, this);
}

void Registration::resume()
{
    if (const auto fresh = m_heldByPrepare)
        send(*fresh);
}

void Registration::onNoAnswer(void* arg)
{
    auto* self = static_cast<Registration*>(arg);
    self->m_request = static_cast<struct sip_request*>(mem_deref(self->m_request));
    self->m_watch.drop();
    if (self->m_hooks.dropConnection)
        self->m_hooks.dropConnection();
    // A refresh unanswered is the last word on a connection that went deaf where pings cannot
    // tell (a server that does not answer them): registered anew at once on a new one, as when
    // the pings tell.
    self->fail(Failure::Retry, QStringLiteral("The server did not answer"), self->m_refreshing);
}

int Registration::onSend(enum sip_transp tp, const struct sa* src, const struct sa*,
                         struct mbuf* mb, void* arg)
{
    auto* self = static_cast<Registration*>(arg);
    self->m_transport = tp;
    self->m_contactAddress = *src;
    int err = mbuf_printf(mb, "Contact: <sip:%s@%J%s>;expires=%u\r\n",
                          self->m_settings.contactUser.constData(), src, sip_transp_param(tp),
                          self->m_expires);
    // A binding left from an earlier connection (a network change, a restarted server) is
    // removed in the same request, or the registrar would keep it until it expires.
    if (!err && self->m_expires > 0 && self->m_boundTransport != SIP_TRANSP_NONE &&
        !(sa_cmp(&self->m_boundAddress, src, SA_ALL) && self->m_boundTransport == tp))
        err = mbuf_printf(mb, "Contact: <sip:%s@%J%s>;expires=0\r\n",
                          self->m_settings.contactUser.constData(), &self->m_boundAddress,
                          sip_transp_param(self->m_boundTransport));
    return err;
}

void Registration::onResponse(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<Registration*>(arg);
    if (msg && self->m_hooks.heard)
        self->m_hooks.heard(msg);
    if (!err && msg && msg->scode < 200)
        return;
    tmr_cancel(&self->m_timer);
    if (err || !msg) {
        self->fail(Failure::Retry, self->m_hooks.transportText(err ? err : ETIMEDOUT));
        return;
    }
    const std::uint16_t scode = msg->scode;
    if (scode < 300) {
        self->succeed(msg);
        return;
    }
    if (scode == 401 || scode == 407) {
        // The first challenge of a REGISTER is answered with fresh credentials (a restarted
        // server does not know our old nonce); a second one means they were refused, unless
        // the server only says the nonce went stale.
        if (!self->m_challengeAnswered)
            sip_auth_reset(self->m_auth);
        if (sip_auth_authenticate(self->m_auth, msg) == 0 && ++self->m_rounds <= kMaxRounds) {
            self->m_challengeAnswered = true;
            // From here on a closing connection fails the answer at once.
            self->watchConnection(msg);
            self->send(false);
            return;
        }
        self->fail(Failure::Final, statusLine(msg));
        return;
    }
    if (scode == 423) {
        const struct sip_hdr* minimum = sip_msg_hdr(msg, SIP_HDR_MIN_EXPIRES);
        const std::uint32_t wanted = minimum ? pl_u32(&minimum->val) : 0;
        if (wanted > self->m_expires && ++self->m_rounds <= kMaxRounds) {
            self->m_expires = wanted;
            self->send(false);
            return;
        }
        self->fail(Failure::Final, statusLine(msg));
        return;
    }
    // The server says when to come back (it restarts, it is overloaded): not before, however
    // the back-off would have it. A 404 with Retry-After is a user not known yet, not for good.
    if (const auto wait = retryAfter(msg); wait && (retryable(scode) || scode == 404)) {
        self->waitForServer(*wait, statusLine(msg));
        return;
    }
    self->fail(retryable(scode) ? Failure::Retry : Failure::Final, statusLine(msg));
}

void Registration::onUnregisterResponse(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<Registration*>(arg);
    if (err || !msg || msg->scode < 200)
        return;
    if ((msg->scode == 401 || msg->scode == 407) && self->m_rounds++ == 0) {
        sip_auth_reset(self->m_auth);
        if (sip_auth_authenticate(self->m_auth, msg) == 0)
            sip_drequestf(&self->m_unregister, self->m_sip, true, "REGISTER", self->m_dialog, 0,
                          self->m_auth, &Registration::onSend, &Registration::onUnregisterResponse,
                          self, "Content-Length: 0\r\n\r\n");
    }
}

std::uint32_t Registration::grantedExpiry(const struct sip_msg* msg) const
{
    ContactMatch match{&m_settings.contactUser, &m_contactAddress};
    sip_msg_hdr_apply(msg, true, SIP_HDR_CONTACT, &matchContact, &match);
    if (match.found)
        return match.expires;
    if (pl_isset(&msg->expires))
        return pl_u32(&msg->expires);
    return m_expires;
}

void Registration::succeed(const struct sip_msg* msg)
{
    const std::uint32_t granted = grantedExpiry(msg);
    if (granted == 0) {
        fail(Failure::Retry, QStringLiteral("The server did not keep the registration"));
        return;
    }
    m_registered = true;
    m_refused = false;
    m_lateAnswer = false;
    tmr_start(&m_expiry, std::uint64_t(granted) * 1000, &Registration::onExpired, this);
    m_boundAddress = m_contactAddress;
    m_boundTransport = m_transport;
    m_step = m_settings.retryFirst;
    watchConnection(msg);
    // Before the binding ends, however short it is.
    const std::uint64_t refresh = std::max<std::uint64_t>(500, granted * kRefreshPermille);
    tmr_start(&m_timer, refresh, &Registration::onTimer, this);
    report(RegistrationState::registered());
}

void Registration::fail(Failure kind, const QString& text, bool atOnce)
{
    const bool wasRegistered = m_registered;
    m_registered = false;
    m_watch.drop();
    if (kind == Failure::Final) {
        tmr_cancel(&m_timer);
        tmr_cancel(&m_expiry);
        m_refused = true;
        report(RegistrationState::failed(text));
        return;
    }
    scheduleRetry(atOnce);
    coreLog(CoreLogLevel::Info, QStringLiteral("registration failed (%1), next try in %2 ms")
                                    .arg(text)
                                    .arg(tmr_get_expire(&m_timer)));
    // Losing a working registration first shows as registering; a failed retry as failed.
    report(wasRegistered ? RegistrationState::registering() : RegistrationState::failed(text));
}

void Registration::waitForServer(std::chrono::seconds asked, const QString& text)
{
    m_registered = false;
    m_watch.drop();
    m_heldByServer = true;
    // Not sooner than the back-off would try again (a Retry-After of 0 must not start a
    // storm), and not later than its longest step: a server that asks for a day would leave
    // the phone unreachable for a day.
    const std::uint64_t backoff = nextBackoff();
    const auto askedMs =
        static_cast<std::uint64_t>(std::max<std::int64_t>(asked.count(), 0)) * 1000;
    const auto longest = static_cast<std::uint64_t>(m_settings.retryMax.count());
    const std::uint64_t wait = std::max(backoff, std::min(askedMs, longest));
    tmr_start(&m_timer, wait, &Registration::onTimer, this);
    m_waitText = QStringLiteral("%1; the server asked to wait, next try at %2")
                     .arg(text, QTime::currentTime()
                                    .addMSecs(static_cast<int>(wait))
                                    .toString(QStringLiteral("HH:mm:ss")));
    coreLog(CoreLogLevel::Info, QStringLiteral("registration waits %1 ms (asked: %2 s): %3")
                                    .arg(wait)
                                    .arg(asked.count())
                                    .arg(m_waitText));
    // While the binding the server granted lasts the phone is still reachable and only waits;
    // without one (a first registration, or one that ran out) it is offline, and says why and
    // till when.
    report(bindingLives() ? RegistrationState::registering(m_waitText)
                          : RegistrationState::failed(m_waitText));
}

void Registration::report(const RegistrationState& state)
{
    m_lastReported = state.kind;
    m_hooks.report(state);
}

bool Registration::bindingLives() const
{
    // The binding's end is watched; past it, only a refresh's late answer is awaited.
    return tmr_isrunning(&m_expiry) && !m_lateAnswer;
}

void Registration::onExpired(void* arg)
{
    // No refresh got through in the binding's lifetime: the registrar has dropped it, calls to
    // us go nowhere. Whatever is under way (a REGISTER in flight, a wait) goes on.
    auto* self = static_cast<Registration*>(arg);
    if (self->m_request && self->m_refreshing && !self->m_lateAnswer) {
        self->m_lateAnswer = true;
        tmr_start(&self->m_expiry, kLateAnswerMs, &Registration::onExpired, self);
        return;
    }
    self->m_registered = false;
    const QString text = self->m_heldByServer
                             ? self->m_waitText
                             : QStringLiteral("The registration ran out before it was renewed");
    coreLog(CoreLogLevel::Info, QStringLiteral("registration expired: %1").arg(text));
    // A failure told already says more than that.
    if (self->m_lastReported != RegistrationState::Kind::Failed)
        self->report(RegistrationState::failed(text));
}

std::uint64_t Registration::nextBackoff()
{
    // Half the step plus a random share of the other half, so that a restarted server is not
    // hit by every client in the same second.
    const auto step = static_cast<std::uint64_t>(m_step.count());
    m_step = std::min(m_step * 2, m_settings.retryMax);
    return step / 2 + rand_u32() % (step / 2 + 1);
}

void Registration::scheduleRetry(bool atOnce)
{
    const std::uint64_t backoff = nextBackoff();
    tmr_start(&m_timer, atOnce ? 0 : backoff, &Registration::onTimer, this);
}

void Registration::onTimer(void* arg)
{
    // Either the refresh of a live binding or the next try after a failure.
    static_cast<Registration*>(arg)->send(true);
}

void Registration::watchConnection(const struct sip_msg* msg)
{
    if (m_watch.start(m_sip, msg, &Registration::onConnectionLost, this))
        enableKernelKeepalive(msg);
}

void Registration::onConnectionLost(int err, void* arg)
{
    auto* self = static_cast<Registration*>(arg);
    self->m_watch.forget(); // libre has already freed it
    if (!self->m_request && !self->m_registered)
        return;
    // libre would let a REGISTER already sent on this connection wait for its 32 s timeout.
    self->m_request = static_cast<struct sip_request*>(mem_deref(self->m_request));
    const QString text = self->m_hooks.transportText(err ? err : ECONNRESET);
    coreLog(CoreLogLevel::Info, QStringLiteral("connection to the server lost: %1").arg(text));
    // EBADMSG: closed here, as what the server sent could not be read; the server itself is
    // there, so the first try after a working binding goes out at once, later ones back off.
    self->fail(Failure::Retry, text, err == EBADMSG && self->m_step == self->m_settings.retryFirst);
}

} // namespace kq::core
