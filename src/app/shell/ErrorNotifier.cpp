/*
 * Posts the phone's and the session's error texts as desktop notifications while no main window is
 * on screen. All reports use the one key notificationKey.
 */
#include "ErrorNotifier.h"

#include "platform/DesktopNotifications.h"
#include "session/Session.h"
#include "telephony/Phone.h"

#include <QGuiApplication>
#include <QWindow>

namespace kq {

ErrorNotifier::ErrorNotifier(Phone& phone, Session& session, DesktopNotifications& notifications,
                             QObject* parent)
    : QObject(parent), m_notifications(notifications)
{
    connect(&phone, &Phone::lastErrorChanged, this,
            [this, &phone] { report(phone.lastError().value_or(QString())); });
    connect(&session, &Session::errorChanged, this,
            [this, &session] { report(session.errorText()); });
}

bool ErrorNotifier::mainWindowShown()
{
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWindow* window) {
        // A minimized main window counts as not shown, so its errors are still posted.
        return window->objectName() == QStringLiteral("main") && window->isVisible() &&
               window->visibility() != QWindow::Minimized;
    });
}

void ErrorNotifier::report(const QString& text)
{
    // An empty text means the error was cleared, so there is nothing to post.
    if (text.isEmpty() || mainWindowShown())
        return;
    DesktopNotification notification;
    notification.title = QStringLiteral("palvox KQ");
    notification.body = text;
    notification.category = QStringLiteral("im.error");
    m_notifications.post(notificationKey, notification);
}

} // namespace kq
