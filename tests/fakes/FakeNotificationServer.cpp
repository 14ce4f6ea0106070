/*
 * Stands in for the notification server on a session-bus connection of its own, exporting its
 * slots and signals under the well-known name. Notify records each call and assigns ids.
 * CloseNotification and dismiss mark records closed and emit NotificationClosed, and invoke emits
 * ActionInvoked as if the user clicked. holdReplies defers Notify's answers: held calls keep their
 * messages and are answered in arrival order on release.
 */
#include "fakes/FakeNotificationServer.h"

#include <QAtomicInt>

namespace kq {

namespace {
// Numbers each instance's connection name, so several servers in one process never share a
// connection.
QAtomicInt connections;
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

FakeNotificationServer::FakeNotificationServer(QStringList capabilities, QObject* parent)
    : QObject(parent),
      m_bus(QDBusConnection::connectToBus(
          QDBusConnection::SessionBus,
          QStringLiteral("kq-fake-notifications-%1").arg(connections.fetchAndAddRelaxed(1)))),
      m_connectionName(m_bus.name()), m_capabilities(std::move(capabilities))
{
    // Each step runs only if the one before succeeded, so a missing bus, a taken path or an owned
    // name all leave m_registered false.
    m_registered =
        m_bus.isConnected() &&
        m_bus.registerObject(objectPath, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        m_bus.registerService(serviceName);
}

FakeNotificationServer::~FakeNotificationServer()
{
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QList<FakeNotificationServer::Notification> FakeNotificationServer::open() const
{
    QList<Notification> out;
    for (const auto& n : m_notifications)
        if (!n.closed)
            out << n;
    return out;
}

void FakeNotificationServer::invoke(uint id, const QString& action)
{
    // Emitted for any id, known or not, and the record stays open.
    emit ActionInvoked(id, action);
}

void FakeNotificationServer::dismiss(uint id)
{
    // Marks every record with this id, replaced ones included; reason 2 is emitted even for an
    // unknown or already closed id.
    for (auto& n : m_notifications)
        if (n.id == id)
            n.closed = true;
    emit NotificationClosed(id, 2);
}

void FakeNotificationServer::holdReplies(bool hold)
{
    m_hold = hold;
    if (hold)
        return;
    // The list is taken out and emptied before sending. Each reply carries the id chosen when
    // Notify ran, not the 0 it returned.
    const auto held = std::exchange(m_heldReplies, {});
    for (const auto& [message, id] : held)
        m_bus.send(message.createReply(id));
}

QStringList FakeNotificationServer::GetCapabilities()
{
    return m_capabilities;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int expireTimeout)
{
    Notification n;
    // A nonzero replacesId is reused as the id and a new record is appended, so one id can appear
    // several times. Zero takes the counter: 1, then 2, and so on.
    n.id = replacesId != 0 ? replacesId : m_nextId++;
    n.appName = appName;
    n.appIcon = appIcon;
    n.replacesId = replacesId;
    n.summary = summary;
    n.body = body;
    n.actions = actions;
    n.hints = hints;
    n.expireTimeout = expireTimeout;
    m_notifications << n;
    emit notified(n.id);
    if (m_hold) {
        // With a delayed reply the 0 returned below is never sent; the stored message is answered
        // by holdReplies(false).
        setDelayedReply(true);
        m_heldReplies.append({message(), n.id});
        return 0;
    }
    return n.id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    // Counted for every call, unknown ids included.
    ++m_closeCalls;
    bool known = false;
    for (auto& n : m_notifications) {
        // Only an open record counts, so closing the same id twice emits NotificationClosed
        // (reason 3) once, while closeRequested fires each time.
        if (n.id == id && !n.closed) {
            n.closed = true;
            known = true;
        }
    }
    emit closeRequested(id);
    if (known)
        emit NotificationClosed(id, 3);
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion)
{
    // The reference parameters become the extra return values of the D-Bus call, after the
    // returned name.
    vendor = QStringLiteral("palvox tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

} // namespace kq
