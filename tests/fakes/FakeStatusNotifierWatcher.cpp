/*
 * Provides a tray watcher on the session bus in two parts. FakeStatusNotifierWatcher stays on the
 * creating thread and keeps the item list under a mutex. StatusNotifierWatcherService owns a
 * dedicated connection, answers D-Bus calls and properties, and runs on the watcher's QThread.
 * Registrations and bus departures go from the service into add and drop, which update the list
 * and emit. start builds the service and moves it to the thread; stop deletes it there and clears
 * the list.
 */
#include "FakeStatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QMutexLocker>

#include <utility>

namespace kq {

// The bus side, on the watcher's thread.
class StatusNotifierWatcherService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // The connection is opened here, on the thread that calls FakeStatusNotifierWatcher::start.
    explicit StatusNotifierWatcherService(FakeStatusNotifierWatcher& owner)
        : m_owner(owner), m_bus(QDBusConnection::connectToBus(
                              QDBusConnection::SessionBus, QStringLiteral("kq-fake-sni-watcher")))
    {}
    ~StatusNotifierWatcherService() override
    {
        // Runs on m_thread, where stop deletes the service.
        m_bus.unregisterService(FakeStatusNotifierWatcher::service);
        QDBusConnection::disconnectFromBus(QStringLiteral("kq-fake-sni-watcher"));
    }

    bool start()
    {
        if (!m_bus.isConnected())
            return false;
        // With no name given it watches nothing until RegisterStatusNotifierItem adds names. Being
        // a child, it moves to m_thread together with the service.
        m_gone = new QDBusServiceWatcher(QString(), m_bus,
                                         QDBusServiceWatcher::WatchForUnregistration, this);
        connect(m_gone, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& name) {
                    // When an item's owner leaves the bus, it stops being watched, drops from the
                    // list and is announced as unregistered over the bus.
                    m_gone->removeWatchedService(name);
                    m_owner.drop(name);
                    emit StatusNotifierItemUnregistered(name);
                });
        // Properties are exported as well, so callers can read RegisteredStatusNotifierItems; the
        // name is taken only once the object is in place.
        return m_bus.registerObject(FakeStatusNotifierWatcher::path, this,
                                    QDBusConnection::ExportAllSlots |
                                        QDBusConnection::ExportAllSignals |
                                        QDBusConnection::ExportAllProperties) &&
               m_bus.registerService(FakeStatusNotifierWatcher::service);
    }

    QStringList registeredItems() const { return m_owner.items(); }
    // Always reports a host and protocol version 0.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& item)
    {
        // An item names its bus name, or only its object path on the caller's name.
        const QString name = item.startsWith(u'/') ? message().service() : item;
        m_gone->addWatchedService(name);
        m_owner.add(name);
        emit StatusNotifierItemRegistered(name);
    }
    // Host registrations are accepted and ignored.
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    FakeStatusNotifierWatcher& m_owner;
    QDBusConnection m_bus;
    QDBusServiceWatcher* m_gone = nullptr;
};

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(QObject* parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("fake-sni-watcher"));
    // Started at once so start() has a running thread to move the service to.
    m_thread.start();
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher()
{
    // Must come before quit: the blocking delete needs m_thread's event loop running, and would
    // never be carried out after it stops.
    stop();
    m_thread.quit();
    m_thread.wait();
}

void FakeStatusNotifierWatcher::stop()
{
    // Runs the delete on m_thread and waits for it; calling stop from m_thread itself would
    // deadlock.
    if (m_service)
        QMetaObject::invokeMethod(
            m_service, [this] { delete std::exchange(m_service, nullptr); },
            Qt::BlockingQueuedConnection);
    QMutexLocker lock(&m_mutex);
    // Clears the list without emitting itemUnregistered.
    m_items.clear();
}

bool FakeStatusNotifierWatcher::start()
{
    // An already started watcher reports success without registering again.
    if (m_service)
        return true;
    m_service = new StatusNotifierWatcherService(*this);
    // Runs on the caller's thread before the move; the connection and service watcher set up here
    // move with the service.
    const bool started = m_service->start();
    // Calls are delivered to the thread the service lives in: its own.
    m_service->moveToThread(&m_thread);
    return started;
}

QStringList FakeStatusNotifierWatcher::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

void FakeStatusNotifierWatcher::add(const QString& item)
{
    {
        QMutexLocker lock(&m_mutex);
        // Duplicates are ignored, so each name is listed and announced once.
        if (m_items.contains(item))
            return;
        m_items.append(item);
    }
    // Emitted after the lock is released, so a slot that calls items() does not block on the
    // non-recursive mutex.
    emit itemRegistered(item);
}

void FakeStatusNotifierWatcher::drop(const QString& item)
{
    {
        QMutexLocker lock(&m_mutex);
        // An unknown name changes nothing and emits nothing.
        if (!m_items.removeOne(item))
            return;
    }
    emit itemUnregistered(item);
}

} // namespace kq

#include "FakeStatusNotifierWatcher.moc"
