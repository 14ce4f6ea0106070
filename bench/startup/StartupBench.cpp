// Start-up cost of the release app, signed in against the development dashboard and its SIP
// edge (the phone registered, the live feed connected, the lists loaded), with Qt Quick's
// software renderer and with the default one: the time from launch to the main window's first
// frame and to its first frame once the session's set-up has finished (the lists shown), the
// main thread's CPU time up to each (which a loaded machine inflates less than the wall times),
// its page faults by then, the memory after 10 s idle, and then how often the main
// thread wakes up while nothing happens (its run count in /proc/<pid>/task/<pid>/schedstat over
// KQ_BENCH_WAKE_MS, 10 s unless set; all threads beside it). A bare Qt Quick window started the
// same way runs beside it in the same run; compare the ratios. Run under
// scripts/with-services --dbus --keyring --x11. KQ_BENCH_RENDERER=software or =default runs
// one renderer only.
//
//   bench_startup <palvox-kq> <bench_bare_window> [runs]
#include "SipEdge.h"
#include "data/API.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "platform/Keychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

QTextStream out(stdout);

struct Sample {
    double firstFrameMs = -1;
    // The app's frame after its set-up finished; the bare window's first frame.
    double signedInMs = -1;
    double mainFaults = -1;
    // The main thread's time on a CPU up to the first frame, and up to the signed-in frame: what
    // a loaded machine does not inflate as it does the wall times.
    double firstFrameCpuMs = -1;
    double signedInCpuMs = -1;
    double rssMb = -1;
    double pssMb = -1;
    double mainWakeups = -1; // per second
    double allWakeups = -1;  // per second, every thread
};

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One field of a thread's schedstat: its time on a CPU in ns (0), its time waiting for one (1),
// how many times it was put on one (2).
double schedstat(qint64 pid, qint64 tid, int field)
{
    const QList<QByteArray> fields =
        readProc(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid))
            .simplified()
            .split(' ');
    return fields.size() > field ? fields[field].toDouble() : -1;
}

double runCount(qint64 pid, qint64 tid)
{
    return schedstat(pid, tid, 2);
}

// The run counts of every thread of the process.
double allRunCounts(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        total += std::max(0.0, runCount(pid, tid.toLongLong()));
    return total;
}

// The minor and major page faults of the main thread so far.
double mainThreadFaults(qint64 pid)
{
    QByteArray stat = readProc(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    // The fields after the command name, which may hold spaces: state is the first of them.
    stat = stat.mid(stat.lastIndexOf(')') + 2);
    const QList<QByteArray> fields = stat.simplified().split(' ');
    return fields.size() > 9 ? fields[7].toDouble() + fields[9].toDouble() : -1;
}

// Rss and Pss from /proc/<pid>/smaps_rollup, in MB.
void readMemory(qint64 pid, Sample& sample)
{
    for (const QByteArray& line :
         readProc(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)).split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "Rss:")
            sample.rssMb = parts[1].toDouble() / 1024;
        else if (parts[0] == "Pss:")
            sample.pssMb = parts[1].toDouble() / 1024;
    }
}

Sample launch(const QString& program, bool signsIn, bool software, int idleMs, int wakeMs)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PALVOX_KQ_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    if (software)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QTemporaryFile errors;
    errors.open();
    process.setStandardErrorFile(errors.fileName());
    Sample sample;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return sample;
    const qint64 pid = process.processId();
    // The bare window has no set-up: its first frame is the one to compare with.
    QList<QByteArray> markers{QByteArray("first-frame")};
    if (signsIn)
        markers.append(QByteArray("signed-in-frame"));
    // The event loop runs while the app starts: the development dashboard and SIP edge live in
    // this process and answer the app only from it (a blocking wait here held the app's set-up
    // until the wait gave up).
    QByteArray seen;
    QEventLoop loop;
    const auto readLines = [&] {
        seen += process.readAllStandardOutput();
        while (!markers.isEmpty() && seen.contains(markers.constFirst())) {
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            const double cpuMs = schedstat(pid, pid, 0) / 1e6;
            if (markers.constFirst() == "first-frame") {
                sample.firstFrameMs = ms;
                sample.firstFrameCpuMs = cpuMs;
            }
            sample.signedInMs = ms;
            sample.signedInCpuMs = cpuMs;
            sample.mainFaults = mainThreadFaults(pid);
            markers.removeFirst();
        }
        if (markers.isEmpty())
            loop.quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, readLines);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    readLines();
    if (!markers.isEmpty())
        loop.exec();
    if (!markers.isEmpty()) {
        // What the app said about it: a missed frame is a fault to find, not a number.
        const QList<QByteArray> lines = readProc(errors.fileName()).trimmed().split('\n');
        out << QFileInfo(program).fileName() << ": no " << markers.constFirst()
            << " within 30 s; its stderr ends:\n";
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 20); i < lines.size(); ++i)
            out << "  " << lines.at(i) << "\n";
        out.flush();
    }
    QTest::qWait(idleMs);
    readMemory(pid, sample);
    if (wakeMs > 0) {
        const double mainBefore = runCount(pid, pid);
        const double allBefore = allRunCounts(pid);
        QTest::qWait(wakeMs);
        sample.mainWakeups = (runCount(pid, pid) - mainBefore) * 1000.0 / wakeMs;
        sample.allWakeups = (allRunCounts(pid) - allBefore) * 1000.0 / wakeMs;
    }
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    return sample;
}

