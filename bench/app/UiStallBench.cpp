// How long the release app's UI thread is held up by a call, as a user meets it: a dial, an
// incoming call, answering it and hanging up, in the real app signed in to a company of
// KQ_BENCH_COLLEAGUES colleagues (10,000 unless set) against the development PBX, with a
// colleague (baresip) who answers the app's calls and calls it. The app shows its directory
// (KQ_BENCH_SECTION=recents shows Recents instead) and dials as a user does there: the
// colleague's name typed into the search field, Tab to the row found, Return.
//
// For each step: the longest stretch the main thread spent away from its event loop (no input
// is read, no frame drawn meanwhile: the stall; the goal is one frame, 16 ms), all of those
// stretches together, the main thread's CPU time, and for a dial or an incoming call the time
// until the call window's first frame. A step is timed from the action until the state it
// leads to (the call connected, ringing, gone) and KQ_BENCH_SETTLE_MS after (1 s unless set).
//
// Each round starts the app afresh and waits KQ_BENCH_IDLE_MS (5 s unless set) after the
// signed-in frame, as a user does before the first call: odd rounds dial first, even rounds are
// called first, so both first calls of a run are timed. A dial once the first call is over is
// the round's reference: the same step with nothing left to make for the first time.
//
// KQ_BENCH_TRACE=1 also prints when each step's longest stall began (CLOCK_MONOTONIC, as
// `perf record -k CLOCK_MONOTONIC` stamps its samples).
//
// Run under scripts/with-services --dbus --keyring --pulse --x11:
//   bench_ui_stall <palvox-kq> [rounds, default 4]
#include "app/AppUnderBench.h"
#include "app/BenchPbx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextStream>

#include <ctime>
#include <map>

using kq::bench::AppUnderBench;
using kq::bench::median;

namespace {

QTextStream out(stdout);

struct Stall {
    double longestMs = -1;
    double busyMs = -1;
    double cpuMs = -1;
    // From the action to the call window's first frame after it; -1 when not asked.
    double windowMs = -1;
};

long long nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The time at the end of an event line ("event call Connected <ns>").
long long eventNs(const QByteArray& line)
{
    return line.split(' ').constLast().toLongLong();
}

class Round {
public:
    Round(AppUnderBench& app, kq::bench::BenchPbx& pbx, int settleMs)
        : m_app(app), m_pbx(pbx), m_settleMs(settleMs)
    {}

    // Waits for the active call's state `status` ("Connected", "none", ...); false when it did
    // not come.
    bool waitCall(const QByteArray& status)
    {
        const QByteArray line = m_app.waitLine("event call " + status + ' ');
        if (line.isEmpty())
            out << "  no call state " << status << " came\n";
        return !line.isEmpty();
    }

    // Times one step: `act` starts it, the call's state `until` ends it (after the settling
    // time). `window`: also when the call window's first frame after the action came.
    Stall time(const std::function<bool()>& act, const QByteArray& until, bool window)
    {
        Stall stall;
        m_app.take("event ");
        if (m_app.ask("stall start") != "done stall start")
            return stall;
        const long long started = nowNs();
        if (!act() || !waitCall(until)) {
            m_app.ask("stall stop");
            return stall;
        }
        QTest::qWait(m_settleMs);
        const QList<QByteArray> fields = m_app.ask("stall stop").split(' ');
        // KQ_BENCH_TRACE: when each step's longest stall began, to find it in a profile.
        if (qEnvironmentVariableIsSet("KQ_BENCH_TRACE") && fields.size() > 4)
            out << "  (longest stall at "
                << QString::number(double(fields[4].toLongLong()) / 1e9, 'f', 4) << " s)\n";
        if (fields.size() >= 4) {
            stall.longestMs = fields[1].toDouble();
            stall.busyMs = fields[2].toDouble();
            stall.cpuMs = fields[3].toDouble();
        }
        if (window) {
            const QList<QByteArray> frames = m_app.take("event frame call ");
            if (!frames.isEmpty())
                stall.windowMs = double(eventNs(frames.constFirst()) - started) / 1e6;
        }
        return stall;
    }

