#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class QDBusPendingCallWatcher;

namespace kq {

// One notification as the desktop's notification server shows it.
struct DesktopNotification {
    enum class Urgency : uchar { Low = 0, Normal = 1, Critical = 2 };

    QString title; // plain text
    QString body;  // plain text; escaped before sending when the server reads markup
    QList<QPair<QString, QString>> actions; // key, button label
    QString category;                       // e.g. "call.incoming"
    Urgency urgency = Urgency::Normal;
    bool resident = false;  // stays after an action is invoked, until we close it
    int expireTimeout = -1; // ms; -1 the server's choice, 0 never
};

// Client of org.freedesktop.Notifications on the session bus. Notifications are known by keys
// of our own; the server's ids stay inside. Every call is asynchronous with a short timeout, so
// a slow or absent server never blocks the caller. Main thread.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 2000;

    explicit DesktopNotifications(QObject* parent = nullptr);
    explicit DesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    // Shows `n` under `key`; posting the same key again replaces the notification.
    void post(const QString& key, const DesktopNotification& n);
    // Removes it, also when its post is still on its way.
    void close(const QString& key);
    void closeAll();

    // The server's capabilities once it told them (asked on the first post).
    std::optional<QStringList> capabilities() const { return m_capabilities; }

    // "&", "<", ">" and quotes as entities, for servers that read bodies as markup.
    static QString escapeMarkup(const QString& text);

signals:
    // The user chose `action` ("default" for a click on the notification itself).
    void actionInvoked(const QString& key, const QString& action);
    // The server showed it (the first post of a key, or a replacement).
    void posted(const QString& key);
    // The server removed the notification (expired, dismissed, or closed by us).
    void closed(const QString& key);
    // A post failed: no server, a timeout or an error answer.
    void postFailed(const QString& key, const QString& error);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Entry {
        uint id = 0;          // the server's, once it answered
        bool sending = false; // Notify is on its way
        bool closeWanted = false;
        std::optional<DesktopNotification> queued; // waiting for the capabilities
    };

    void listen();
    void askCapabilities();
    void send(const QString& key, const DesktopNotification& n);
    void sendClose(uint id);
    std::optional<QString> keyFor(uint id) const;

    QDBusConnection m_bus;
    std::optional<QStringList> m_capabilities;
    bool m_askingCapabilities = false;
    bool m_listening = false;
    QHash<QString, Entry> m_entries;
};

} // namespace kq
