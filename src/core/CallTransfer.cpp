#include "core/CallTransfer.h"

#include "core/CallState.h"
#include "core/Libre.h"
#include "core/LibreCall.h"
#include "core/SipStack.h"
#include "core/SipUdpGuard.h"
#include "core/UserAgent.h"

#include <QList>

namespace kq::core {

namespace {

// The Contact of a REFER: it starts a subscription, whose NOTIFYs come there.
int referContact(enum sip_transp tp, const struct sa* src, const struct sa*, struct mbuf* mb,
                 void* arg)
{
    struct sip_contact contact;
    sip_contact_set(&contact, static_cast<CallTransfer*>(arg)->contactUser().constData(), src, tp);
    return mbuf_printf(mb, "%H", sip_contact_print, &contact);
}

} // namespace

const QByteArray& CallTransfer::contactUser() const
{
    return m_call.agent().user();
}

CallTransfer::CallTransfer(LibreCall& call) : m_call(call), m_timer(std::make_unique<struct tmr>())
{
    tmr_init(m_timer.get());
}

// Every libre object was freed on the loop by release().
CallTransfer::~CallTransfer() = default;

void CallTransfer::start(const QByteArray& target)
{
    m_target = target;
    const int err = sendRefer();
    if (err) {
        m_call.emitState(CallState::transferFailed(
            QStringLiteral("The transfer could not start: %1").arg(errnoText(err))));
        return;
    }
    m_pending = true;
    startLimit();
    m_call.emitState(CallState::transferring());
}

// The REFER is sent as a plain request of the dialog rather than through libre's subscriber,
// which refreshes the implied subscription on its own timer and ends it with a SUBSCRIBE even
// after the dialog is gone. The subscription lives only as long as the call: its NOTIFYs are
// taken while the call lasts, and nothing is sent for it afterwards.
int CallTransfer::sendRefer()
{
    UserAgent& agent = m_call.agent();
    int err = 0;
    if (!m_auth)
        err = sip_auth_alloc(&m_auth, &UserAgent::authenticate, &agent, false);
    struct sip_dialog* dialog = sipsess_dialog(m_call.session());
    m_cseq = sip_dialog_lseq(dialog);
    if (!err)
        err = sip_drequestf(&m_request, agent.stack().sip(), true, "REFER", dialog, 0, m_auth,
                            &referContact, &CallTransfer::onReferResponse, this,
                            "Refer-To: <%s>\r\nReferred-By: <%s>\r\nContent-Length: 0\r\n\r\n",
                            m_target.constData(), agent.localUri().constData());
    m_sent = m_sent || !err;
    return err;
}

void CallTransfer::onReferResponse(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<CallTransfer*>(arg);
    SipStack::noDelay(msg);
    if (!err && msg && msg->scode < 200)
        return;
    if (self->m_call.isOver() || !self->m_pending)
        return;
    if (!err && (msg->scode == 401 || msg->scode == 407) &&
        sip_auth_authenticate(self->m_auth, msg) == 0 && self->sendRefer() == 0)
        return;
    if (err) {
        self->m_pending = false;
        self->fail(errnoText(err));
    } else if (msg->scode >= 300) {
        self->m_pending = false;
        self->fail(
            QStringLiteral("%1 %2").arg(msg->scode).arg(QString::fromUtf8(plBytes(msg->reason))));
    }
    // Accepted: the result comes in NOTIFYs.
}

bool CallTransfer::awaitResult(const QString& reason)
{
    if (!m_pending)
        return false;
    // Without a result within the grace, the far end hung up (a transferee that accepted the
    // REFER and hung up without any NOTIFY has not said the transfer worked; RFC 3515 has it
    // report the result, so no report is no success).
    m_awaitingResult = true;
    m_endReason = reason;
    tmr_start(m_timer.get(), static_cast<uint64_t>(m_call.agent().timing().transferGrace.count()),
              &CallTransfer::onTimer, this);
    return true;
}

void CallTransfer::endCall(const QString& reason)
{
    tmr_cancel(m_timer.get());
    m_awaitingResult = false;
    m_pending = false;
    m_call.endAfterTransfer(reason);
}

void CallTransfer::notified(const struct sip_msg* msg)
{
    struct sip* sip = m_call.agent().stack().sip();
    // No REFER of this call (m_cseq is set when one is made): nobody subscribed to anything.
    if (m_cseq == 0 || (m_call.isOver() && !m_awaitingResult)) {
        sip_treply(nullptr, sip, msg, 481, "Subscription Does Not Exist");
        return;
    }
    sip_treply(nullptr, sip, msg, 200, "OK");
    if (!m_pending)
        return;
    // A NOTIFY of an earlier REFER of this call (one that timed out) names that one's CSeq.
    const struct sip_hdr* event = sip_msg_hdr(msg, SIP_HDR_EVENT);
    if (event) {
        const QByteArray text = plBytes(event->val);
        const qsizetype id = text.indexOf(";id=");
        if (id >= 0 && text.mid(id + 4).trimmed().toUInt() != m_cseq)
            return;
    }
    // The body is a sipfrag: "SIP/2.0 200 OK".
    const QByteArray body(reinterpret_cast<const char*>(mbuf_buf(msg->mb)),
                          static_cast<qsizetype>(mbuf_get_left(msg->mb)));
    const QByteArray line = body.left(body.indexOf('\n')).trimmed();
    const QList<QByteArray> parts = line.split(' ');
    const int code = parts.size() >= 2 && parts[0].startsWith("SIP/") ? parts[1].toInt() : 0;
    if (code >= 200 && m_awaitingResult) {
        endCall(code < 300 ? QString::fromLatin1(LibreCall::kTransferred) : m_endReason);
        return;
    }
    if (code >= 200) {
        m_pending = false;
        if (code < 300)
            m_call.finish(QString::fromLatin1(LibreCall::kTransferred));
        else
            fail(QString::fromUtf8(line.mid(line.indexOf(' ') + 1)));
        return;
    }
    const struct sip_hdr* state = sip_msg_hdr(msg, SIP_HDR_SUBSCRIPTION_STATE);
    const bool terminated =
        state && plBytes(state->val).trimmed().toLower().startsWith("terminated");
    if (terminated && m_awaitingResult) {
        endCall(m_endReason);
        return;
    }
    if (terminated) {
        m_pending = false;
        fail(QStringLiteral("No result from the other side"));
    }
}

void CallTransfer::startLimit()
{
    tmr_start(m_timer.get(), static_cast<uint64_t>(m_call.agent().timing().transferLimit.count()),
              &CallTransfer::onTimer, this);
}

void CallTransfer::onTimer(void* arg)
{
    // The far end took the REFER but never told how it ended: the call is ours again, and a
    // new transfer may be tried.
    auto* self = static_cast<CallTransfer*>(arg);
    if (self->m_awaitingResult) {
        self->endCall(self->m_endReason);
        return;
    }
    if (self->m_call.isOver() || !self->m_pending)
        return;
    self->m_pending = false;
    self->fail(QStringLiteral("No result from the other side"));
}

void CallTransfer::fail(const QString& reason)
{
    tmr_cancel(m_timer.get());
    // A REFER still unanswered is dropped without a word; a new transfer may start.
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    m_call.emitState(CallState::transferFailed(reason));
}

void CallTransfer::stop()
{
    tmr_cancel(m_timer.get());
    // A REFER still unanswered ends with the dialog: over UDP it is not sent again, also when
    // the transfer was given up on before (its request dropped, libre's transaction not).
    if (std::exchange(m_sent, false))
        SipUdpGuard::dialogEnded(m_call.loopCallId().toUtf8());
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
}

void CallTransfer::release()
{
    tmr_cancel(m_timer.get());
    m_request = static_cast<struct sip_request*>(mem_deref(m_request));
    m_auth = static_cast<struct sip_auth*>(mem_deref(m_auth));
}

} // namespace kq::core
