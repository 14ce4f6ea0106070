// Start-up cost of the release app, signed in against the development dashboard and its SIP
// edge (the phone registered, the live feed connected, the lists loaded), with Qt Quick's
// software renderer and with the default one: the time from launch to the main window's first
// frame and to its first frame once the session's set-up has finished (the lists shown), the
// main thread's CPU time up to each (which a loaded machine inflates less than the wall times),
// where the time between the two went (the window's content made, the signed-in screens made,
// the frame that shows them, the set-up finished: each as the app reports it, after the first
// frame), its page faults by then, the memory after 10 s idle, and then how often the main
// thread wakes up while nothing happens (its run count in /proc/<pid>/task/<pid>/schedstat over
// KQ_BENCH_WAKE_MS, 10 s unless set; all threads beside it, and each thread of the app by name).
// A bare Qt Quick window started the same way runs beside it in the same run; compare the
// ratios. Run under scripts/with-services --dbus --keyring --x11. KQ_BENCH_RENDERER=software or
// =default runs one renderer only; KQ_BENCH_COMPANY=FILE serves that company (bench_company
// writes one of a given size).
//
// Then the app is used as a person would (KQ_BENCH_TOUR=0 leaves it out): every section shown
// in turn, the settings window opened and closed, each step followed by KQ_BENCH_SETTLE_MS
// (3 s unless set) for its loads to land; the memory after each step is split into what the
// shared libraries hold, what malloc holds (the app's answer to "memory"), the rest of the
// anonymous memory (mostly the QML engine's JavaScript heap, thread stacks and free malloc
// pages) and other files (fonts, compiled QML, the window's shared images).
//
//   bench_startup <palvox-kq> <bench_bare_window> [runs]
#include "SipEdge.h"
#include "data/API.h"
#include "data/Settings.h"
#include "devpbx/DevPbx.h"
#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"
#include "session/DeviceRegistration.h"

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
#include <ctime>
#include <map>

