#pragma once

#include <QSignalSpy>
#include <QTimer>

#include <chrono>

namespace kq::test {

// Runs the event loop until every timer of this thread that falls due within `span` from now
// has fired. Qt fires a thread's timers in the order they fall due, so a timer started now for
// `span` comes after all of them, however late a loaded machine runs the process: a check that
// something did not happen, made after this, cannot pass only because it came too late.
inline bool timersPassed(std::chrono::milliseconds span)
{
    QTimer after;
    after.setSingleShot(true);
    after.setTimerType(Qt::PreciseTimer);
    QSignalSpy fired(&after, &QTimer::timeout);
    after.start(span);
    // The bound is only for a process that stopped running timers at all.
    return fired.wait(static_cast<int>(span.count()) + 60000);
}

} // namespace kq::test
