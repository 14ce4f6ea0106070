#include "core/UserAgent.h"

#include "core/Libre.h"
#include "core/LibreCall.h"

#include <QByteArrayList>

#include <mutex>

// Requests outside the calls' dialogs, and the calls that come in: what the agent answers
// itself, what goes to a call and what is refused. Every request passes onRequest first.

namespace kq::core {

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
} // namespace kq::core