    // The colleague found in the directory's search field by name and called from the row: the
    // keys before the last one are not timed. By name: the first row found is the colleague's,
    // while the extension's digits are also found in the generated colleagues' names.
    Stall dial(const QString& section)
    {
        if (section == QLatin1String("directory")) {
            if (!command("focus searchField") || !command("key Escape"))
                return {};
            for (const QChar c : m_pbx.colleagueName())
                if (!command("key " + (c == u' ' ? QByteArray("Space") : QString(c).toUtf8())))
                    return {};
            if (!command("key Tab"))
                return {};
            return time([this] { return command("key Return"); }, "Connected", true);
        }
        return time([this] { return command("dial " + m_pbx.colleagueNumber().toUtf8()); },
                    "Connected", true);
    }
    Stall incoming()
    {
        return time([this] { return m_pbx.ringApp(); }, "Incoming", true);
    }
    Stall answer()
    {
        return time([this] { return command("answer"); }, "Connected", false);
    }
    Stall hangUp()
    {
        return time([this] { return command("hangup"); }, "none", false);
    }

private:
    bool command(const QByteArray& line)
    {
        const QByteArray reply = m_app.ask(line);
        if (reply != "done " + line)
            out << "  the app did not do \"" << line << "\": \"" << reply << "\"\n";
        return reply == "done " + line;
    }

    AppUnderBench& m_app;
    kq::bench::BenchPbx& m_pbx;
    int m_settleMs;
};

void printStall(const QString& step, const Stall& s)
{
    out << "  " << qSetFieldWidth(26) << Qt::left << step << qSetFieldWidth(10) << Qt::right
        << s.longestMs << s.busyMs << s.cpuMs << s.windowMs << qSetFieldWidth(0) << Qt::left
        << "\n";
    out.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        out << "usage: bench_ui_stall <palvox-kq> [rounds]\n";
        return 2;
    }
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 4;
    const int colleagues = kq::bench::envMs("KQ_BENCH_COLLEAGUES", 10000);
    const int idleMs = kq::bench::envMs("KQ_BENCH_IDLE_MS", 5000);
    const int settleMs = kq::bench::envMs("KQ_BENCH_SETTLE_MS", 1000);

    kq::devpbx::Company company = kq::devpbx::Company::builtIn();
    kq::bench::BenchPbx::addColleagues(company, colleagues);
    kq::bench::BenchPbx pbx;
    if (!pbx.start({.company = company, .colleague = true})) {
        out << pbx.error() << "\n";
        return 1;
    }
    out << "the UI thread held up by calls, " << colleagues + 30 << " colleagues, " << rounds
        << " rounds, each a fresh start idle " << idleMs / 1000.0 << " s after signing in; a step "
        << "is timed until its state and " << settleMs / 1000.0 << " s after\n"
        << "  step                       longest ms   busy ms    CPU ms window ms\n";
    out.flush();
    std::map<QString, QList<Stall>> steps;
    const auto record = [&steps](const QString& step, const Stall& stall) {
        printStall(step, stall);
        steps[step].append(stall);
    };
    const QString section = qEnvironmentVariableIsEmpty("KQ_BENCH_SECTION")
                                ? QStringLiteral("directory")
                                : qEnvironmentVariable("KQ_BENCH_SECTION");
    for (int round = 1; round <= rounds; ++round) {
        kq::bench::BenchPbx::showSection(section);
        AppUnderBench app;
        if (!app.startSignedIn(args.at(1), out))
            return 1;
        if (app.ask("watch") != "done watch" ||
            app.waitLine("event registration Registered ").isEmpty()) {
            out << "round " << round << ": the phone did not register\n";
            return 1;
        }
        QTest::qWait(idleMs);
        out << "round " << round << "\n";
        Round r(app, pbx, settleMs);
        const bool dialFirst = round % 2 == 1;
        for (int call = 0; call < 2; ++call) {
            if ((call == 0) == dialFirst) {
                record(call == 0 ? "first dial" : "dial", r.dial(section));
            } else {
                record(call == 0 ? "first incoming call" : "incoming call", r.incoming());
                record(call == 0 ? "answer the first" : "answer", r.answer());
            }
            record(call == 0 ? "hang up the first" : "hang up", r.hangUp());
        }
        record("reference: dial again", r.dial(section));
        record("reference: hang up again", r.hangUp());
        app.stop();
        QTest::qWait(500);
    }
    out << "medians of the rounds\n";
    for (const auto& [step, stalls] : steps) {
        QList<double> longest, busy, cpu, window;
        for (const Stall& s : stalls) {
            longest.append(s.longestMs);
            busy.append(s.busyMs);
            cpu.append(s.cpuMs);
            window.append(s.windowMs);
        }
        printStall(step, {median(longest), median(busy), median(cpu), median(window)});
    }
    return 0;
}
