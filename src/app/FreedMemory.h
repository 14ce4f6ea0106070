#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

class QQmlEngine;

namespace kq {

// Gives back to the system what a burst of work freed. malloc keeps the pages of freed blocks
// (a section left, a list reloaded, the set-up's answers parsed), and the JavaScript heap keeps
// what a closed window's objects held until its next collection. Once the app's windows have
// drawn no frame for a moment (or at the latest a little later, under a view that keeps
// drawing), malloc's free pages go back, with the types of what is no longer shown; after a
// window hid (the settings window is then destroyed), the engine's garbage is collected first;
// the pages of the bundled fonts' data go too (Theme::releaseFontPages).
// One release per burst, and no timer runs while nothing happens. Main thread.
class FreedMemory : public QObject {
    Q_OBJECT
public:
    explicit FreedMemory(QQmlEngine& engine, QObject* parent = nullptr);

    // Lets the app's threads share two malloc arenas instead of taking one each (glibc makes up
    // to eight per core, each keeping its own free pages). Called before the threads start.
    static void shareArenas();

    // Lets the threads of Qt's shared pool end soon after their last task rather than after half
    // a minute: the raster engine fills and draws a large area on as many of them as there are
    // cores, and each idle one keeps its stack, its event dispatcher and the blocks it freed last.
    static void endIdleThreadsSoon();
    // How long an idle pooled thread waits for another task before it ends.
    static constexpr std::chrono::milliseconds idleThreadExpiry{2000};

    // A release once this burst of work has settled.
    void releaseSoon();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release();

    QQmlEngine& m_engine;
    QTimer m_settle;
    QElapsedTimer m_burst; // since the first frame of the burst to release
    bool m_windowHidden = false;
};

} // namespace kq
