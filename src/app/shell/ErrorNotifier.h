#pragma once

#include <QObject>
#include <QString>

namespace kq {

class DesktopNotifications;
class Phone;
class Session;

// Failures must not go unseen while the main window (which shows them) is closed: a new error
// of the phone or the session (a dial, do-not-disturb, transfer, merge, conference or recording
// refused) is then also posted as a desktop notification. Main thread.
class ErrorNotifier : public QObject {
    Q_OBJECT

public:
    static inline const QString notificationKey = QStringLiteral("error");

    ErrorNotifier(Phone& phone, Session& session, DesktopNotifications& notifications,
                  QObject* parent = nullptr);

    // Whether a visible window named "main" shows the app's errors.
    static bool mainWindowShown();

private:
    void report(const QString& text);

    DesktopNotifications& m_notifications;
};

} // namespace kq
