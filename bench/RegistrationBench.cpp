// The core registered and idle: CPU time and wake-ups of its thread over a quiet spell, then
// how long it takes to be registered again after the registrar restarts and after a network
// change. Run under scripts/with-services: bench_registration [idle seconds, default 60]
// [restarts, default 10] [core log filter, e.g. "warn,palvox_core=trace"].

#include "SipEdge.h"

#include "core/ClientDelegate.h"
#include "core/CoreLogging.h"
#include "core/LibreClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono;
using kq::core::RegistrationState;

namespace {

class Delegate : public kq::core::ClientDelegate {
public:
    void registrationChanged(const RegistrationState& s) override
    {
        std::lock_guard lock(m);
        state = s.kind;
        if (s.kind == RegistrationState::Kind::Registered)
            registeredAt = steady_clock::now();
        cv.notify_all();
    }
    void incomingCall(std::shared_ptr<kq::core::Call>) override {}
    void callStateChanged(const QString&, const kq::core::CallState&) override {}

    bool waitFor(RegistrationState::Kind kind, seconds limit = seconds(30))
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, [&] { return state == kind; });
    }
    bool waitRegisteredAfter(steady_clock::time_point t0, seconds limit)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, [&] {
            return state == RegistrationState::Kind::Registered && registeredAt > t0;
        });
    }
    steady_clock::time_point lastRegistered()
    {
        std::lock_guard lock(m);
        return registeredAt;
    }

private:
    std::mutex m;
    std::condition_variable cv;
    RegistrationState::Kind state = RegistrationState::Kind::Unregistered;
    steady_clock::time_point registeredAt;
};

struct ThreadUse {
    double cpuMs = 0;
    long wakeups = 0;
};

// CPU time (from schedstat, in ns) and context switches of the core's loop thread "kq-sip".
ThreadUse loopThreadUse()
{
    ThreadUse use;
    QDir tasks("/proc/self/task");
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "kq-sip")
            continue;
        QFile sched(tasks.filePath(t + "/schedstat"));
        if (sched.open(QIODevice::ReadOnly))
            use.cpuMs += sched.readAll().split(' ').value(0).toDouble() / 1e6;
        QFile status(tasks.filePath(t + "/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("voluntary_ctxt_switches") ||
                    line.startsWith("nonvoluntary_ctxt_switches"))
                    use.wakeups += line.mid(line.indexOf(':') + 1).trimmed().toLong();
            }
        }
    }
    return use;
}

double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void report(const char* what, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    std::printf("%s, %zu rounds: median %.0f ms, min %.0f ms, max %.0f ms\n", what, ms.size(),
                ms[ms.size() / 2], ms.front(), ms.back());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int restarts = argc > 2 ? std::atoi(argv[2]) : 10;
    if (argc > 3)
        kq::core::initLogging(QString::fromLocal8Bit(argv[3]));
    kq::devpbx::SipEdge edge(QList<kq::devpbx::SipEdge::User>{{"alice", "a"}});
    if (!edge.start()) {
        std::fprintf(stderr, "edge: %s\n", qPrintable(edge.error()));
        return 1;
    }
    auto delegate = std::make_shared<Delegate>();
    auto agent = std::make_unique<kq::core::LibreClient>(
        kq::core::SipAccount{
            edge.server(kq::devpbx::SipEdge::Transport::Tcp), {}, "alice", "a", false, {}, false},
        delegate);
    agent->start();
    if (!delegate->waitFor(RegistrationState::Kind::Registered)) {
        std::fprintf(stderr, "not registered\n");
        return 1;
    }

    // Idle: nothing but the refresh (every 540 s) may wake the core, and a new connection when
    // the registrar closes an idle one (Kamailio does after 120 s by default).
    std::this_thread::sleep_for(seconds(1));
    const int registers0 = edge.requestCount("REGISTER", "alice");
    const ThreadUse loop0 = loopThreadUse();
    const double cpu0 = processCpuMs();
    std::this_thread::sleep_for(seconds(idleSeconds));
    const ThreadUse loop1 = loopThreadUse();
    const double cpu = processCpuMs() - cpu0;
    const int registers = edge.requestCount("REGISTER", "alice") - registers0;
    std::printf("idle and registered %d s: core thread %.3f ms CPU (%.5f %% of one core), "
                "%ld wake-ups; process %.3f ms CPU (%.5f %%); %d REGISTERs\n",
                idleSeconds, loop1.cpuMs - loop0.cpuMs,
                100 * (loop1.cpuMs - loop0.cpuMs) / (idleSeconds * 1e3),
                loop1.wakeups - loop0.wakeups, cpu, 100 * cpu / (idleSeconds * 1e3), registers);

    // The registrar restarts: from the moment it is started again (it was killed and the core
    // noticed) to registered. The core's back-off (1 s first, doubling, with jitter) dominates.
    std::vector<double> fromStart;
    std::vector<double> fromUp;
    std::vector<double> edgeStartup;
    for (int i = 0; i < restarts; ++i) {
        edge.kill();
        if (!delegate->waitFor(RegistrationState::Kind::Registering, seconds(10)))
            std::fprintf(stderr, "round %d: the loss was not noticed\n", i);
        const auto t0 = steady_clock::now();
        if (!edge.start()) {
            std::fprintf(stderr, "edge: %s\n", qPrintable(edge.error()));
            return 1;
        }
        const auto up = steady_clock::now();
        if (!delegate->waitFor(RegistrationState::Kind::Registered, seconds(70))) {
            std::fprintf(stderr, "round %d: not registered again\n", i);
            return 1;
        }
        const auto at = delegate->lastRegistered();
        fromStart.push_back(duration<double, std::milli>(at - t0).count());
        fromUp.push_back(std::max(0.0, duration<double, std::milli>(at - up).count()));
        edgeStartup.push_back(duration<double, std::milli>(up - t0).count());
    }
    report("registrar started again -> registered", fromStart);
    report("  of which the registrar's own start-up (until its TLS port answers)", edgeStartup);
    report("  registrar up -> registered", fromUp);

    // A network change registers at once on a new connection, without waiting for a back-off.
    std::vector<double> change;
    for (int i = 0; i < restarts; ++i) {
        std::this_thread::sleep_for(milliseconds(600)); // past the settle time of the last one
        const auto t0 = steady_clock::now();
        agent->networkChanged();
        if (!delegate->waitRegisteredAfter(t0, seconds(5))) {
            std::fprintf(stderr, "network change %d: not registered again\n", i);
            return 1;
        }
        change.push_back(duration<double, std::milli>(delegate->lastRegistered() - t0).count());
    }
    report("network change -> registered", change);
    agent->stop();
    return 0;
}
