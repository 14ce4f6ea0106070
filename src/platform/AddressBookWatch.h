#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>

namespace kq {

// Tells when the address-book service (Evolution Data Server's registry or its address-book
// factory) takes its name on the session bus: started late, or back after a crash or restart.
// Watching the names loads nothing of the address book itself.
class AddressBookWatch : public QObject {
    Q_OBJECT
public:
    static const QStringList serviceNames;

    explicit AddressBookWatch(const QDBusConnection& bus,
                              const QStringList& services = serviceNames,
                              QObject* parent = nullptr);

signals:
    void returned();

private:
    QDBusServiceWatcher m_watcher;
};

} // namespace kq
