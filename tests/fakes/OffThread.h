#pragma once

#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace kq::fakes {

// Runs `f` on a worker thread while this thread keeps its event loop going, and returns its
// result; blocking services (D-Bus, PulseAudio) must not be called on the GUI thread.
template <typename F> auto offThread(F f, int timeoutMs = 60000)
{
    using T = decltype(f());
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::move(f)));
    if (!watcher.isFinished())
        loop.exec();
    if (!watcher.isFinished())
        throw std::runtime_error("off-thread call did not finish in time");
    if constexpr (!std::is_void_v<T>)
        return watcher.result();
}

} // namespace kq::fakes
