// How long the calling (UI) thread is held up inside the SIP core: registration, call set-up,
// hold and resume, transfer, hang-up, sign-out, and statistics reads while audio runs, against
// Kamailio and baresip on loopback with a simulated sound card. Reports the longest stall of each,
// over several rounds. Run: bench_stall [rounds, default 5].

#include "FarEnd.h"
#include "SipEdge.h"

#include "core/ClientDelegate.h"
#include "core/CreateSipClient.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using namespace std::chrono;
using kq::core::CallState;
using kq::core::RegistrationState;

namespace {

class Delegate : public kq::core::ClientDelegate {
public:
    void registrationChanged(const RegistrationState& s) override
    {
        std::lock_guard lock(m);
        registered = registered || s.kind == RegistrationState::Kind::Registered;
        cv.notify_all();
    }
    void incomingCall(std::shared_ptr<kq::core::Call>) override {}
    void callStateChanged(const QString& id, const CallState& s) override
    {
        std::lock_guard lock(m);
        states[id] = s.kind;
        cv.notify_all();
    }
    // The call's id is read as each event comes: an outgoing call has one from its first event.
    bool waitState(const kq::core::Call& call, std::initializer_list<CallState::Kind> kinds)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, seconds(20), [&] {
            const QString id = call.callId();
            return states.count(id) &&
                   std::find(kinds.begin(), kinds.end(), states[id]) != kinds.end();
        });
    }
    bool waitRegistered()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, seconds(20), [&] { return registered; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::map<QString, CallState::Kind> states;
    bool registered = false;
};

std::map<std::string, double> worst;

// Runs fn on this thread and keeps the longest time it took under `what`.
template <typename F> auto timed(const char* what, F&& fn)
{
    const auto t0 = steady_clock::now();
    struct Note {
        const char* what;
        steady_clock::time_point t0;
        ~Note()
        {
            const double ms = duration<double, std::milli>(steady_clock::now() - t0).count();
            worst[what] = std::max(worst[what], ms);
        }
    } note{what, t0};
    return fn();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    kq::devpbx::SipEdge edge({{"alice", "a"}, {"bob", "b"}});
    if (!edge.start()) {
        std::fprintf(stderr, "edge: %s\n", qPrintable(edge.error()));
        return 1;
    }
    kq::devpbx::FarEnd far({{"bob", "b", true, false}},
                           edge.port(kq::devpbx::SipEdge::Transport::Udp));
    if (!far.start()) {
        std::fprintf(stderr, "far end: %s\n", qPrintable(far.error()));
        return 1;
    }
    for (int round = 0; round < rounds; ++round) {
        auto delegate = std::make_shared<Delegate>();
        auto client = kq::core::createSipClient(
            {edge.server(kq::devpbx::SipEdge::Transport::Tcp), {}, "alice", "a", false, {}, false},
            delegate);
        timed("registration (start)", [&] { client->start(); });
        if (!delegate->waitRegistered()) {
            std::fprintf(stderr, "not registered\n");
            return 1;
        }
        auto call = timed("call set-up (call)", [&] { return client->call("bob"); });
        if (!delegate->waitState(*call, {CallState::Kind::Connected})) {
            std::fprintf(stderr, "the call did not connect\n");
            return 1;
        }
        // The simulated sound card: 20 ms frames in and out on a thread of its own.
        std::atomic<bool> audio{true};
        std::thread card([&] {
            std::array<std::int16_t, kq::core::kFrameSamples> frame{};
            auto next = steady_clock::now();
            while (audio) {
                call->pushMicFrame(frame);
                call->pullSpeakerFrame(frame);
                next += milliseconds(20);
                std::this_thread::sleep_until(next);
            }
        });
        for (int i = 0; i < 50; ++i) {
            timed("statistics read, audio running", [&] { return call->statistics(); });
            std::this_thread::sleep_for(milliseconds(20));
        }
        timed("hold", [&] { call->setHold(true); });
        delegate->waitState(*call, {CallState::Kind::Held});
        timed("resume", [&] { call->setHold(false); });
        delegate->waitState(*call, {CallState::Kind::Connected});
        // To nobody: the far end accepts the REFER and reports the failure.
        timed("transfer", [&] { call->transfer(QStringLiteral("nobody")); });
        delegate->waitState(*call, {CallState::Kind::TransferFailed, CallState::Kind::Connected,
                                    CallState::Kind::Ended});
        timed("hang-up", [&] { call->hangUp(); });
        delegate->waitState(*call, {CallState::Kind::Ended});
        audio = false;
        card.join();
        far.waitEvent("CALL_CLOSED", 5000);
        timed("sign-out (stop)", [&] { client->stop(); });
    }
    std::printf("longest stall of the calling thread over %d rounds:\n", rounds);
    for (const auto& [what, ms] : worst)
        std::printf("  %-32s %8.3f ms\n", what.c_str(), ms);
    return 0;
}
