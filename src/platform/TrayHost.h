#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kq {

// Whether the desktop has a tray to show items in: the tray's StatusNotifierWatcher on the
// session bus, and a host (the panel that draws the items) registered with it. The answer
// follows the watcher leaving and coming back (a panel started after the app, or restarted) and
// hosts registering and leaving. One per process, main thread.
class TrayHost : public QObject {
    Q_OBJECT

public:
    static const QString watcherService;
    static const QString watcherPath;

    static TrayHost& instance();

    // The answer so far; none until one came.
    std::optional<bool> known() const { return m_known; }

public slots:
    // Asks without waiting; `changed` tells the answer. Once in flight, asking again adds
    // nothing. The first call starts watching the watcher.
    void ask();

signals:
    // The answer came or changed.
    void changed();
    // A watcher took its name on the bus: items register with it now.
    void watcherArrived();
    // The watcher left the bus, and every item with it.
    void watcherLeft();

private:
    TrayHost();
    void watch();
    void take(bool available);

    std::optional<bool> m_known;
    bool m_asking = false;
    // Asked again while an answer was on its way: that answer may be older than the news.
    bool m_askAgain = false;
    bool m_watching = false;
    // Counts the watcher's comings and goings: an answer is taken only from the watcher it was
    // asked of.
    quint64 m_watcher = 0;
};

} // namespace kq
