#include "core/LibreCall.h"
#include "core/LibreCallMedia.h"

#include "core/CoreError.h"
#include "core/Libre.h"
#include "core/SipText.h"
#include "core/UserAgent.h"

#include <QList>

// A call's transfer: the REFER, its answer, the NOTIFYs that tell how it went, and the limits
// on waiting for them.

namespace kq::core {

namespace {

// The Contact of a REFER: it starts a subscription, whose NOTIFYs come there.
int referContact(enum sip_transp tp, const struct sa* src, const struct sa*, struct mbuf* mb,
                 void* arg)
{
    struct sip_contact contact;
    sip_contact_set(&contact, static_cast<LibreCall*>(arg)->agent().user().constData(), src, tp);
    return mbuf_printf(mb, "%H", sip_contact_print, &contact);
}

} // namespace

void LibreCall::transfer(const QString& to)
{
    if (m_over || !m_agent->loop().running())
        throw CoreError::message(QStringLiteral("The call has ended"));
    if (!m_established)
        throw CoreError::message(QStringLiteral("Only a connected call can be transferred"));
    if (m_transferPending)
        throw CoreError::message(QStringLiteral("A transfer is already under way"));
    const QByteArray uri = SipText::targetUri(to, m_agent->domain()); // throws
    runOnLoop([this, uri] {
        if (m_transferPending) {
            operationFailed(QStringLiteral("A transfer is already under way"));
            return;
        }
        m_referTarget = uri;
        const int err = sendRefer();
        if (err) {
            m_agent->emitCallState(
                m_callId,
                CallState::transferFailed(
                    QStringLiteral("The transfer could not start: %1").arg(media::errorText(err))));
            return;
        }
        m_transferPending = true;
        startTransferLimit();
        m_agent->emitCallState(m_callId, CallState::transferring());
    });
}

// The REFER is sent as a plain request of the dialog rather than through libre's subscriber,
// which refreshes the implied subscription on its own timer and ends it with a SUBSCRIBE even
// after the dialog is gone. The subscription lives only as long as the call: its NOTIFYs are
// taken while the call lasts, and nothing is sent for it afterwards.
int LibreCall::sendRefer()
{
    int err = 0;
    if (!m_referAuth)
        err = sip_auth_alloc(&m_referAuth, &UserAgent::authenticate, m_agent.get(), false);
    struct sip_dialog* dialog = sipsess_dialog(m_sess);
    m_referCseq = sip_dialog_lseq(dialog);
    if (!err)
        err = sip_drequestf(&m_referRequest, m_agent->stack().sip(), true, "REFER", dialog, 0,
                            m_referAuth, &referContact, &LibreCall::onReferResponse, this,
                            "Refer-To: <%s>\r\nReferred-By: <%s>\r\nContent-Length: 0\r\n\r\n",
                            m_referTarget.constData(), m_agent->localUri().constData());
    m_referSent = m_referSent || !err;
    return err;
}

void LibreCall::onReferResponse(int err, const struct sip_msg* msg, void* arg)
{
    auto* self = static_cast<LibreCall*>(arg);
    SipStack::noDelay(msg);
    if (!err && msg && msg->scode < 200)
        return;
    if (self->m_over || !self->m_transferPending)
        return;
    if (!err && (msg->scode == 401 || msg->scode == 407) &&
        sip_auth_authenticate(self->m_referAuth, msg) == 0 && self->sendRefer() == 0)
        return;
    if (err) {
        self->m_transferPending = false;
        self->failTransfer(media::errorText(err));
    } else if (msg->scode >= 300) {
        self->m_transferPending = false;
        self->failTransfer(statusLine(msg));
    }
    // Accepted: the result comes in NOTIFYs.
}

void LibreCall::awaitTransferResult(const QString& reason)
{
    // The call is over but for its end's reason: without a result within the grace, the far
    // end hung up (a transferee that accepted the REFER and hung up without any NOTIFY has not
    // said the transfer worked; RFC 3515 has it report the result, so no report is no success).
    stopActivity();
    m_awaitingResult = true;
    m_endReason = reason;
    tmr_start(&m_media->transferTimer,
              static_cast<uint64_t>(m_agent->timing().transferGrace.count()),
              &LibreCall::onTransferTimer, this);
}

void LibreCall::endAfterTransfer(const QString& reason)
{
    tmr_cancel(&m_media->transferTimer);
    m_awaitingResult = false;
    m_transferPending = false;
    m_agent->emitCallState(m_callId, CallState::ended(reason));
    scheduleRelease();
}

void LibreCall::referNotified(const struct sip_msg* msg)
{
    struct sip* sip = m_agent->stack().sip();
    if (m_over && !m_awaitingResult) {
        sip_treply(nullptr, sip, msg, 481, "Subscription Does Not Exist");
        return;
    }
    sip_treply(nullptr, sip, msg, 200, "OK");
    if (!m_transferPending)
        return;
    // A NOTIFY of an earlier REFER of this call (one that timed out) names that one's CSeq.
    const struct sip_hdr* event = sip_msg_hdr(msg, SIP_HDR_EVENT);
    if (event) {
        const QByteArray text = plBytes(event->val);
        const qsizetype id = text.indexOf(";id=");
        if (id >= 0 && text.mid(id + 4).trimmed().toUInt() != m_referCseq)
            return;
    }
    // The body is a sipfrag: "SIP/2.0 200 OK".
    const QByteArray body(reinterpret_cast<const char*>(mbuf_buf(msg->mb)),
                          static_cast<qsizetype>(mbuf_get_left(msg->mb)));
    const QByteArray line = body.left(body.indexOf('\n')).trimmed();
    const QList<QByteArray> parts = line.split(' ');
    const int code = parts.size() >= 2 && parts[0].startsWith("SIP/") ? parts[1].toInt() : 0;
    if (code >= 200 && m_awaitingResult) {
        endAfterTransfer(code < 300 ? QString::fromLatin1(kTransferred) : m_endReason);
        return;
    }
    if (code >= 200) {
        m_transferPending = false;
        if (code < 300)
            finish(QString::fromLatin1(kTransferred));
        else
            failTransfer(QString::fromUtf8(line.mid(line.indexOf(' ') + 1)));
        return;
    }
    const struct sip_hdr* state = sip_msg_hdr(msg, SIP_HDR_SUBSCRIPTION_STATE);
    if (state && plBytes(state->val).trimmed().toLower().startsWith("terminated") &&
        m_awaitingResult) {
        endAfterTransfer(m_endReason);
        return;
    }
    if (state && plBytes(state->val).trimmed().toLower().startsWith("terminated")) {
        m_transferPending = false;
        failTransfer(QStringLiteral("No result from the other side"));
    }
}

void LibreCall::startTransferLimit()
{
    tmr_start(&m_media->transferTimer,
              static_cast<uint64_t>(m_agent->timing().transferLimit.count()),
              &LibreCall::onTransferTimer, this);
}

void LibreCall::onTransferTimer(void* arg)
{
    // The far end took the REFER but never told how it ended: the call is ours again, and a
    // new transfer may be tried.
    auto* self = static_cast<LibreCall*>(arg);
    if (self->m_awaitingResult) {
        self->endAfterTransfer(self->m_endReason);
        return;
    }
    if (self->m_over || !self->m_transferPending)
        return;
    self->m_transferPending = false;
    self->failTransfer(QStringLiteral("No result from the other side"));
}

void LibreCall::failTransfer(const QString& reason)
{
    tmr_cancel(&m_media->transferTimer);
    // A REFER still unanswered is dropped without a word; a new transfer may start.
    m_referRequest = static_cast<struct sip_request*>(mem_deref(m_referRequest));
    m_agent->emitCallState(m_callId, CallState::transferFailed(reason));
}

} // namespace kq::core
