#include "telephony/NotificationHandler.h"

namespace kq {

const QString NotificationHandler::category = QStringLiteral("incoming-call");

namespace {

QString keyOf(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

NotificationHandler::NotificationHandler(std::unique_ptr<DesktopNotifications> center,
                                         QObject* parent)
    : QObject(parent),
      m_center(center ? std::move(center) : std::make_unique<DesktopNotifications>())
{
    connect(m_center.get(), &DesktopNotifications::actionInvoked, this,
            [this](const QString& key, const QString& action) {
                handle(action, QUuid::fromString(key));
            });
}

NotificationHandler::~NotificationHandler() = default;

QString NotificationHandler::title(const Phone::ActiveCall& call)
{
    return call.remoteName ? *call.remoteName : call.remote;
}

QString NotificationHandler::body(const Phone::ActiveCall& call)
{
    if (call.remoteName)
        return tr("Incoming call from ") + call.remote;
    return tr("Incoming call");
}

void NotificationHandler::post(const Phone::ActiveCall& call)
{
    DesktopNotification n;
    // Both texts come from the far end; DesktopNotifications escapes the body where the server
    // reads markup, and the title is plain text by definition.
    n.title = title(call);
    n.body = body(call);
    // "default" is the click on the body; most servers report that click only when it is offered.
    n.actions = {{QStringLiteral("default"), tr("Show call")},
                 {QStringLiteral("answer"), tr("Answer")},
                 {QStringLiteral("decline"), tr("Decline")}};
    n.category = QStringLiteral("call.incoming");
    n.urgency = DesktopNotification::Urgency::Critical;
    n.resident = true;
    n.expireTimeout = 0; // it must not vanish while the phone still rings
    m_center->post(keyOf(call.uuid), n);
}

void NotificationHandler::postEnded(const Phone::ActiveCall& call, const QString& reason)
{
    DesktopNotification n;
    n.title = title(call);
    n.body = reason;
    n.category = QStringLiteral("call.ended");
    m_center->post(keyOf(call.uuid), n);
}

void NotificationHandler::removeAll()
{
    m_center->closeAll();
}

void NotificationHandler::handle(const QString& action, const QUuid& call)
{
    const bool answer = action == QLatin1String("answer");
    const bool decline = action == QLatin1String("decline");
    if (!answer && !decline) {
        emit activated();
        return;
    }
    if (!phone)
        return;
    const auto& active = phone->activeCall();
    if (!active || active->uuid != call || active->status != Phone::ActiveCall::Status::Incoming)
        return;
    if (answer)
        phone->primaryAction();
    else
        phone->hangUp(call);
}

} // namespace kq
