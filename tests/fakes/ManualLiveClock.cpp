/*
 * Implements a LiveClock whose time moves only when a test says so. now is the start plus an
 * elapsed count, and schedule files a one-shot entry under a rising id. fireNext and advance run
 * due entries earliest first. Timers see the shared state only weakly, so destroying a timer
 * before it fires cancels it, and one that outlives the clock does nothing.
 */
#include "fakes/ManualLiveClock.h"

#include <QTimeZone>

namespace kq {

struct ManualLiveClock::State {
    struct Entry {
        // Absolute time, in elapsed terms, at which the entry fires; delay keeps the value it was
        // scheduled with.
        std::chrono::milliseconds due;
        std::chrono::milliseconds delay;
        std::function<void()> fire;
    };
    QDateTime start;
    std::chrono::milliseconds elapsed{0};
    quint64 nextId = 0;
    std::map<quint64, Entry> timers;
    // Every delay ever scheduled, in order; unlike timers, never pruned.
    QList<std::chrono::milliseconds> scheduled;
};

class ManualLiveClock::ManualTimer final : public LiveClock::Timer {
public:
    ManualTimer(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
    ~ManualTimer() override
    {
        // Erasing an id that already fired does nothing.
        if (auto state = m_state.lock())
            state->timers.erase(m_id);
    }

private:
    std::weak_ptr<State> m_state;
    quint64 m_id;
};

ManualLiveClock::ManualLiveClock(QDateTime start) : m_state(std::make_shared<State>())
{
    m_state->start = std::move(start);
}

ManualLiveClock::~ManualLiveClock() = default;

QDateTime ManualLiveClock::now() const
{
    return m_state->start.addMSecs(m_state->elapsed.count());
}

std::unique_ptr<LiveClock::Timer> ManualLiveClock::schedule(std::chrono::milliseconds delay,
                                                            std::function<void()> fire)
{
    const quint64 id = m_state->nextId++;
    // For example, at elapsed 500 a 200 ms delay is due at 700.
    m_state->timers.emplace(id, State::Entry{m_state->elapsed + delay, delay, std::move(fire)});
    m_state->scheduled.append(delay);
    return std::make_unique<ManualTimer>(m_state, id);
}

bool ManualLiveClock::fireNext()
{
    // The local copy keeps the state alive even if a callback destroys the clock.
    auto state = m_state;
    if (state->timers.empty())
        return false;
    auto earliest = state->timers.begin();
    for (auto it = state->timers.begin(); it != state->timers.end(); ++it) {
        // Strict comparison from the lowest id keeps ties in scheduling order.
        if (it->second.due < earliest->second.due)
            earliest = it;
    }
    // An overdue entry fires without moving time backwards.
    state->elapsed = std::max(state->elapsed, earliest->second.due);
    // A timer fires once: out of the table before its callback, which may drop or add timers.
    auto fire = std::move(earliest->second.fire);
    state->timers.erase(earliest);
    fire();
    return true;
}

void ManualLiveClock::advance(std::chrono::milliseconds by)
{
    auto state = m_state;
    const auto until = state->elapsed + by;
    while (true) {
        // Scans again after each firing, so timers added by callbacks inside the window fire too:
        // from 0, advance(1000) with a 300 ms timer that re-arms itself fires at 300, 600 and 900.
        bool due = false;
        for (const auto& [id, entry] : state->timers)
            due = due || entry.due <= until;
        if (!due || !fireNext())
            break;
    }
    // Time ends at the target even when nothing fired.
    state->elapsed = until;
}

QList<std::chrono::milliseconds> ManualLiveClock::pending() const
{
    // Sorted by due time, equal ones in id order; the list holds the requested delays, not the due
    // times.
    std::multimap<std::chrono::milliseconds, std::chrono::milliseconds> byDue;
    for (const auto& [id, entry] : m_state->timers)
        byDue.emplace(entry.due, entry.delay);
    QList<std::chrono::milliseconds> out;
    for (const auto& [due, delay] : byDue)
        out.append(delay);
    return out;
}

const QList<std::chrono::milliseconds>& ManualLiveClock::scheduled() const
{
    return m_state->scheduled;
}

} // namespace kq
