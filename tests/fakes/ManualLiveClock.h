#pragma once

#include "live/LiveClock.h"

#include <QList>
#include <QTimeZone>

#include <map>

namespace kq {

// A LiveClock whose time moves only when a test says so. Timers fire from advance(), in the
// order they fall due; a test reads the pending delays to see what the feed waits for.
class ManualLiveClock : public LiveClock {
public:
    explicit ManualLiveClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~ManualLiveClock() override;

    QDateTime now() const override;
    std::unique_ptr<Timer> schedule(std::chrono::milliseconds delay,
                                    std::function<void()> fire) override;

    // Moves time on and fires every timer that falls due, also those scheduled meanwhile.
    void advance(std::chrono::milliseconds by);
    // Fires the earliest pending timer, moving time to it. False when none is pending.
    bool fireNext();
    // The delays, as scheduled, of the timers still pending, earliest due first.
    QList<std::chrono::milliseconds> pending() const;
    // Every delay ever scheduled, in order.
    const QList<std::chrono::milliseconds>& scheduled() const;

private:
    struct State;
    class ManualTimer;
    std::shared_ptr<State> m_state;
};

} // namespace kq
