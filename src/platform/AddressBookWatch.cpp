/*
 * Wraps a D-Bus service watcher on the given bus that emits returned() whenever one of the watched
 * names is registered; names going away are not watched.
 */
#include "platform/AddressBookWatch.h"

namespace kq {

const QStringList AddressBookWatch::serviceNames = {
    QStringLiteral("org.gnome.evolution.dataserver.Sources5"),
    QStringLiteral("org.gnome.evolution.dataserver.AddressBook10"),
};

AddressBookWatch::AddressBookWatch(const QDBusConnection& bus, const QStringList& services,
                                   QObject* parent)
    : QObject(parent)
{
    m_watcher.setConnection(bus);
    m_watcher.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    m_watcher.setWatchedServices(services);
    // Both names feed the one signal, so a restart that registers both emits returned() twice.
    connect(&m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &AddressBookWatch::returned);
}

} // namespace kq
