// A call between the core and baresip over loopback: set-up time over 20 calls, then one long
// call with a simulated sound card, reporting the process's CPU time, peak memory and the
// worst pullSpeakerFrame time. Run: bench_call [seconds of the long call, default 60].

#include "FarEnd.h"
#include "SipEdge.h"
#include "ThreadCpu.h"

#include "core/ClientDelegate.h"
#include "core/CreateSipClient.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>

using namespace std::chrono;
using kq::bench::threadCpuSeconds;
using kq::core::CallState;
using kq::core::RegistrationState;

namespace {

// Turns the client's callbacks into state the main thread can wait on: each call id keeps only its
// latest state kind, and registration is a flag that once set stays set, so a later unregistration
// never clears it.
class Delegate : public kq::core::ClientDelegate {
public:
    void registrationChanged(const RegistrationState& s) override
    {
        // Only whether this event reports Registered matters; the name given to note is not used.
        note("reg", s.kind == RegistrationState::Kind::Registered);
    }
    void incomingCall(std::shared_ptr<kq::core::Call>) override {}
    void callStateChanged(const QString& id, const CallState& s) override
    {
        std::lock_guard lock(m);
        states[id] = s.kind;
        cv.notify_all();
    }
    // The call's id is read as each event comes: an outgoing call has one from its first event.
    bool waitState(const kq::core::Call& call, CallState::Kind kind)
    {
        std::unique_lock lock(m);
        // Returns the predicate's value, so false after 20 s; since only the latest kind is kept,
        // a call that has already moved past the awaited kind also ends in a 20 s timeout.
        return cv.wait_for(lock, seconds(20), [&] {
            const QString id = call.callId();
            // count is checked first so that operator[] never inserts a default entry for an id
            // with no events yet.
            return states.count(id) && states[id] == kind;
        });
    }
    bool waitRegistered()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, seconds(20), [&] { return registered; });
    }

private:
    void note(const char*, bool ok)
    {
        std::lock_guard lock(m);
        registered = registered || ok;
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::map<QString, CallState::Kind> states;
    bool registered = false;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User plus system time of the whole process, all threads, to the microsecond: 1 s 200000 us
    // user and 0 s 300000 us system give 1.5.
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi of a non-number gives 0, which makes the long call's loop end at once.
    const int callSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    kq::devpbx::SipEdge edge({{"alice", "a"}, {"bob", "b"}});
    if (!edge.start()) {
        std::fprintf(stderr, "edge: %s\n", qPrintable(edge.error()));
        return 1;
    }
    // The far end registers over UDP while the client below uses TCP on the same edge, so the call
    // crosses transports.
    kq::devpbx::FarEnd far({{"bob", "b", true, false}},
                           edge.port(kq::devpbx::SipEdge::Transport::Udp));
    if (!far.start()) {
        std::fprintf(stderr, "far end: %s\n", qPrintable(far.error()));
        return 1;
    }
    auto delegate = std::make_shared<Delegate>();
    auto client = kq::core::createSipClient(
        {edge.server(kq::devpbx::SipEdge::Transport::Tcp), {}, "alice", "a", false, {}, false},
        delegate);
    client->start();
    if (!delegate->waitRegistered()) {
        std::fprintf(stderr, "not registered\n");
        return 1;
    }

    std::vector<double> setup;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = steady_clock::now();
        // Times call() to Connected; after hanging up it waits for both the Ended state and the
        // far end's CALL_CLOSED so the next call starts alone, though timeouts of those two waits
        // are ignored.
        auto call = client->call("bob");
        if (!delegate->waitState(*call, CallState::Kind::Connected)) {
            std::fprintf(stderr, "call %d did not connect\n", i);
            return 1;
        }
        setup.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
        call->hangUp();
        delegate->waitState(*call, CallState::Kind::Ended);
        far.waitEvent("CALL_CLOSED", 5000);
    }
    // The first call after the start is the one a connection set up only for the registration
    // carries first.
    const double first = setup.front();
    std::sort(setup.begin(), setup.end());

    auto call = client->call("bob");
    delegate->waitState(*call, CallState::Kind::Connected);
    const double cpu0 = cpuSeconds();
    // Measured on the thread named kq-sip alone, apart from the process total above.
    const double loop0 = threadCpuSeconds("kq-sip");
    const auto t0 = steady_clock::now();
    double worstPullUs = 0;
    std::size_t offset = 0;
    std::array<std::int16_t, kq::core::kFrameSamples> frame{};
    std::array<std::int16_t, kq::core::kFrameSamples> out{};
    // Absolute deadlines 20 ms apart keep the loop at one frame in and one out per tick, as a
    // sound card would, without drift from time spent in the calls; offset runs across frames so
    // the 440 Hz tone at 8000 samples a second stays continuous.
    auto next = steady_clock::now();
    while (steady_clock::now() - t0 < seconds(callSeconds)) {
        for (auto& s : frame)
            s = std::int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * double(offset++) / 8000));
        call->pushMicFrame(frame);
        // Only the pull is timed, not the push before it.
        const auto p0 = steady_clock::now();
        call->pullSpeakerFrame(out);
        worstPullUs =
            std::max(worstPullUs, duration<double, std::micro>(steady_clock::now() - p0).count());
        next += milliseconds(20);
        std::this_thread::sleep_until(next);
    }
    const double wall = duration<double>(steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    const double loopCpu = threadCpuSeconds("kq-sip") - loop0;
    // Taken before hangUp, while the call's figures are still current.
    const auto stats = call->statistics();
    call->hangUp();
    delegate->waitState(*call, CallState::Kind::Ended);
    client->stop();
    // ru_maxrss is the peak over the whole run, the 20 set-up calls included, in KiB on Linux.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf(
        "call set-up (call() to connected), 20 calls: median %.2f ms, min %.2f ms, max %.2f ms\n",
        setup[setup.size() / 2], setup.front(), setup.back());
    std::printf("  the first of them: %.2f ms, %.2fx the median\n", first,
                first / setup[setup.size() / 2]);
    std::printf("active call %.0f s: CPU %.2f s = %.3f %% of one core (process, incl. the "
                "simulated sound card)\n",
                wall, cpu, 100 * cpu / wall);
    std::printf("  of which the core's SIP/RTP thread: %.2f s = %.3f %% of one core\n", loopCpu,
                100 * loopCpu / wall);
    std::printf("pullSpeakerFrame worst case: %.1f us\n", worstPullUs);
    std::printf("peak RSS: %ld KiB\n", u.ru_maxrss);
    std::printf("received %llu packets, lost %llu, jitter %.2f ms, round trip %s ms\n",
                (unsigned long long)stats.packetsReceived, (unsigned long long)stats.packetsLost,
                stats.jitterMs,
                stats.roundTripMs ? QByteArray::number(*stats.roundTripMs, 'f', 2).constData()
                                  : "-");
    return 0;
}
