#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace kq {

// A notification server on the session bus (org.freedesktop.Notifications) that records what
// clients ask and can play the user: invoke an action, dismiss. It uses a connection of its own,
// so calls from a client in the same process really cross the bus. Start it before anything
// asks for the name, or the bus may start a real server.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        uint id = 0;
        QString appName;
        QString appIcon;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions; // key, label, key, label ...
        QVariantMap hints;
        int expireTimeout = -1;
        bool closed = false; // by CloseNotification
    };

    explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("actions"),
                                                                QStringLiteral("body"),
                                                                QStringLiteral("body-markup")},
                                    QObject* parent = nullptr);
    ~FakeNotificationServer() override;

    // False when the name could not be taken (another server owns it).
    bool isRegistered() const { return m_registered; }

    QList<Notification> notifications() const { return m_notifications; }
    // Notifications shown and not closed.
    QList<Notification> open() const;
    int closeCalls() const { return m_closeCalls; }

    // The user clicks a button (or "default" for the body) / closes the notification.
    void invoke(uint id, const QString& action);
    void dismiss(uint id);
    // While held, Notify answers only when released: a slow server.
    void holdReplies(bool hold);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
    // For tests that wait for a call to arrive.
    void notified(uint id);
    void closeRequested(uint id);

private:
    QDBusConnection m_bus;
    QString m_connectionName;
    QStringList m_capabilities;
    bool m_registered = false;
    bool m_hold = false;
    QList<QPair<QDBusMessage, uint>> m_heldReplies;
    QList<Notification> m_notifications;
    uint m_nextId = 1;
    int m_closeCalls = 0;
};

} // namespace kq
