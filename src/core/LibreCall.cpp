#include "core/LibreCall.h"

#include "core/CallMedia.h"
#include "core/CallTransfer.h"
#include "core/SipStack.h"

#include "core/CoreError.h"
#include "core/CoreLogging.h"
#include "core/Libre.h"
#include "core/SipText.h"
#include "core/SipUdpGuard.h"
#include "core/UserAgent.h"

#include <netinet/in.h>

#include <QList>

#include <algorithm>
#include <array>

namespace kq::core {

namespace {

constexpr std::uint64_t kRefreshFirstMs = 1000;
constexpr std::uint64_t kRefreshMaxMs = 32000;

QString plText(const struct pl& pl)
{
    return QString::fromUtf8(pl.p, static_cast<qsizetype>(pl.l));
}

// "486 Busy Here"
QString statusLine(const struct sip_msg* msg)
{
    return QStringLiteral("%1 %2").arg(msg->scode).arg(plText(msg->reason));
}

} // namespace

// The dialog's own timers.
struct LibreCall::Timers {
    struct tmr hold {};    // a re-INVITE that libre never reports refused
    struct tmr release {}; // frees the call from a fresh turn of the loop
    struct tmr refresh {}; // the next probe for a way back

    Timers()
    {
        tmr_init(&hold);
        tmr_init(&release);
        tmr_init(&refresh);
    }
    void cancel()
    {
        tmr_cancel(&hold);
        tmr_cancel(&refresh);
    }
};

LibreCall::LibreCall(std::shared_ptr<UserAgent> agent, bool incoming)
    : m_agent(std::move(agent)), m_incoming(incoming), m_media(std::make_unique<CallMedia>(*this)),
      m_transfer(std::make_unique<CallTransfer>(*this)), m_timers(std::make_unique<Timers>())
{}

LibreCall::~LibreCall()
{
    // Every libre object was freed on the loop by release(); a call dropped while the loop
    // still ran had been removed from the agent only after that.
}

// ---- main-thread operations ----

// The main thread never waits for the loop: what it can check from the published flags it
// refuses at once, as before; the rest runs on the loop, and a failure there comes back
// through the delegate.
void LibreCall::checkLive(bool connected) const
{
    if (m_over || !m_agent->loop().running())
        throw CoreError::message(QStringLiteral("The call has ended"));
    if (connected && !m_established)
        throw CoreError::message(QStringLiteral("The call is not connected yet"));
}

void LibreCall::runOnLoop(std::function<void()> fn)
{
    m_agent->loop().post([self = shared_from_this(), fn = std::move(fn)] {
        if (self->m_over || !self->m_sess)
            return; // ended meanwhile: its end was reported
        fn();
    });
}

void LibreCall::operationFailed(const QString& message)
{
    coreLog(CoreLogLevel::Warn, QStringLiteral("call %1: %2").arg(m_callId, message));
    m_agent->emitOperationFailed(m_callId, message);
}

void LibreCall::answer()
{
    checkLive(false);
    runOnLoop([this] {
        if (!m_incoming || m_answered)
            return;
        struct mbuf* desc = nullptr;
        int err = m_media->encode(&desc, m_offerless);
        if (!err)
            err = sipsess_answer(m_sess, 200, "OK", desc, nullptr);
        mem_deref(desc);
        if (err) {
            operationFailed(
                QStringLiteral("The call could not be answered: %1").arg(errnoText(err)));
            return;
        }
        m_answered = true;
        if (!m_offerless)
            m_media->startSending();
    });
}

void LibreCall::hangUp()
{
    // Cannot fail: a call whose loop is gone has ended already.
    m_agent->loop().post([self = shared_from_this()] {
        if (self->m_over)
            return;
        if (self->m_incoming && !self->m_answered && self->m_sess)
            sipsess_reject(self->m_sess, 486, "Busy Here", nullptr);
        // Freeing the session sends CANCEL before an answer and BYE after it.
        self->finish(QString::fromLatin1(kHungUp));
    });
}

void LibreCall::setHold(bool hold)
{
    checkLive(true);
    if (m_holdPending)
        throw CoreError::message(QStringLiteral("A hold or resume is already under way"));
    runOnLoop([this, hold] {
        if (m_holdPending) {
            operationFailed(QStringLiteral("A hold or resume is already under way"));
            return;
        }
        if (hold == m_localHold)
            return;
        m_media->setHeld(hold);
        struct mbuf* desc = nullptr;
        int err = m_media->encode(&desc, true);
        if (!err)
            err = sipsess_modify(m_sess, desc);
        mem_deref(desc);
        if (err) {
            m_media->setHeld(m_localHold);
            operationFailed(QStringLiteral("The call could not be %1: %2")
                                .arg(hold ? "held" : "resumed", errnoText(err)));
            // The state as it stands, for whoever assumed the change.
            emitState(m_localHold ? CallState::held() : CallState::connected());
            return;
        }
        m_holdPending = true;
        m_holdTarget = hold;
        // libre reports no refusal of a re-INVITE: a timer decides that it did not work.
        tmr_start(&m_timers->hold, static_cast<uint64_t>(m_agent->timing().reinviteGuard.count()),
                  &LibreCall::onHoldTimer, this);
    });
}

QString LibreCall::callId() const
{
    std::lock_guard lock(m_idMutex);
    return m_publishedId;
}

void LibreCall::setCallId(const QString& id)
{
    m_callId = id;
    std::lock_guard lock(m_idMutex);
    m_publishedId = id;
}

void LibreCall::setOutgoingTarget(const QByteArray& uri)
{
    m_remote = SipText::remoteParty(uri);
}

void LibreCall::failPlacing(const QString& reason)
{
    // Nothing was sent, so there is no SIP Call-ID: the end is reported under one of our own.
    static std::atomic<unsigned> unplaced{0};
    release();
    if (m_callId.isEmpty())
        setCallId(QStringLiteral("unplaced-%1").arg(++unplaced));
    coreLog(CoreLogLevel::Warn, QStringLiteral("call %1: %2").arg(m_callId, reason));
    emitState(CallState::ended(reason));
}

QString LibreCall::remote() const
{
    return m_remote;
}

std::optional<QString> LibreCall::remoteDisplayName() const
{
    return m_displayName;
}

CallStatistics LibreCall::statistics() const
{
    return m_media->statistics();
}

std::vector<std::uint64_t> LibreCall::counters() const
{
    return m_media->counters();
}

void LibreCall::pushMicFrame(std::span<const std::int16_t> frame)
{
    m_media->pushMicFrame(frame);
}

std::size_t LibreCall::pullSpeakerFrame(std::span<std::int16_t> out)
{
    return m_media->pullSpeakerFrame(out);
}

void LibreCall::sendDtmf(QChar digit)
{
    const char key = digit.toUpper().toLatin1();
    if (!QByteArrayView("0123456789*#ABCD").contains(key) || key == 0)
        throw CoreError::message(QStringLiteral("\"%1\" is not a key of the keypad").arg(digit));
    checkLive(true);
    if (!m_media->takesKeyTones())
        throw CoreError::message(QStringLiteral("The other side does not accept key tones"));
    runOnLoop([this, key] { m_media->queueKeyTone(key); });
}

void LibreCall::transfer(const QString& to)
{
    if (m_over || !m_agent->loop().running())
        throw CoreError::message(QStringLiteral("The call has ended"));
    if (!m_established)
        throw CoreError::message(QStringLiteral("Only a connected call can be transferred"));
    if (m_transfer->pending())
        throw CoreError::message(QStringLiteral("A transfer is already under way"));
    const QByteArray uri = SipText::targetUri(to, m_agent->domain()); // throws
    runOnLoop([this, uri] {
        if (m_transfer->pending()) {
            operationFailed(QStringLiteral("A transfer is already under way"));
            return;
        }
        m_transfer->start(uri);
    });
}

void LibreCall::referNotified(const struct sip_msg* msg)
{
    m_transfer->notified(msg);
}

// ---- signalling ----

void LibreCall::connectOutgoing(const QByteArray& uri)
{
    m_media->setUp();
    struct mbuf* desc = nullptr;
    int err = m_media->encode(&desc, true);
    if (!err)
        err = sipsess_connect(
            &m_sess, m_agent->sessionSocket(), uri.constData(), nullptr,
            m_agent->localUri().constData(), m_agent->user().constData(),
            const_cast<const char**>(m_agent->stack().routes()), m_agent->stack().routeCount(),
            "application/sdp", desc, &UserAgent::authenticate, m_agent.get(), false,
            &LibreCall::onOffer, &LibreCall::onAnswer, &LibreCall::onProgress,
            &LibreCall::onEstablished, nullptr, nullptr, &LibreCall::onClose, this, nullptr);
    mem_deref(desc);
    if (err) {
        release();
        throw CoreError::message(
            QStringLiteral("The call could not be placed: %1").arg(errnoText(err)));
    }
    setCallId(QString::fromUtf8(sip_dialog_callid(sipsess_dialog(m_sess))));
}

bool LibreCall::acceptIncoming(const struct sip_msg* msg)
{
    struct sip* sip = m_agent->stack().sip();
    setCallId(plText(msg->callid));
    m_remote = SipText::remoteParty(plBytes(msg->from.val));
    m_displayName = SipText::displayName(plBytes(msg->from.val));
    try {
        m_media->setUp(CallMedia::unusableAudioLines(msg->mb));
    } catch (const CoreError& e) {
        coreLog(CoreLogLevel::Error, QString::fromUtf8(e.what()));
        release();
        sip_treply(nullptr, sip, msg, 500, "Server Internal Error");
        return false;
    }
    m_offerless = mbuf_get_left(msg->mb) == 0;
    if (!m_offerless) {
        const int err = m_media->decode(msg->mb, true);
        if (err || !m_media->applyRemote()) {
            release();
            sip_treply(nullptr, sip, msg, 488, "Not Acceptable Here");
            return false;
        }
    } else if (m_agent->srtpRequired()) {
        release();
        sip_treply(nullptr, sip, msg, 488, "Not Acceptable Here");
        return false;
    }
    const int err = sipsess_accept(
        &m_sess, m_agent->sessionSocket(), msg, 180, "Ringing", m_agent->user().constData(),
        "application/sdp", nullptr, &UserAgent::authenticate, m_agent.get(), false,
        &LibreCall::onOffer, &LibreCall::onAnswer, &LibreCall::onEstablished, nullptr, nullptr,
        &LibreCall::onClose, this, nullptr);
    if (err) {
        release();
        sip_treply(nullptr, sip, msg, 500, "Server Internal Error");
        return false;
    }
    return true;
}

int LibreCall::onOffer(struct mbuf** descp, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    SipStack::noDelay(msg);
    if (self->m_over)
        return ECONNRESET;
    if (self->m_established)
        self->watchConnection(msg);
    if (mbuf_get_left(msg->mb) == 0) {
        // A re-INVITE without a description asks for ours: the media as it stands, with the
        // direction as it stands, offered in the 200; the answer comes with the ACK.
        return self->m_media->encode(descp, true);
    }
    int err = self->m_media->decode(msg->mb, true);
    if (err)
        return err;
    if (!self->m_media->applyRemote())
        return EPROTO;
    return self->m_media->encode(descp, false);
}

int LibreCall::onAnswer(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    SipStack::noDelay(msg);
    if (self->m_over)
        return 0;
    if (!self->m_incoming && !self->m_established && mbuf_get_left(msg->mb) == 0) {
        // Our INVITE carried the offer: its answer must carry the far end's description.
        self->endWithBye(QStringLiteral("The answer had no audio description"));
        return 0;
    }
    const int err = self->m_media->decode(msg->mb, false);
    if (err)
        return err;
    if (!self->m_media->applyRemote()) {
        self->endWithBye(self->m_agent->srtpRequired()
                             ? QStringLiteral("The other side does not support encrypted calls")
                             : QStringLiteral("No common audio format"));
        return 0;
    }
    if (self->m_established)
        self->watchConnection(msg);
    if (self->m_holdPending)
        self->holdSettled(true);
    if (self->m_established || self->m_offerless)
        self->m_media->startSending();
    return 0;
}

void LibreCall::onProgress(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    SipStack::noDelay(msg);
    if (self->m_over || self->m_ringingSent)
        return;
    if (msg->scode == 180 || msg->scode == 183) {
        self->m_ringingSent = true;
        self->emitState(CallState::ringing());
    }
}

void LibreCall::onEstablished(const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    SipStack::noDelay(msg);
    if (self->m_over)
        return;
    self->m_established = true;
    self->m_answered = true;
    self->m_media->startSending();
    self->m_media->watch(self->connected());
    self->watchConnection(msg);
    self->emitState(CallState::connected());
}

void LibreCall::onClose(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    SipStack::noDelay(msg);
    if (self->m_over)
        return;
    QString reason;
    int status = 0;
    if (msg && msg->scode >= 300) {
        reason = statusLine(msg);
        status = msg->scode;
    } else if (err == ECONNRESET)
        // A BYE and a CANCEL both arrive this way; only an unanswered call can be cancelled.
        reason = self->m_incoming && !self->m_answered ? QString::fromLatin1(kCallerCancelled)
                                                       : QString::fromLatin1(kRemoteHangUp);
    else if (err == ETIMEDOUT)
        reason = QStringLiteral("No answer from the server");
    else
        reason = QStringLiteral("Connection lost: %1").arg(errnoText(err));
    // A transferee may hang up just before it reports the transfer's result: the call is over
    // but for its end's reason.
    if (err == ECONNRESET && self->m_established && self->m_transfer->pending()) {
        self->stopActivity();
        self->m_transfer->awaitResult(reason);
        return;
    }
    // libre has finished the session already; it must not be freed inside its own callback.
    self->finish(reason, status);
}

void LibreCall::watchConnection(const struct sip_msg* msg)
{
    if (m_over || m_connectionWatch.active() ||
        !m_connectionWatch.start(m_agent->stack().sip(), msg, &LibreCall::onConnectionLost, this))
        return;
    // A refresh is done once something of the dialog came over a live connection again.
    m_refreshStep = 0;
    tmr_cancel(&m_timers->refresh);
}

void LibreCall::onConnectionLost(int err, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    self->m_connectionWatch.forget(); // libre freed it
    if (self->m_over || !self->m_established)
        return;
    coreLog(CoreLogLevel::Info, QStringLiteral("call %1: the connection to the server closed (%2)")
                                    .arg(self->m_callId, errnoText(err)));
    self->startRefresh();
}

void LibreCall::connectionDropped()
{
    m_connectionWatch.drop();
    if (!m_over && m_established)
        startRefresh();
}

void LibreCall::startRefresh()
{
    // The edge reaches us over the connection our Contact was seen on: without a new one, the
    // far end's BYE or re-INVITE would not arrive. The sound goes directly and may be fine.
    m_refreshStep = kRefreshFirstMs;
    // Not from inside libre's teardown of the connection.
    tmr_start(&m_timers->refresh, 0, &LibreCall::onRefreshTimer, this);
}

void LibreCall::onRefreshTimer(void* arg)
{
    static_cast<LibreCall*>(arg)->refreshTarget();
}

void LibreCall::refreshTarget()
{
    if (m_over || !m_sess || m_refreshStep == 0 || m_connectionWatch.active())
        return;
    if (const std::uint64_t wait = m_agent->stack().pace()) {
        tmr_start(&m_timers->refresh, wait, &LibreCall::onRefreshTimer, this);
        return;
    }
    // First an OPTIONS in the dialog, whose failure costs nothing: a re-INVITE sent into a
    // connection that dies under it would go unanswered, and libre ends the session when a
    // re-INVITE times out. An unanswered probe is given up at the next turn.
    m_probe = static_cast<struct sip_request*>(mem_deref(m_probe));
    const int err = sip_drequestf(&m_probe, m_agent->stack().sip(), true, "OPTIONS",
                                  sipsess_dialog(m_sess), 0, nullptr, nullptr,
                                  &LibreCall::onProbeResponse, this, "Content-Length: 0\r\n\r\n");
    if (err)
        coreLog(CoreLogLevel::Warn,
                QStringLiteral("call %1: probe not sent: %2").arg(m_callId, errnoText(err)));
    tmr_start(&m_timers->refresh, m_refreshStep, &LibreCall::onRefreshTimer, this);
    m_refreshStep = std::min(m_refreshStep * 2, kRefreshMaxMs);
}

void LibreCall::onProbeResponse(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    SipStack::noDelay(msg);
    if (self->m_over || err || !msg || msg->scode < 200)
        return; // the refresh timer tries again
    if (msg->scode == 481) {
        // The far end no longer knows the call: it ended while we could not be reached.
        self->endWithBye(QString::fromLatin1(kConnectionLost));
        return;
    }
    if (const auto wait = retryAfter(msg); wait && msg->scode >= 500) {
        // Busy, and it says till when: the next probe, not a re-INVITE, goes then; but never
        // sooner than the back-off's next one (a Retry-After of 0 is no reason to probe
        // without pause), nor later than its longest wait.
        const std::uint64_t asked = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(wait->count()) * 1000, kRefreshMaxMs);
        if (asked > tmr_get_expire(&self->m_timers->refresh))
            tmr_start(&self->m_timers->refresh, asked, &LibreCall::onRefreshTimer, self);
        return;
    }
    // The way through the edge is open again (whatever the far end thinks of OPTIONS): a
    // re-INVITE with the same description lets the edge see us on this connection and tells
    // the far end the new way to us; its answer ends the refresh (watchConnection).
    struct mbuf* desc = nullptr;
    int sent = self->m_media->encode(&desc, true);
    if (!sent)
        sent = sipsess_modify(self->m_sess, desc);
    mem_deref(desc);
    if (sent)
        coreLog(
            CoreLogLevel::Warn,
            QStringLiteral("call %1: refresh not sent: %2").arg(self->m_callId, errnoText(sent)));
}