double median(QList<double> values)
{
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        out << "usage: bench_startup <palvox-kq> <bench_bare_window> [runs]\n";
        return 2;
    }
    const int runs = args.size() > 3 ? args.at(3).toInt() : 5;
    const int idleMs = qEnvironmentVariableIntValue("KQ_BENCH_IDLE_MS") > 0
                           ? qEnvironmentVariableIntValue("KQ_BENCH_IDLE_MS")
                           : 10000;
    const int wakeMs = qEnvironmentVariableIsSet("KQ_BENCH_WAKE_MS")
                           ? qEnvironmentVariableIntValue("KQ_BENCH_WAKE_MS")
                           : 10000;

    // The development dashboard and SIP edge, with a sign-in kept from an earlier run.
    const QString password = QUuid::createUuid().toString(QUuid::Id128).left(16);
    kq::devpbx::SipEdge edge({{QStringLiteral("1001"), password}});
    if (!edge.start()) {
        out << "SIP edge: " << edge.error() << "\n";
        return 1;
    }
    kq::devpbx::DevPbx pbx;
    if (!pbx.start(QStringLiteral("/dash"))) {
        out << "the development dashboard did not start\n";
        return 1;
    }
    QJsonObject sip = pbx.company().data().value(QStringLiteral("sip")).toObject();
    sip.insert(QStringLiteral("username"), QStringLiteral("1001"));
    sip.insert(QStringLiteral("password"), password);
    // The edge answers digest challenges in its own domain: without it the phone never registers.
    sip.insert(QStringLiteral("realm"), edge.host());
    sip.insert(QStringLiteral("edge"),
               QJsonArray{QJsonObject{{"host", edge.host()},
                                      {"port", edge.port(kq::devpbx::SipEdge::Transport::Tcp)},
                                      {"transport", "tcp"}}});
    pbx.company().data().insert(QStringLiteral("sip"), sip);
    kq::Settings().setValue(QStringLiteral("kq.server"), pbx.serverUrl().toString());
    // The section shown once signed in: a list unless told otherwise.
    kq::Settings().setValue(QStringLiteral("section"),
                            qEnvironmentVariableIsEmpty("KQ_BENCH_SECTION")
                                ? QStringLiteral("recents")
                                : qEnvironmentVariable("KQ_BENCH_SECTION"));
    if (!kq::Keychain::set(kq::API::keychainService, pbx.serverUrl().toString(),
                           pbx.oauth().grantRefreshToken())) {
        out << "no keyring: run under scripts/with-services --dbus --keyring --x11\n";
        return 1;
    }

    out << "start-up, median of " << runs << " runs, idle " << idleMs / 1000.0
        << " s, wake-ups over " << wakeMs / 1000.0 << " s after it\n";
    out << "renderer  program       first frame ms  signed in ms  CPU first ms  CPU signed ms"
           "  main faults   RSS MB   PSS MB  main wake/s   all wake/s\n";
    // KQ_BENCH_RENDERER=software (or default) runs only that one.
    const QString renderer = qEnvironmentVariable("KQ_BENCH_RENDERER");
    for (const bool software : {true, false}) {
        if (!renderer.isEmpty() && (renderer == QLatin1String("software")) != software)
            continue;
        for (const bool app : {false, true}) {
            const QString name = app ? QStringLiteral("palvox KQ") : QStringLiteral("bare window");
            const QString program = args.at(app ? 1 : 2);
            QList<double> frames, signedIn, cpuFirst, cpuSigned, faults, rss, pss, mainWake,
                allWake;
            for (int i = 0; i < runs; ++i) {
                const Sample s = launch(program, app, software, idleMs, wakeMs);
                frames.append(s.firstFrameMs);
                signedIn.append(s.signedInMs);
                cpuFirst.append(s.firstFrameCpuMs);
                cpuSigned.append(s.signedInCpuMs);
                faults.append(s.mainFaults);
                rss.append(s.rssMb);
                pss.append(s.pssMb);
                mainWake.append(s.mainWakeups);
                allWake.append(s.allWakeups);
                // Each app run's live feed is gone before the next starts.
                QTest::qWait(500);
            }
            out << (software ? "software  " : "default   ") << qSetFieldWidth(12) << Qt::left
                << name << qSetFieldWidth(0) << "  " << qSetFieldWidth(15) << Qt::right
                << median(frames) << qSetFieldWidth(14) << median(signedIn) << median(cpuFirst)
                << qSetFieldWidth(15) << median(cpuSigned) << qSetFieldWidth(13) << median(faults)
                << qSetFieldWidth(9) << median(rss) << median(pss) << qSetFieldWidth(13)
                << median(mainWake) << median(allWake) << qSetFieldWidth(0) << Qt::left << "\n";
            out.flush();
        }
    }
    return 0;
}
