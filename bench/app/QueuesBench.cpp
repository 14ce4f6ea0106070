// What the queues screen costs the release app's main thread while it shows callers waiting: the
// user an agent of KQ_BENCH_QUEUES queues (30 unless set) with KQ_BENCH_WAITING callers
// waiting in each (50 unless set), their waiting times running. Over KQ_BENCH_MEASURE_MS (10 s
// unless set): the main thread's CPU time a second, its wake-ups a second, and the longest
// stretch it spent away from its event loop.
//
// Each round starts the app afresh on the queues screen, lets it settle, measures, and then
// measures the same screen once the callers are gone (nobody waiting, nothing ticks): the
// round's reference. Run under scripts/with-services --dbus --keyring --x11:
//   bench_queues <palvox-kq> [rounds, default 3]
#include "app/AppUnderBench.h"
#include "app/BenchPbx.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>
#include <QTextStream>

using kq::bench::AppUnderBench;
using kq::bench::median;

namespace {

QTextStream out(stdout);

struct Cost {
    double cpuMsPerSecond = -1;
    double wakeupsPerSecond = -1;
    double longestMs = -1;
};

// The company's queues replaced by `queues` queues with `waiting` callers each, the signed-in
// user a logged-in agent of every one.
void setQueues(kq::devpbx::Company& company, int queues, int waiting)
{
    QJsonArray list;
    for (int i = 0; i < queues; ++i)
        list.append(QJsonObject{
            {"id", QStringLiteral("q-bench-%1").arg(i)},
            {"name", QStringLiteral("Queue %1").arg(i + 1)},
            {"waiting", waiting},
            {"agents", QJsonArray{QJsonObject{{"user", company.meId()},
                                              {"loggedIn", true},
                                              {"paused", false}}}}});
    company.data().insert(QStringLiteral("queues"), list);
}

Cost measure(AppUnderBench& app, int measureMs)
{
    Cost cost;
    const qint64 pid = app.pid();
    if (app.ask("stall start") != "done stall start")
        return cost;
    const double cpu0 = kq::bench::schedstat(pid, pid, 0);
    const double runs0 = kq::bench::schedstat(pid, pid, 2);
    QTest::qWait(measureMs);
    const double cpu1 = kq::bench::schedstat(pid, pid, 0);
    const double runs1 = kq::bench::schedstat(pid, pid, 2);
    const QList<QByteArray> fields = app.ask("stall stop").split(' ');
    cost.cpuMsPerSecond = (cpu1 - cpu0) / 1e6 * 1000 / measureMs;
    // The two commands' own runs left out.
    cost.wakeupsPerSecond = std::max(0.0, runs1 - runs0 - 1) * 1000 / measureMs;
    if (fields.size() >= 4)
        cost.longestMs = fields[1].toDouble();
    return cost;
}

void printCost(const QString& what, const Cost& c)
{
    out << "  " << qSetFieldWidth(30) << Qt::left << what << qSetFieldWidth(12) << Qt::right
        << c.cpuMsPerSecond << c.wakeupsPerSecond << c.longestMs << qSetFieldWidth(0) << Qt::left
        << "\n";
    out.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        out << "usage: bench_queues <palvox-kq> [rounds]\n";
        return 2;
    }
    const int rounds = args.size() > 2 ? args.at(2).toInt() : 3;
    const int queues = kq::bench::envMs("KQ_BENCH_QUEUES", 30);
    const int waiting = kq::bench::envMs("KQ_BENCH_WAITING", 50);
    const int measureMs = kq::bench::envMs("KQ_BENCH_MEASURE_MS", 10000);
    const int settleMs = kq::bench::envMs("KQ_BENCH_SETTLE_MS", 3000);

    kq::devpbx::Company company = kq::devpbx::Company::builtIn();
    setQueues(company, queues, waiting);
    kq::bench::BenchPbx pbx;
    if (!pbx.start({.company = company}))
        return out << pbx.error() << "\n", 1;
    out << "the queues screen shown, " << queues << " queues, " << rounds << " rounds, over "
        << measureMs / 1000.0 << " s each\n"
        << "  shown                            CPU ms/s   wake-ups/s  longest ms\n";
    QList<Cost> busy, quiet;
    for (int round = 1; round <= rounds; ++round) {
        kq::devpbx::Company now = pbx.pbx().company();
        setQueues(now, queues, waiting);
        pbx.pbx().setCompany(now);
        kq::bench::BenchPbx::showSection(QStringLiteral("queues"));
        AppUnderBench app;
        if (!app.startSignedIn(args.at(1), out))
            return 1;
        QTest::qWait(settleMs);
        out << "round " << round << "\n";
        busy.append(measure(app, measureMs));
        printCost(QStringLiteral("%1 waiting in each").arg(waiting), busy.constLast());
        // The callers leave: the live feed's boards empty.
        setQueues(now, queues, 0);
        pbx.pbx().setCompany(now);
        QTest::qWait(settleMs);
        quiet.append(measure(app, measureMs));
        printCost(QStringLiteral("reference: nobody waiting"), quiet.constLast());
        app.stop();
        QTest::qWait(500);
    }
    out << "medians of the rounds\n";
    for (const auto& [what, costs] :
         {std::pair(QStringLiteral("%1 waiting in each").arg(waiting), busy),
          std::pair(QStringLiteral("reference: nobody waiting"), quiet)}) {
        QList<double> cpu, wake, longest;
        for (const Cost& c : costs) {
            cpu.append(c.cpuMsPerSecond);
            wake.append(c.wakeupsPerSecond);
            longest.append(c.longestMs);
        }
        printCost(what, {median(cpu), median(wake), median(longest)});
    }
    return 0;
}
