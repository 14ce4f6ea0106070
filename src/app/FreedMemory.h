#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QQmlEngine;

namespace kq {

// Gives back to the system what a burst of work freed, off the GUI thread. malloc keeps the pages
// of freed small blocks (a section left, a list reloaded, the set-up's answers parsed) in its
// arenas, and the pages of the bundled fonts' data that the burst read stay mapped. Once the
// app's windows have drawn no frame for a moment (or at the latest a little later, under a view
// that keeps drawing), a thread of the pool has malloc give its free pages back and lets go of
// those font pages: on the GUI thread that took tens of milliseconds after a large burst. After a
// window hid (the settings window, which is then destroyed), the engine's garbage is collected
// first, on the GUI thread as it must be: what only the JavaScript heap still held goes with it
// (the crop sheet's picture, tens of megabytes, which nothing else would collect while the app
// is idle). One release per burst, and no timer runs while nothing happens. Made and told on the
// main thread.
class FreedMemory : public QObject {
    Q_OBJECT
public:
    using Release = std::function<void()>;

    // `release` runs on the pool once a burst has settled; by default releaseFreedPages().
    // `engine`: the one whose garbage a hidden window leaves; none: nothing is collected.
    explicit FreedMemory(QQmlEngine* engine, Release release = releaseFreedPages,
                         QObject* parent = nullptr);

    // Large blocks (a presence snapshot's text and its table, a picture being decoded) are mapped
    // on their own and go back to the system as soon as they are freed: left to itself, malloc
    // raises that limit to the largest block freed so far and keeps such blocks in its arenas,
    // where they stay until trimmed. Called before the threads start.
    static void tuneAllocator();
    // The block size from which malloc maps a block on its own.
    static constexpr int mappedBlockBytes = 512 * 1024;

    // Lets the threads of Qt's shared pool end soon after their last task rather than after half
    // a minute: the raster engine fills and draws a large area on as many of them as there are
    // cores, and each idle one keeps its stack, its event dispatcher and the blocks it freed last.
    static void endIdleThreadsSoon();
    // How long an idle pooled thread waits for another task before it ends.
    static constexpr std::chrono::milliseconds idleThreadExpiry{2000};

    // malloc's free pages back to the system, and the bundled fonts' pages.
    static void releaseFreedPages();

    // A release once this burst of work has settled.
    void releaseSoon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();

    QQmlEngine* m_engine;
    Release m_release;
    bool m_windowHidden = false;
    QTimer m_settle;
    QElapsedTimer m_burst; // since the first frame of the burst to release
};

} // namespace kq
