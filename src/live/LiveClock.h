#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace kq {

// Time as the live feed sees it: the wall clock that token expiries are measured against, and
// one-shot timers for the reconnect back-off, the token refresh and the upgrade timeout. The
// system clock's timers keep counting while the computer sleeps; tests use a manual clock.
class LiveClock {
public:
    // A pending timer. Dropping it cancels it.
    class Timer {
    public:
        virtual ~Timer() = default;
    };

    virtual ~LiveClock() = default;
    virtual QDateTime now() const = 0;
    // Calls `fire` once, on the calling (main) thread, `delay` from now, unless the returned
    // timer is dropped first. `fire` may drop the timer.
    virtual std::unique_ptr<Timer> schedule(std::chrono::milliseconds delay,
                                            std::function<void()> fire) = 0;

    // The wall clock and timers on CLOCK_BOOTTIME.
    static std::shared_ptr<LiveClock> system();
};

} // namespace kq