void LibreCall::endWithBye(const QString& reason)
{
    finish(reason); // freeing the session sends the BYE
}

void LibreCall::finish(const QString& reason, int status)
{
    if (m_over)
        return;
    stopActivity();
    emitState(CallState::ended(reason, status));
    scheduleRelease();
}

void LibreCall::endAfterTransfer(const QString& reason)
{
    emitState(CallState::ended(reason));
    scheduleRelease();
}

void LibreCall::emitState(const CallState& state)
{
    m_agent->emitCallState(m_callId, state);
}

void LibreCall::mediaSilent(std::uint64_t ms)
{
    coreLog(CoreLogLevel::Warn,
            QStringLiteral("call %1: no audio from the far end for %2 ms").arg(m_callId).arg(ms));
    endWithBye(QString::fromLatin1(kConnectionLost));
}

void LibreCall::stopActivity()
{
    m_over = true;
    m_timers->cancel();
    m_transfer->stop();
    m_media->stop();
}

void LibreCall::scheduleRelease()
{
    tmr_start(&m_timers->release, 0, &LibreCall::onReleaseTimer, this);
}

void LibreCall::onReleaseTimer(void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    self->release();
    self->m_agent->removeCall(self); // may destroy self: nothing after this
}

void LibreCall::terminate()
{
    if (m_over)
        return;
    m_over = true;
    if (m_incoming && !m_answered && m_sess)
        sipsess_reject(m_sess, 486, "Busy Here", nullptr);
    m_transfer->stop();
    m_timers->cancel();
    release();
}

void LibreCall::release()
{
    m_over = true;
    m_timers->cancel();
    tmr_cancel(&m_timers->release);
    m_connectionWatch.drop();
    m_probe = static_cast<struct sip_request*>(mem_deref(m_probe));
    m_transfer->release();
    m_sess = static_cast<struct sipsess*>(mem_deref(m_sess));
    m_media->release();
}

// ---- hold ----

void LibreCall::holdSettled(bool accepted)
{
    tmr_cancel(&m_timers->hold);
    m_holdPending = false;
    if (accepted) {
        m_localHold = m_holdTarget;
    } else {
        coreLog(CoreLogLevel::Warn, QStringLiteral("call %1: the far end did not accept the %2")
                                        .arg(m_callId, m_holdTarget ? "hold" : "resume"));
        m_media->setHeld(m_localHold);
    }
    m_media->watch(connected());
    // The state as it is now; after a refusal that is the unchanged one again.
    emitState(m_localHold ? CallState::held() : CallState::connected());
}

void LibreCall::onHoldTimer(void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    if (!self->m_over && self->m_holdPending)
        self->holdSettled(false);
}

} // namespace kq::core
