/*
 * Posts, replaces and closes desktop notifications over D-Bus, tracking each by a caller-chosen
 * key. Each key has an Entry holding the server's id, whether a Notify is in flight, a newer
 * notification waiting to go out and a pending close. The first post starts listening for the
 * server's signals and asks for its capabilities; posts wait in their entry until those arrive,
 * and a post made while an earlier one for the same key is in flight waits for that reply so it
 * can carry the id to replace. Server ids are mapped back to keys before any signal is emitted.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace kq {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage method(const QString& name)
{
    return QDBusMessage::createMethodCall(service, path, interface, name);
}

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), parent)
{}

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{}

DesktopNotifications::~DesktopNotifications() = default;

QString DesktopNotifications::escapeMarkup(const QString& text)
{
    return text.toHtmlEscaped();
}

// The server's signals are listened to from the first post on: until then none can be about
// ours. Listening waits for the bus to name the server's owner, which a start-up that posts
// nothing need not wait for.
void DesktopNotifications::listen()
{
    // exchange returns the old flag, so the signal connections are made only on the first call.
    if (std::exchange(m_listening, true))
        return;
    // The signals go to every client of the server; ids we did not get back are ignored.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifications::post(const QString& key, const DesktopNotification& n)
{
    listen();
    // operator[] creates a new key's entry with id 0, which Notify takes as a new notification
    // rather than a replacement.
    Entry& e = m_entries[key];
    // A new post cancels a close asked for while an earlier Notify was still on its way.
    e.closeWanted = false;
    // Only the newest waiting notification is kept: a second post before sending overwrites the
    // first in queued.
    if (!m_capabilities || e.sending) {
        // Sent once the capabilities, or the id to replace, are known.
        e.queued = n;
        if (!m_capabilities)
            askCapabilities();
        return;
    }
    send(key, n);
}

void DesktopNotifications::askCapabilities()
{
    // One GetCapabilities call at a time; posts made meanwhile only queue and are sent by its
    // reply.
    if (m_askingCapabilities)
        return;
    m_askingCapabilities = true;
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(method(QStringLiteral("GetCapabilities")), callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_askingCapabilities = false;
        const QDBusPendingReply<QStringList> reply = *w;
        // Without an answer, assume the plainest server: no markup, so nothing is escaped.
        m_capabilities = reply.isError() ? QStringList() : reply.value();
        const auto keys = m_entries.keys();
        for (const QString& key : keys) {
            auto it = m_entries.find(key);
            // Entries still sending are skipped here; their own Notify reply sends what is queued,
            // now that capabilities are set.
            if (it == m_entries.end() || !it->queued || it->sending)
                continue;
            const DesktopNotification n = *it->queued;
            it->queued.reset();
            send(key, n);
        }
    });
}

void DesktopNotifications::send(const QString& key, const DesktopNotification& n)
{
    Entry& e = m_entries[key];
    // Bodies are escaped only when the server listed "body-markup"; otherwise the plain text goes
    // out unchanged.
    const bool markup = m_capabilities && m_capabilities->contains(QLatin1String("body-markup"));
    QStringList actions;
    // Notify takes actions as one flat list alternating key and label, so ("answer", "Answer")
    // becomes two strings.
    for (const auto& [actionKey, label] : n.actions)
        actions << actionKey << label;
    QVariantMap hints;
    // The urgency hint goes as a byte, as the notification specification types it: Low 0, Normal
    // 1, Critical 2.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(n.urgency)));
    if (!n.category.isEmpty())
        hints.insert(QStringLiteral("category"), n.category);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("net.palvox.kq"));
    if (n.resident)
        hints.insert(QStringLiteral("resident"), true);

    // Arguments in Notify's order: application name, id to replace (0 for a first post), icon,
    // summary, body, actions, hints, timeout.
    QDBusMessage call = method(QStringLiteral("Notify"));
    // The app's icon by its name in the icon theme (installed with the desktop file).
    call << QStringLiteral("palvox KQ") << uint(e.id) << QStringLiteral("net.palvox.kq") << n.title
         << (markup ? escapeMarkup(n.body) : n.body) << actions << hints << n.expireTimeout;
    // Marked before the call so posts for this key made until the reply arrive are queued, not
    // sent alongside.
    e.sending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                auto it = m_entries.find(key);
                // On an error an entry that never got an id and has nothing to send is dropped, so
                // a later post starts fresh; one with an id keeps it, so the next post still
                // replaces the shown notification.
                if (reply.isError()) {
                    // A newer post still goes out; the failed one is not retried.
                    if (it != m_entries.end()) {
                        it->sending = false;
                        if (it->queued && !it->closeWanted) {
                            const DesktopNotification next = *it->queued;
                            it->queued.reset();
                            send(key, next);
                        } else if (it->id == 0) {
                            m_entries.erase(it);
                        }
                    }
                    emit postFailed(key, reply.error().message());
                    return;
                }
                if (it == m_entries.end()) { // closed meanwhile and forgotten
                    sendClose(reply.value());
                    return;
                }
                it->sending = false;
                it->id = reply.value();
                emit posted(key);
                // A close asked for during the call is done now that the id to close is known.
                if (it->closeWanted) {
                    sendClose(it->id);
                    m_entries.erase(it);
                } else if (it->queued && m_capabilities) {
                    const DesktopNotification next = *it->queued;
                    it->queued.reset();
                    send(key, next);
                }
            });
}

void DesktopNotifications::close(const QString& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    // While Notify is on its way there is no id to close yet, so the close waits for the reply and
    // anything queued is dropped.
    if (it->sending) {
        it->queued.reset();
        it->closeWanted = true; // the answer to Notify closes it
        return;
    }
    // An entry with id 0 was never shown, so there is nothing to close on the server.
    if (it->id != 0)
        sendClose(it->id);
    m_entries.erase(it);
}

void DesktopNotifications::closeAll()
{
    // The keys are copied first because close erases entries during the loop.
    const auto keys = m_entries.keys();
    for (const QString& key : keys)
        close(key);
}

void DesktopNotifications::sendClose(uint id)
{
    QDBusMessage call = method(QStringLiteral("CloseNotification"));
    call << id;
    // The reply is not looked at; the watcher only deletes itself when the call ends.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            &QDBusPendingCallWatcher::deleteLater);
}

std::optional<QString> DesktopNotifications::keyFor(uint id) const
{
    // Id 0 belongs to entries the server never answered, so it must not match any of them.
    if (id == 0)
        return std::nullopt;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->id == id)
            return it.key();
    return std::nullopt;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& action)
{
    if (const auto key = keyFor(id))
        emit actionInvoked(*key, action);
}

void DesktopNotifications::onNotificationClosed(uint id, uint /*reason*/)
{
    const auto key = keyFor(id);
    if (!key)
        return;
    // Removing the entry means a later post of the same key starts a new notification with id 0.
    m_entries.remove(*key);
    emit closed(*key);
}

} // namespace kq
