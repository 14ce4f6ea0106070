/*
 * Collects the core's delegate callbacks, which arrive on the core's thread, into one
 * mutex-guarded queue that test code reads or blocks on. Each callback becomes an Event, and push
 * wakes every waiter through the condition variable. waitFor rescans the queue from a
 * caller-chosen index until a predicate matches or the timeout ends; the waitX helpers only build
 * predicates for it. Tests take size() before an action and pass it as `from`, so only later
 * events count. placedId instead polls a Call for its Call-ID while Qt processes events.
 */
#pragma once

#include "core/Call.h"
#include "core/ClientDelegate.h"

#include <QString>
#include <QTest>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Records the core's callbacks (they come on the core's thread) for tests to wait on.
class RecordingDelegate : public kq::core::ClientDelegate {
public:
    // One record for every kind of callback; fields a kind does not use stay empty or
    // default-constructed, so read only those that match `type`.
    struct Event {
        enum class Type { Registration, Incoming, CallState } type;
        kq::core::RegistrationState registration;
        std::shared_ptr<kq::core::Call> call;
        QString callId;
        kq::core::CallState state;
    };

    void registrationChanged(const kq::core::RegistrationState& state) override
    {
        push({Event::Type::Registration, state, nullptr, {}, {}});
    }
    void incomingCall(std::shared_ptr<kq::core::Call> call) override
    {
        // The id is read before `call` is moved into the event, since the moved-from pointer is
        // null afterwards.
        const QString id = call->callId();
        push({Event::Type::Incoming, {}, std::move(call), id, {}});
        if (onIncoming)
            onIncoming(events().back().call);
    }
    void callStateChanged(const QString& callId, const kq::core::CallState& state) override
    {
        push({Event::Type::CallState, {}, nullptr, callId, state});
    }

    // Returns a copy so callers can walk it without holding the lock.
    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return {m_events.begin(), m_events.end()};
    }

    // Waits until an event after position `from` matches; returns its index or -1.
    int waitFor(const std::function<bool(const Event&)>& match, int from = 0, int timeoutMs = 30000)
    {
        std::unique_lock lock(m_mutex);
        int found = -1;
        // The predicate runs with m_mutex held and is checked before the first wait, so events
        // recorded earlier match at once; `match` must therefore not call events(), size() or
        // at(), which lock the same mutex. On timeout `found` stays -1.
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            // The scan starts at `from` itself: with from = 3 it checks index 3 onward, the next
            // event after three already seen.
            for (int i = from; i < static_cast<int>(m_events.size()); ++i) {
                if (match(m_events[static_cast<size_t>(i)])) {
                    found = i;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    int waitRegistration(kq::core::RegistrationState::Kind kind, int from = 0,
                         int timeoutMs = 30000)
    {
        return waitFor(
            [kind](const Event& e) {
                return e.type == Event::Type::Registration && e.registration.kind == kind;
            },
            from, timeoutMs);
    }

    int waitCallState(const QString& callId, kq::core::CallState::Kind kind, int from = 0,
                      int timeoutMs = 30000)
    {
        return waitFor(
            [&](const Event& e) {
                return e.type == Event::Type::CallState && e.callId == callId &&
                       e.state.kind == kind;
            },
            from, timeoutMs);
    }

    int waitIncoming(int from = 0, int timeoutMs = 30000)
    {
        return waitFor([](const Event& e) { return e.type == Event::Type::Incoming; }, from,
                       timeoutMs);
    }

    int size() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_events.size());
    }

    Event at(int i) const
    {
        std::lock_guard lock(m_mutex);
        return m_events.at(static_cast<size_t>(i));
    }

    // Runs on the core's thread inside incomingCall; for answering at once.
    std::function<void(std::shared_ptr<kq::core::Call>)> onIncoming;

private:
    void push(Event e)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(e));
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once.
        m_changed.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Event> m_events;
};

// The Call-ID of an outgoing call: the core publishes it once the SIP engine placed the call,
// before the call's first event. Empty when that did not happen in time.
inline QString placedId(const kq::core::Call& call, int timeoutMs = 10000)
{
    // QTest::qWaitFor processes Qt events between polls and gives up after timeoutMs.
    if (!QTest::qWaitFor([&] { return !call.callId().isEmpty(); }, timeoutMs))
        return {};
    return call.callId();
}
