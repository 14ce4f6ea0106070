// What large presence snapshots cost the release app as a user runs it: signed in to a company
// of KQ_BENCH_COLLEAGUES colleagues (10,000 unless set) against the development PBX, the
// directory shown, when the live feed's presence snapshot grows to KQ_BENCH_PRESENCE_USERS users
// more (306,000 unless set: about 10 MB of snapshot, the presence of a tenant far larger than the
// directory) and is sent again KQ_BENCH_SNAPSHOTS times (2 unless set), each time with every
// user in another state (the colleagues shown among them).
//
// For each snapshot: the longest stretch the main thread spent away from its event loop (the
// stall), all of them together and the main thread's CPU time, from the moment the snapshot is
// sent until KQ_BENCH_SETTLE_MS (3 s unless set) after the main window drew it, so that whatever
// the app does once the burst is over counts too; the time until that frame; and the peak of the
// app's resident memory meanwhile. Before the first snapshot and KQ_BENCH_IDLE_MS (10 s unless
// set) after the last: the resident memory of the app and of its whole process tree, and
// malloc's own count (in use, free in its arenas).
//
// Several programs (a build before and after a change) are run in turn in each round, the first
// one first in odd rounds and last in even ones, so that they meet the same machine.
// KQ_BENCH_TRACE=1 also prints when each snapshot was sent and its longest stall began. Run under
// scripts/with-services --dbus --keyring --x11:
//   bench_live_frames <palvox-kq> [<palvox-kq> ...] [rounds, default 3]
#include "app/AppUnderBench.h"
#include "app/BenchPbx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <map>

using kq::bench::AppUnderBench;
using kq::bench::median;

