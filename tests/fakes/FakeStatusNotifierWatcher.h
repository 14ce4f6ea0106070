#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>

namespace kq {

class StatusNotifierWatcherService;

// A system tray host on the session bus (org.kde.StatusNotifierWatcher at
// /StatusNotifierWatcher) that records the items registered with it and forgets those whose
// owner leaves the bus. With it Qt sees a tray, and a test can reach each item over the bus.
// It answers from a thread and a connection of its own, because Qt asks it synchronously from
// the main thread. Start it before anything asks whether a tray is there: Qt remembers the
// first answer for the life of the process.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString path = QStringLiteral("/StatusNotifierWatcher");

    explicit FakeStatusNotifierWatcher(QObject* parent = nullptr);
    ~FakeStatusNotifierWatcher() override;

    // False when the name could not be taken. A stopped watcher may start again.
    bool start();
    // Gives the name back, as a tray leaving the desktop does; the items registered go with it.
    void stop();
    // The bus names of the items registered now.
    QStringList items() const;

signals:
    // Delivered in the thread that made the watcher.
    void itemRegistered(const QString& item);
    void itemUnregistered(const QString& item);

private:
    friend class StatusNotifierWatcherService;
    void add(const QString& item);
    void drop(const QString& item);

    QThread m_thread;
    StatusNotifierWatcherService* m_service = nullptr; // lives on m_thread
    mutable QMutex m_mutex;
    QStringList m_items;
};

} // namespace kq
