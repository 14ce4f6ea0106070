/*
 * Implements FakeCore, which hands out fake SIP clients through its factory and delivers delegate
 * callbacks on one worker thread. Each send method captures the client's delegate and its
 * arguments into a job and queues it; run takes jobs in order and runs them outside the lock.
 * drain blocks the caller until the queue is empty and no job is running, so a test can send
 * events, drain, then check the app. The destructor sets m_quit and joins the worker, which first
 * runs any jobs still queued.
 */
#include "fakes/FakeCore.h"

namespace kq::fakes {

FakeCore::FakeCore() : m_worker([this] { run(); }) {}

FakeCore::~FakeCore()
{
    {
        std::lock_guard guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

core::SipClientFactory FakeCore::factory()
{
    return
        [this](const core::SipAccount& account,
               std::shared_ptr<core::ClientDelegate> delegate) -> std::unique_ptr<core::SipClient> {
            // With failCreate set the factory throws instead, and no client is recorded.
            if (failCreate)
                throw *failCreate;
            auto record = std::make_shared<FakeClientRecord>();
            record->account = account;
            record->delegate = std::move(delegate);
            // Records stay in creation order for client(i), shared with the FakeSipClient
            // returned.
            m_clients.push_back(record);
            return std::make_unique<FakeSipClient>(*this, record);
        };
}

std::shared_ptr<FakeClientRecord> FakeCore::client(int i) const
{
    if (m_clients.empty())
        return nullptr;
    // A negative index selects the most recently created client; an index past the end gives
    // nullptr.
    if (i < 0)
        i = int(m_clients.size()) - 1;
    return i < int(m_clients.size()) ? m_clients[std::size_t(i)] : nullptr;
}

std::shared_ptr<FakeCall> FakeCore::newCall(const QString& remote,
                                            std::optional<QString> displayName)
{
    // Each call gets the next number of m_nextCall, so ids from one core never repeat.
    const QString id = QStringLiteral("fake-%1@127.0.0.1").arg(m_nextCall++);
    return std::make_shared<FakeCall>(id, remote, std::move(displayName));
}

void FakeCore::sendRegistration(const FakeClientRecord& client,
                                const core::RegistrationState& state)
{
    // The delegate is captured by shared pointer, so it stays alive until the job has run.
    post([delegate = client.delegate, state] { delegate->registrationChanged(state); });
}

void FakeCore::sendIncoming(const FakeClientRecord& client, std::shared_ptr<FakeCall> call)
{
    post([delegate = client.delegate, call = std::move(call)] { delegate->incomingCall(call); });
}

void FakeCore::sendCallState(const FakeClientRecord& client, const QString& callId,
                             const core::CallState& state)
{
    post(
        [delegate = client.delegate, callId, state] { delegate->callStateChanged(callId, state); });
}

void FakeCore::drain()
{
    std::unique_lock guard(m_lock);
    // An empty queue alone is not enough: the last job may still be running with m_busy set.
    m_idle.wait(guard, [this] { return m_jobs.empty() && !m_busy; });
}

void FakeCore::post(std::function<void()> job)
{
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void FakeCore::run()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_quit || !m_jobs.empty(); });
        // Woken with jobs left, the loop keeps running them even after m_quit is set.
        if (m_jobs.empty())
            return; // quitting with nothing left to deliver
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // m_busy covers the time the job runs off the lock, which drain relies on.
        m_busy = true;
        guard.unlock();
        job();
        job = nullptr; // drop the captured delegate and call off the lock
        guard.lock();
        m_busy = false;
        // Waiters in drain are woken only once nothing is left to run.
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}

} // namespace kq::fakes