namespace {

QTextStream out(stdout);

struct Snapshot {
    double longestMs = -1;
    double busyMs = -1;
    double cpuMs = -1;
    double frameMs = -1; // from the send to the main window's frame showing it
    double peakMb = -1;
};

struct Memory {
    double rss = -1;
    double treeRss = -1;
    kq::bench::MallocMemory malloc;
};

struct Run {
    Memory before;
    QList<Snapshot> snapshots;
    Memory after;
};

long long nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

Memory measure(AppUnderBench& app)
{
    Memory memory;
    memory.rss = kq::bench::readSmaps(app.pid()).rss;
    memory.treeRss = kq::bench::readTree(app.pid()).rss;
    memory.malloc = app.mallocMemory();
    return memory;
}

void printMemory(const char* when, const Memory& m)
{
    out << "    " << qSetFieldWidth(8) << Qt::left << when << Qt::right << qSetFieldWidth(9)
        << m.rss << m.treeRss << m.malloc.used << m.malloc.free << m.malloc.arenas
        << qSetFieldWidth(0) << Qt::left << "\n";
}

void printSnapshot(const QString& name, const Snapshot& s)
{
    out << "    " << qSetFieldWidth(12) << Qt::left << name << Qt::right << qSetFieldWidth(10)
        << s.longestMs << s.busyMs << s.cpuMs << s.frameMs << s.peakMb << qSetFieldWidth(0)
        << Qt::left << "\n";
}

// One snapshot, sent with every padded user's state moved on by `shift`.
Snapshot sendSnapshot(AppUnderBench& app, kq::bench::BenchPbx& pbx, int shift, int settleMs)
{
    Snapshot snapshot;
    app.take("event ");
    kq::bench::resetPeak(app.pid());
    if (app.ask("stall start") != "done stall start")
        return snapshot;
    const long long sent = nowNs();
    pbx.pbx().live().resendPresence(shift);
    if (app.waitLine("event presence ").isEmpty()) {
        out << "    the app did not take the snapshot\n";
        app.ask("stall stop");
        return snapshot;
    }
    const QByteArray frame = app.waitLine("event frame main ");
    if (!frame.isEmpty())
        snapshot.frameMs = double(frame.split(' ').constLast().toLongLong() - sent) / 1e6;
    QTest::qWait(settleMs);
    const QList<QByteArray> fields = app.ask("stall stop").split(' ');
    // KQ_BENCH_TRACE: when the snapshot was sent and its longest stall began (CLOCK_MONOTONIC,
    // as `perf record -k CLOCK_MONOTONIC` stamps its samples), to find them in a profile.
    if (qEnvironmentVariableIsSet("KQ_BENCH_TRACE") && fields.size() > 4)
        out << "    (sent at " << QString::number(double(sent) / 1e9, 'f', 4)
            << " s, longest stall at "
            << QString::number(double(fields[4].toLongLong()) / 1e9, 'f', 4) << " s, stopped at "
            << QString::number(double(nowNs()) / 1e9, 'f', 4) << " s)\n";
    if (fields.size() >= 4) {
        snapshot.longestMs = fields[1].toDouble();
        snapshot.busyMs = fields[2].toDouble();
        snapshot.cpuMs = fields[3].toDouble();
    }
    snapshot.peakMb = kq::bench::peakRss(app.pid());
    return snapshot;
}

Run runOnce(const QString& program, kq::bench::BenchPbx& pbx, int padding, int snapshots,
            int idleMs, int settleMs)
{
    Run run;
    kq::bench::BenchPbx::showSection(QStringLiteral("directory"));
    // Signed in with the company's presence alone; the large snapshots come once it is idle.
    pbx.pbx().live().setPresencePadding(0);
    AppUnderBench app;
    if (!app.startSignedIn(program, out))
        return run;
    if (app.ask("watch") != "done watch")
        return run;
    QTest::qWait(idleMs);
    run.before = measure(app);
    pbx.pbx().live().setPresencePadding(padding);
    for (int i = 0; i < snapshots; ++i)
        run.snapshots.append(sendSnapshot(app, pbx, 1, settleMs));
    QTest::qWait(idleMs);
    run.after = measure(app);
    app.stop();
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const auto given = kq::bench::programsAndRounds(QCoreApplication::arguments(), 3);
    const QStringList& programs = given.first;
    const int rounds = given.second;
    if (programs.isEmpty()) {
        out << "usage: bench_live_frames <palvox-kq> [<palvox-kq> ...] [rounds]\n";
        return 2;
    }
    const int colleagues = kq::bench::envMs("KQ_BENCH_COLLEAGUES", 10000);
    const int padding = qEnvironmentVariableIsSet("KQ_BENCH_PRESENCE_USERS")
                            ? qEnvironmentVariableIntValue("KQ_BENCH_PRESENCE_USERS")
                            : 306000;
    const int snapshots = kq::bench::envMs("KQ_BENCH_SNAPSHOTS", 2);
    const int idleMs = kq::bench::envMs("KQ_BENCH_IDLE_MS", 10000);
    const int settleMs = kq::bench::envMs("KQ_BENCH_SETTLE_MS", 3000);

    kq::devpbx::Company company = kq::devpbx::Company::builtIn();
    kq::bench::BenchPbx::addColleagues(company, colleagues);
    kq::bench::BenchPbx pbx;
    if (!pbx.start({.company = company}))
        return out << pbx.error() << "\n", 1;
    out << "presence snapshots in the app, " << colleagues + 30 << " colleagues in the directory "
        << "shown, " << padding << " users more in each snapshot, " << snapshots << " snapshots, "
        << rounds << " rounds; each snapshot timed until " << settleMs / 1000.0
        << " s after its frame, memory " << idleMs / 1000.0 << " s idle before and after\n";
    std::map<QString, QList<Run>> runs;
    for (int round = 1; round <= rounds; ++round) {
        for (const QString& program : kq::bench::inTurn(programs, round)) {
            out << "round " << round << ": " << program << "\n"
                << "    memory MB     RSS  tree RSS  malloc used  free    arenas\n";
            out.flush();
            const Run run = runOnce(program, pbx, padding, snapshots, idleMs, settleMs);
            printMemory("before", run.before);
            out << "    snapshot    longest ms  busy ms   CPU ms  frame ms  peak MB\n";
            for (qsizetype i = 0; i < run.snapshots.size(); ++i)
                printSnapshot(QStringLiteral("%1").arg(i + 1), run.snapshots.at(i));
            printMemory("after", run.after);
            out.flush();
            runs[program].append(run);
            QTest::qWait(500);
        }
    }
    out << "medians of the rounds\n";
    for (const QString& program : programs) {
        const QList<Run>& all = runs[program];
        out << program << "\n";
        const auto memoryMedian = [&](auto pick) {
            Memory m;
            QList<double> rss, tree, used, free, arenas;
            for (const Run& r : all) {
                const Memory& x = pick(r);
                rss.append(x.rss);
                tree.append(x.treeRss);
                used.append(x.malloc.used);
                free.append(x.malloc.free);
                arenas.append(x.malloc.arenas);
            }
            m.rss = median(rss);
            m.treeRss = median(tree);
            m.malloc = {median(used), median(free), median(arenas)};
            return m;
        };
        printMemory("before", memoryMedian([](const Run& r) -> const Memory& { return r.before; }));
        for (int i = 0; i < snapshots; ++i) {
            QList<double> longest, busy, cpu, frame, peak;
            for (const Run& r : all) {
                if (r.snapshots.size() <= i)
                    continue;
                const Snapshot& s = r.snapshots.at(i);
                longest.append(s.longestMs);
                busy.append(s.busyMs);
                cpu.append(s.cpuMs);
                frame.append(s.frameMs);
                peak.append(s.peakMb);
            }
            printSnapshot(
                QStringLiteral("%1").arg(i + 1),
                {median(longest), median(busy), median(cpu), median(frame), median(peak)});
        }
        printMemory("after", memoryMedian([](const Run& r) -> const Memory& { return r.after; }));
    }
    return 0;
}
