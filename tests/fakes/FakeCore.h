#pragma once

#include "core/CallState.h"
#include "core/CoreError.h"
#include "core/RegistrationState.h"
#include "core/SipClient.h"
#include "fakes/FakeCall.h"
#include "fakes/FakeSipClient.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kq::fakes {

// A scriptable stand-in for the SIP core. It makes FakeSipClients through factory(), records
// what the app asks of them, and delivers the events a test scripts from a worker thread of its
// own, in the order they were asked for, as the real core does from its event loop.
class FakeCore {
public:
    FakeCore();
    ~FakeCore();
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    core::SipClientFactory factory();

    // Failures the next operations throw, until reset.
    std::optional<core::CoreError> failCreate;
    std::optional<core::CoreError> failStart;
    std::optional<core::CoreError> failCall;
    // Calls FakeSipClient::call returns have no Call-ID until FakeCall::place().
    bool placeLater = false;
    // The next call placed ends with this state before FakeSipClient::call returns, its event
    // already on its way to the app: a far end that refuses at once.
    std::optional<core::CallState> endWhilePlacing;

    int clientCount() const { return int(m_clients.size()); }
    // The i-th client made so far; the last one by default.
    std::shared_ptr<FakeClientRecord> client(int i = -1) const;

    // A new call with a unique Call-ID; also what FakeSipClient::call returns.
    std::shared_ptr<FakeCall> newCall(const QString& remote,
                                      std::optional<QString> displayName = {});

    // Queue a callback of that client's delegate on the worker thread.
    void sendRegistration(const FakeClientRecord& client, const core::RegistrationState& state);
    void sendIncoming(const FakeClientRecord& client, std::shared_ptr<FakeCall> call);
    void sendCallState(const FakeClientRecord& client, const QString& callId,
                       const core::CallState& state);
    // Blocks until the worker has made every callback queued so far.
    void drain();
    std::thread::id workerThread() const { return m_worker.get_id(); }

private:
    void post(std::function<void()> job);
    void run();

    std::vector<std::shared_ptr<FakeClientRecord>> m_clients;
    int m_nextCall = 1;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_worker;
};

} // namespace kq::fakes