namespace {

QTextStream out(stdout);

// Resident memory of one process by what holds it, in MB.
struct Memory {
    double rss = -1;
    double libraries = 0;
    double anonymous = 0;
    // The QML engine's JavaScript heap and compiled code (its memfd mappings).
    double engine = 0;
    // The windows' images shared with the X server.
    double windowImages = 0;
    double files = 0;
    // What malloc hands out (in its arenas and mapped alone), as the app reports it.
    double mallocUsed = -1;
};

// The steps of the tour, in the order a person meets them.
const QList<QByteArray> tourSteps{"section recents",   "section directory", "section keypad",
                                  "section voicemail", "section queues",    "settings open",
                                  "settings close"};

struct Sample {
    double firstFrameMs = -1;
    // The app's frame after its set-up finished; the bare window's first frame.
    double signedInMs = -1;
    double mainFaults = -1;
    // The main thread's time on a CPU up to the first frame, and up to the signed-in frame: what
    // a loaded machine does not inflate as it does the wall times.
    double firstFrameCpuMs = -1;
    double signedInCpuMs = -1;
    // Between the two frames, the app's phase lines (content-made, screens-made, lists-frame,
    // set-up-finished): each one's time and main-thread CPU time after the first
    // frame, in ms.
    std::map<QByteArray, std::pair<double, double>> phases;
    double rssMb = -1;
    double pssMb = -1;
    double mainWakeups = -1; // per second
    double allWakeups = -1;  // per second, every thread
    // Per second, by thread name (threads of one name summed); the main thread is "main".
    std::map<QString, double> threadWakeups;
    Memory idle;
    // After each of tourSteps.
    QList<Memory> tour;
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

struct ThreadRuns {
    QString name;
    double runs = 0;
};

// The run count of each thread of the process, by thread id; the main thread is named "main".
std::map<qint64, ThreadRuns> threadRunCounts(qint64 pid)
{
    std::map<qint64, ThreadRuns> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& entry : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 tid = entry.toLongLong();
        const double runs = runCount(pid, tid);
        if (runs < 0)
            continue; // gone while we read
        threads[tid] = {
            tid == pid ? QStringLiteral("main")
                       : QString::fromUtf8(
                             readProc(tasks.filePath(entry) + QStringLiteral("/comm")).trimmed()),
            runs};
    }
    return threads;
}

// Resident memory by mapping from /proc/<pid>/smaps: shared libraries, anonymous memory (the
// heap, other anonymous maps and stacks), the QML engine's heap, the windows' images and other
// files.
Memory readSmaps(qint64 pid)
{
    Memory memory;
    memory.rss = 0;
    double* current = nullptr;
    for (const QByteArray& line : readProc(QStringLiteral("/proc/%1/smaps").arg(pid)).split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.isEmpty() || parts[0].isEmpty())
            continue;
        if (!parts[0].endsWith(':')) {
            // A mapping's header: address, perms, offset, device, inode, then its path if any.
            const QByteArray path = parts.size() > 5 ? parts[5] : QByteArray();
            if (path.isEmpty() || path.startsWith('['))
                current = &memory.anonymous;
            else if (path.startsWith("/memfd:") && path.endsWith(":QtQml"))
                current = &memory.engine;
            else if (path.startsWith("/memfd:xorg") || path.startsWith("/SYSV"))
                current = &memory.windowImages;
            else if (path.contains(".so"))
                current = &memory.libraries;
            else
                current = &memory.files;
        } else if (parts[0] == "Rss:" && current && parts.size() > 1) {
            *current += parts[1].toDouble() / 1024;
            memory.rss += parts[1].toDouble() / 1024;
        }
    }
    return memory;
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

// Waits (2 s at most) until the main thread has slept through 100 ms: the app's answer to a
// command wakes this process, which can take the app's CPU before the app's main thread is back
// asleep, and that thread's return to the CPU would then count as a wake-up of the window after.
void waitUntilMainThreadSleeps(qint64 pid)
{
    QElapsedTimer waited;
    waited.start();
    double runs = runCount(pid, pid);
    while (waited.elapsed() < 2000) {
        QTest::qWait(100);
        const double now = runCount(pid, pid);
        const QByteArray stat = readProc(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
        // The state is the first field after the command name (which may hold spaces); a
        // process that is gone has none.
        const QByteArray state = stat.mid(stat.lastIndexOf(')') + 2, 1);
        if (state.isEmpty() || (now == runs && state == "S"))
            return;
        runs = now;
    }
}

// How long to wait for a frame or an answer of the program: 30 s, or KQ_BENCH_WAIT_MS for a
// program slowed on purpose (under heaptrack or valgrind, through a wrapper that execs it).
int waitMs()
{
    const int set = qEnvironmentVariableIntValue("KQ_BENCH_WAIT_MS");
    return set > 0 ? set : 30000;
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

Sample launch(const QString& program, bool signsIn, bool software, int idleMs, int wakeMs,
              int settleMs)
{
    // The section shown once signed in: a list unless told otherwise. Set before every run, since
    // the tour of the run before leaves the app at its last section (the queues, whose waiting
    // times tick each second).
    kq::Settings().setValue(QStringLiteral("section"),
                            qEnvironmentVariableIsEmpty("KQ_BENCH_SECTION")
                                ? QStringLiteral("recents")
                                : qEnvironmentVariable("KQ_BENCH_SECTION"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PALVOX_KQ_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    env.insert(QStringLiteral("PALVOX_KQ_BENCH_COMMANDS"), QStringLiteral("1"));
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
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    const long long startedNs =
        static_cast<long long>(started.tv_sec) * 1000000000LL + started.tv_nsec;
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
    // The phase lines read so far: up to this offset of `seen`.
    qsizetype phasesRead = 0;
    const auto readPhases = [&] {
        for (qsizetype at = seen.indexOf("phase ", phasesRead); at >= 0;
             at = seen.indexOf("phase ", phasesRead)) {
            const qsizetype end = seen.indexOf('\n', at);
            if (end < 0)
                return;
            phasesRead = end + 1;
            const QList<QByteArray> fields = seen.mid(at, end - at).split(' ');
            if (fields.size() == 4 && sample.firstFrameMs >= 0)
                sample.phases[fields.at(1)] = {
                    double(fields.at(2).toLongLong() - startedNs) / 1e6 - sample.firstFrameMs,
                    double(fields.at(3).toLongLong()) / 1e6 - sample.firstFrameCpuMs};
        }
    };
    const auto readLines = [&] {
        seen += process.readAllStandardOutput();
        // A marker's line is complete with its end of line; it carries when the frame was and
        // the main thread's CPU time then, as the program took them (this loop, which also
        // serves the dashboard the app talks to, may read the line late).
        while (!markers.isEmpty() && seen.contains(markers.constFirst())) {
            const qsizetype at = seen.indexOf(markers.constFirst());
            const qsizetype end = seen.indexOf('\n', at);
            if (end < 0)
                break;
            const QList<QByteArray> fields = seen.mid(at, end - at).split(' ');
            const double ms = fields.size() == 3
                                  ? double(fields.at(1).toLongLong() - startedNs) / 1e6
                                  : double(clock.nsecsElapsed()) / 1e6;
            const double cpuMs = fields.size() == 3 ? double(fields.at(2).toLongLong()) / 1e6
                                                    : schedstat(pid, pid, 0) / 1e6;
            if (markers.constFirst() == "first-frame") {
                sample.firstFrameMs = ms;
                sample.firstFrameCpuMs = cpuMs;
            }
            sample.signedInMs = ms;
            sample.signedInCpuMs = cpuMs;
            sample.mainFaults = mainThreadFaults(pid);
            markers.removeFirst();
        }
        // The phases come between the first frame and the signed-in one.
        readPhases();
        if (markers.isEmpty())
            loop.quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, readLines);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(waitMs(), &loop, &QEventLoop::quit);
    readLines();
    if (!markers.isEmpty())
        loop.exec();
    if (!markers.isEmpty()) {
        // What the app said about it: a missed frame is a fault to find, not a number.
        const QList<QByteArray> lines = readProc(errors.fileName()).trimmed().split('\n');
        out << QFileInfo(program).fileName() << ": no " << markers.constFirst() << " within "
            << waitMs() / 1000 << " s; its stderr ends:\n";
        for (qsizetype i = std::max<qsizetype>(0, lines.size() - 20); i < lines.size(); ++i)
            out << "  " << lines.at(i) << "\n";
        out.flush();
    }
    // One command to the app; its answer line (empty when none came in time).
    qsizetype answered = seen.size();
    const auto ask = [&](const QByteArray& command) -> QByteArray {
        process.write(command + '\n');
        QEventLoop answerLoop;
        QByteArray reply;
        const auto check = [&] {
            seen += process.readAllStandardOutput();
            const qsizetype end = seen.indexOf('\n', answered);
            if (end < 0)
                return;
            reply = seen.mid(answered, end - answered);
            answered = end + 1;
            answerLoop.quit();
        };
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &answerLoop, check);
        QObject::connect(&process, &QProcess::finished, &answerLoop, &QEventLoop::quit);
        QTimer::singleShot(waitMs(), &answerLoop, &QEventLoop::quit);
        check();
        if (reply.isEmpty())
            answerLoop.exec();
        return reply;
    };
    // KQ_BENCH_SMAPS_DIR keeps each step's /proc/<pid>/smaps, to see which mapping grew.
    const QString smapsDir = qEnvironmentVariable("KQ_BENCH_SMAPS_DIR");
    const auto measure = [&](const QByteArray& step) {
        if (!smapsDir.isEmpty()) {
            QFile copy(
                QDir(smapsDir).filePath(QStringLiteral("%1-%2.smaps")
                                            .arg(QFileInfo(program).fileName())
                                            .arg(QString::fromLatin1(step).replace(' ', '-'))));
            if (copy.open(QIODevice::WriteOnly))
                copy.write(readProc(QStringLiteral("/proc/%1/smaps").arg(pid)));
        }
        Memory memory = readSmaps(pid);
        if (signsIn) {
            const QList<QByteArray> fields = ask("memory").split(' ');
            if (fields.size() == 4)
                memory.mallocUsed = (fields[1].toDouble() + fields[2].toDouble()) / 1048576;
        }
        return memory;
    };

    QTest::qWait(idleMs);
    readMemory(pid, sample);
    sample.idle = measure("idle");
    if (wakeMs > 0) {
        waitUntilMainThreadSleeps(pid);
        // Per thread id, so that a thread that ends or starts in the window counts only the
        // runs it had in it (a thread that ended takes its last runs along).
        const std::map<qint64, ThreadRuns> before = threadRunCounts(pid);
        QTest::qWait(wakeMs);
        double all = 0;
        for (const auto& [tid, thread] : threadRunCounts(pid)) {
            const auto earlier = before.find(tid);
            const double runs = thread.runs - (earlier == before.end() ? 0 : earlier->second.runs);
            sample.threadWakeups[thread.name] += runs * 1000.0 / wakeMs;
            all += runs;
        }
        sample.mainWakeups = sample.threadWakeups[QStringLiteral("main")];
        sample.allWakeups = all * 1000.0 / wakeMs;
    }
    if (signsIn && settleMs > 0) {
        for (const QByteArray& step : tourSteps) {
            const QByteArray reply = ask(step);
            if (reply != "done " + step) {
                out << "the app did not answer \"" << step << "\": \"" << reply << "\"\n";
                out.flush();
                break;
            }
            QTest::qWait(settleMs);
            sample.tour.append(measure(step));
        }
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

void printMemory(const QString& step, const QList<Memory>& memories)
{
    QList<double> rss, libraries, mallocUsed, rest, engine, images, files;
    for (const Memory& m : memories) {
        rss.append(m.rss);
        libraries.append(m.libraries);
        mallocUsed.append(m.mallocUsed);
        rest.append(m.mallocUsed < 0 ? -1 : m.anonymous - m.mallocUsed);
        engine.append(m.engine);
        images.append(m.windowImages);
        files.append(m.files);
    }
    out << "  " << qSetFieldWidth(20) << Qt::left << step << qSetFieldWidth(8) << Qt::right
        << median(rss) << qSetFieldWidth(11) << median(libraries) << qSetFieldWidth(9)
        << median(mallocUsed) << qSetFieldWidth(11) << median(rest) << median(engine)
        << qSetFieldWidth(9) << median(images) << median(files) << qSetFieldWidth(0) << Qt::left
        << "\n";
}

// The app's wake-ups by thread and its memory after each step of the tour, medians of its runs.
void report(const char* renderer, const QList<Sample>& samples)
{
    // The phases in the order they come on a restart, then the signed-in frame.
    out << "\n"
        << renderer
        << ": after the first frame, ms (main-thread CPU ms): the window's content made, the "
           "signed-in screens made, the frame showing them, the set-up finished, the signed-in "
           "frame\n";
    const auto row = [](const char* name, const QList<double>& ms, const QList<double>& cpuMs) {
        if (!ms.isEmpty())
            out << "  " << qSetFieldWidth(20) << Qt::left << name << qSetFieldWidth(9) << Qt::right
                << median(ms) << qSetFieldWidth(0) << " (" << median(cpuMs) << ")" << Qt::left
                << "\n";
    };
    for (const char* phase : {"content-made", "screens-made", "lists-frame", "set-up-finished"}) {
        QList<double> ms, cpuMs;
        for (const Sample& s : samples)
            if (const auto found = s.phases.find(phase); found != s.phases.end()) {
                ms.append(found->second.first);
                cpuMs.append(found->second.second);
            }
        row(phase, ms, cpuMs);
    }
    QList<double> signedMs, signedCpuMs;
    for (const Sample& s : samples)
        if (s.signedInMs >= 0 && s.firstFrameMs >= 0) {
            signedMs.append(s.signedInMs - s.firstFrameMs);
            signedCpuMs.append(s.signedInCpuMs - s.firstFrameCpuMs);
        }
    row("signed-in-frame", signedMs, signedCpuMs);
    std::map<QString, QList<double>> threads;
    for (const Sample& s : samples)
        for (const auto& [name, perSecond] : s.threadWakeups)
            threads[name].append(perSecond);
    out << "\n" << renderer << ": the app's wake-ups a second by thread\n";
    for (const auto& [name, values] : threads)
        out << "  " << qSetFieldWidth(20) << Qt::left << name << qSetFieldWidth(9) << Qt::right
            << median(values) << qSetFieldWidth(0) << Qt::left << "\n";
    out << renderer
        << ": the app's memory, MB (anon. rest: thread stacks and free malloc pages; QML heap: "
           "the engine's JavaScript heap and code; images: the windows' shared with X)\n";
    out << "  step                    RSS  libraries   malloc anon. rest   QML heap   images    "
           "files\n";
    QList<Memory> idle;
    for (const Sample& s : samples)
        idle.append(s.idle);
    printMemory(QStringLiteral("idle, signed in"), idle);
    for (qsizetype i = 0; i < tourSteps.size(); ++i) {
        QList<Memory> step;
        for (const Sample& s : samples)
            if (s.tour.size() > i)
                step.append(s.tour.at(i));
        if (!step.isEmpty())
            printMemory(QString::fromLatin1(tourSteps.at(i)), step);
    }
    out.flush();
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
    const int settleMs = qEnvironmentVariableIsSet("KQ_BENCH_SETTLE_MS")
                             ? qEnvironmentVariableIntValue("KQ_BENCH_SETTLE_MS")
                             : 3000;
    const bool tour = qEnvironmentVariable("KQ_BENCH_TOUR") != QLatin1String("0");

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
    // KQ_BENCH_COMPANY=FILE: the company of that fixture (bench_company writes one of any size).
    if (const QString file = qEnvironmentVariable("KQ_BENCH_COMPANY"); !file.isEmpty()) {
        QString error;
        kq::devpbx::Company company = kq::devpbx::Company::fromFile(file, &error);
        if (!error.isEmpty()) {
            out << file << ": " << error << "\n";
            return 1;
        }
        pbx.setCompany(std::move(company));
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
    // The keyring itself, not the app's helper program, which is not beside this one.
    kq::Keychain::setBackend(std::make_shared<kq::SecretServiceKeychain>());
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
    // The app's runs by renderer (software first), for the tables after the summary.
    std::map<bool, QList<Sample>> details;
    for (const bool software : {true, false}) {
        if (!renderer.isEmpty() && (renderer == QLatin1String("software")) != software)
            continue;
        for (const bool app : {false, true}) {
            const QString name = app ? QStringLiteral("palvox KQ") : QStringLiteral("bare window");
            const QString program = args.at(app ? 1 : 2);
            QList<double> frames, signedIn, cpuFirst, cpuSigned, faults, rss, pss, mainWake,
                allWake;
            QList<Sample> samples;
            // The app's first launch against this dashboard registers this computer; the
            // launches after it are restarts, which resume that registration. The first is
            // reported on its own row.
            if (app) {
                kq::Settings().remove(kq::DeviceRegistration::deviceIdKey);
                kq::Settings().remove(kq::DeviceRegistration::deviceServerKey);
                const Sample first = launch(program, app, software, idleMs, 0, 0);
                out << (software ? "software  " : "default   ") << qSetFieldWidth(12) << Qt::left
                    << QStringLiteral("KQ 1st run") << qSetFieldWidth(0) << "  "
                    << qSetFieldWidth(15) << Qt::right << first.firstFrameMs << qSetFieldWidth(14)
                    << first.signedInMs << first.firstFrameCpuMs << qSetFieldWidth(15)
                    << first.signedInCpuMs << qSetFieldWidth(13) << first.mainFaults
                    << qSetFieldWidth(9) << first.rssMb << first.pssMb << qSetFieldWidth(0)
                    << Qt::left << "\n";
                out.flush();
                QTest::qWait(500);
            }
            for (int i = 0; i < runs; ++i) {
                const Sample s =
                    launch(program, app, software, idleMs, wakeMs, tour ? settleMs : 0);
                samples.append(s);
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
            if (app)
                details[software].append(samples);
            out.flush();
        }
    }
    for (const auto& [software, samples] : details)
        report(software ? "software" : "default", samples);
    return 0;
}
