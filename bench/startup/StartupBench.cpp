// Start-up cost of the release app, signed in against the development dashboard and its SIP
// edge (the phone registered, the live feed connected, the lists loaded), with Qt Quick's
// software renderer and with the default one: the time from launch to the main window's first
// frame and to its first frame once the session's set-up has finished (the lists shown), the
// main thread's CPU time up to each (which a loaded machine inflates less than the wall times),
// where the time between the two went (the window's content made, the signed-in screens made,
// the frame that shows them, the set-up finished: after the first frame; and when the dashboard
// answered each of its requests, the chain the set-up waits on), its page faults by
// then, the memory after 10 s idle of the app and of every process it started (its helper
// programs are part of what it costs), and then how often the main thread wakes up while
// nothing happens (its run count in /proc/<pid>/task/<pid>/schedstat over KQ_BENCH_WAKE_MS,
// 10 s unless set; all threads beside it, and each thread of the app by name).
//
// Each round starts a bare Qt Quick window the same way, then the app: each round's row gives
// both and their ratios, and the summary the medians of the rounds. Programs given after the
// rounds (other builds of the app) run in each round too, in turn with the first (the order
// reversed every other round), each with its own rows and tables. Run under
// scripts/with-services --dbus --keyring --pulse --x11. KQ_BENCH_RENDERER=software or =default
// runs one renderer only; KQ_BENCH_COMPANY=FILE serves that company (bench_company writes one
// of a given size).
//
// Then the app is used as a person would (KQ_BENCH_TOUR=0 leaves it out): every section shown
// in turn, the settings window opened and closed, and then (KQ_BENCH_USE=0 leaves this out) a
// call made and one taken, a conference of two calls merged, a voicemail played, a photo
// cropped for the profile picture, and ten seconds idle; each step followed by
// KQ_BENCH_SETTLE_MS (3 s unless set) for its loads to land. The memory after each step is split
// into what the shared libraries hold, what malloc holds (the app's answer to "memory"), the
// rest of the anonymous memory (mostly the QML engine's JavaScript heap, thread stacks and free
// malloc pages) and other files (fonts, compiled QML, the window's shared images), with the
// whole tree's and the main process's threads.
//
//   bench_startup <palvox-kq> <bench_bare_window> [rounds] [<palvox-kq> ...]
#include "app/AppUnderBench.h"
#include "app/BenchPbx.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <map>

using kq::bench::AppUnderBench;
using kq::bench::median;
using kq::bench::Memory;
using kq::bench::TreeMemory;

namespace {

QTextStream out(stdout);

// The steps of the tour, in the order a person meets them; then, unless KQ_BENCH_USE=0, the
// app used as a new user would: calls made and taken, a conference, a voicemail played, a
// picture cropped for the profile, and a while idle after all that.
const QList<QByteArray> tourSteps{"section recents",   "section directory", "section keypad",
                                  "section voicemail", "section queues",    "settings open",
                                  "settings close"};
const QList<QByteArray> useSteps{"call out",         "call in",         "conference",
                                 "voicemail played", "picture cropped", "idle after use"};

bool withUse()
{
    return qEnvironmentVariable("KQ_BENCH_USE") != QLatin1String("0");
}

QList<QByteArray> allSteps()
{
    return withUse() ? tourSteps + useSteps : tourSteps;
}

// A photo-sized picture for the profile picture's cropper.
QString photoFile()
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("photo.jpg"));
    if (!QFileInfo::exists(path)) {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, QColor(40, 90, 160));
        gradient.setColorAt(1, QColor(230, 180, 90));
        painter.fillRect(photo.rect(), gradient);
        painter.end();
        photo.save(path, "JPEG", 90);
    }
    return path;
}

// One step of using the app; false (with a line said) when the app did not do it.
bool use(AppUnderBench& app, kq::bench::BenchPbx& pbx, const QByteArray& step, int settleMs)
{
    const auto done = [&app](const QByteArray& command) {
        const QByteArray reply = app.ask(command);
        if (reply != "done " + command)
            out << "the app did not do \"" << command << "\": \"" << reply << "\"\n";
        return reply == "done " + command;
    };
    const auto call = [&app](const QByteArray& status) {
        const bool came = !app.waitLine("event call " + status + ' ').isEmpty();
        if (!came)
            out << "no call state " << status << " came\n";
        return came;
    };
    // Hangs up until the phone has no call: a call on hold comes forward after the one hung up.
    const auto hangUpAll = [&] {
        while (true) {
            app.take("event call ");
            if (!done("hangup"))
                return false;
            const QByteArray next = app.waitLine("event call ");
            if (next.isEmpty())
                return call("none");
            if (next.startsWith("event call none "))
                return true;
        }
    };
    app.take("event ");
    if (step == "call out")
        return done("dial " + pbx.colleagueNumber().toUtf8()) && call("Connected") &&
               (QTest::qWait(settleMs), hangUpAll());
    if (step == "call in")
        return pbx.ringApp() && call("Incoming") && !app.waitLine("event frame call ").isEmpty() &&
               done("answer") && call("Connected") && (QTest::qWait(settleMs), hangUpAll());
    if (step == "conference") {
        if (!done("dial " + pbx.colleagueNumber().toUtf8()) || !call("Connected") ||
            !done("dial " + kq::bench::BenchPbx::outsiderNumber().toUtf8()) || !call("Connected") ||
            !done("merge"))
            return false;
        QTest::qWait(settleMs);
        return hangUpAll();
    }
    if (step == "voicemail played") {
        if (!done("section voicemail"))
            return false;
        QTest::qWait(settleMs);
        const auto event = [&app](const QByteArray& what) {
            const bool came = !app.waitLine("event voicemail " + what + ' ').isEmpty();
            if (!came)
                out << "the voicemail was not " << what << "\n";
            return came;
        };
        const bool played = done("voicemail play m-1001") && event("playing") && event("stopped");
        return done("section recents") && played;
    }
    if (step == "picture cropped")
        return done("settings open") && done("picture " + photoFile().toUtf8()) &&
               done("picture use") && (QTest::qWait(settleMs), done("settings close"));
    if (step == "idle after use")
        return QTest::qWait(10000), true;
    return false;
}

// One step's memory: the main process's by what holds it, malloc's share (the app's answer),
// and the whole tree's.
struct StepMemory {
    Memory main;
    double mallocUsed = -1;
    TreeMemory tree;
    double threads = -1; // the main process's
};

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
    // The dashboard's requests (method and route without the query) by when it answered each
    // first, ms after the first frame: the chain the set-up waits on.
    std::map<QString, double> requests;
    double mainWakeups = -1; // per second
    double allWakeups = -1;  // per second, every thread
    // Per second, by thread name (threads of one name summed); the main thread is "main".
    std::map<QString, double> threadWakeups;
    StepMemory idle;
    // After each of tourSteps.
    QList<StepMemory> tour;
};

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double runCount(qint64 pid, qint64 tid)
{
    return kq::bench::schedstat(pid, tid, 2);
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

// Waits (15 s at most) until no keychain helper runs in the app's tree, and a moment more for
// the app to have reaped it.
void waitForKeychainHelperEnd(qint64 pid)
{
    const auto helperRuns = [pid] {
        // Process names are cut to 15 characters.
        return kq::bench::readTree(pid).processes.contains(
            QStringLiteral("palvox-kq-keychain").left(15));
    };
    if (!helperRuns())
        return;
    QElapsedTimer waited;
    waited.start();
    while (helperRuns() && waited.elapsed() < 15000)
        QTest::qWait(100);
    QTest::qWait(200);
}

// A timed line ("first-frame <ns> <cpu ns>") as ms after the launch and CPU ms.
std::pair<double, double> timesOf(const QByteArray& line, long long startedNs)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 3)
        return {-1, -1};
    return {double(fields.at(fields.size() - 2).toLongLong() - startedNs) / 1e6,
            double(fields.constLast().toLongLong()) / 1e6};
}

Sample launch(kq::bench::BenchPbx& pbx, const QString& program, bool signsIn, bool software,
              int idleMs, int wakeMs, int settleMs)
{
    // The section shown once signed in: a list unless told otherwise. Set before every run, since
    // the tour of the run before leaves the app at its last section (the queues, whose waiting
    // times tick each second).
    kq::bench::BenchPbx::showSection(qEnvironmentVariableIsEmpty("KQ_BENCH_SECTION")
                                         ? QStringLiteral("recents")
                                         : qEnvironmentVariable("KQ_BENCH_SECTION"));
    Sample sample;
    AppUnderBench app;
    // When the dashboard answered each request, ns of CLOCK_MONOTONIC, until the frames are in.
    QList<std::pair<QString, long long>> answered;
    const QMetaObject::Connection logged = QObject::connect(
        &pbx.pbx(), &kq::devpbx::DevPbx::requestLogged, [&answered](const kq::devpbx::HttpRequest& r) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            answered.append({QString::fromLatin1(r.method + ' ' + r.route.split('?').constFirst()),
                             static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec});
        });
    if (!app.start(program, software))
        return sample;
    const qint64 pid = app.pid();
    // The bare window has no set-up: its first frame is the one to compare with.
    const QList<QByteArray> markers = signsIn ? QList<QByteArray>{"first-frame", "signed-in-frame"}
                                              : QList<QByteArray>{"first-frame"};
    for (const QByteArray& marker : markers) {
        const QByteArray line = app.waitLine(marker + ' ');
        if (line.isEmpty()) {
            // What the app said about it: a missed frame is a fault to find, not a number.
            out << QFileInfo(program).fileName() << ": no " << marker << " within "
                << kq::bench::waitMs() / 1000 << " s; its stderr ends:\n";
            for (const QByteArray& error : app.errorTail())
                out << "  " << error << "\n";
            out.flush();
            break;
        }
        const auto [ms, cpuMs] = timesOf(line, app.startedNs());
        if (marker == "first-frame") {
            sample.firstFrameMs = ms;
            sample.firstFrameCpuMs = cpuMs;
        }
        sample.signedInMs = ms;
        sample.signedInCpuMs = cpuMs;
        sample.mainFaults = mainThreadFaults(pid);
    }
    QObject::disconnect(logged);
    for (const auto& [route, ns] : answered)
        if (sample.firstFrameMs >= 0 && !sample.requests.contains(route))
            sample.requests[route] = double(ns - app.startedNs()) / 1e6 - sample.firstFrameMs;
    // The phases come between the first frame and the signed-in one.
    for (const QByteArray& line : app.take("phase ")) {
        const auto [ms, cpuMs] = timesOf(line, app.startedNs());
        if (sample.firstFrameMs >= 0)
            sample.phases[line.split(' ').value(1)] = {ms - sample.firstFrameMs,
                                                       cpuMs - sample.firstFrameCpuMs};
    }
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
        StepMemory memory;
        memory.main = kq::bench::readSmaps(pid);
        memory.threads = double(QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                    .size());
        memory.tree = kq::bench::readTree(pid);
        if (signsIn) {
            const QList<QByteArray> fields = app.ask("memory").split(' ');
            if (fields.size() >= 4)
                memory.mallocUsed = (fields[1].toDouble() + fields[2].toDouble()) / 1048576;
        }
        return memory;
    };

    QTest::qWait(idleMs);
    sample.idle = measure("idle");
    if (wakeMs > 0) {
        // The keychain's helper ends by itself some seconds after the app's last request (at
        // sign-in): its end and the main thread's reaping of it are not the idle app's.
        waitForKeychainHelperEnd(pid);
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
        if (withUse() && app.ask("watch") != "done watch")
            out << "the app did not answer \"watch\"\n";
        for (const QByteArray& step : allSteps()) {
            if (tourSteps.contains(step)) {
                const QByteArray reply = app.ask(step);
                if (reply != "done " + step) {
                    out << "the app did not answer \"" << step << "\": \"" << reply << "\"\n";
                    out.flush();
                    break;
                }
            } else if (!use(app, pbx, step, settleMs)) {
                out.flush();
                break;
            }
            QTest::qWait(settleMs);
            sample.tour.append(measure(step));
        }
    }
    return sample;
}

void printMemory(const QString& step, const QList<StepMemory>& memories)
{
    QList<double> rss, libraries, mallocUsed, rest, engine, images, files, treeRss, treePss,
        threads;
    for (const StepMemory& s : memories) {
        const Memory& m = s.main;
        threads.append(s.threads);
        rss.append(m.rss);
        libraries.append(m.libraries);
        mallocUsed.append(s.mallocUsed);
        rest.append(s.mallocUsed < 0 ? -1 : m.anonymous - s.mallocUsed);
        engine.append(m.engine);
        images.append(m.windowImages);
        files.append(m.files);
        treeRss.append(s.tree.rss);
        treePss.append(s.tree.pss);
    }
    out << "  " << qSetFieldWidth(20) << Qt::left << step << qSetFieldWidth(8) << Qt::right
        << median(rss) << qSetFieldWidth(11) << median(libraries) << qSetFieldWidth(9)
        << median(mallocUsed) << qSetFieldWidth(11) << median(rest) << median(engine)
        << qSetFieldWidth(9) << median(images) << median(files) << qSetFieldWidth(10)
        << median(treeRss) << median(treePss) << qSetFieldWidth(8) << median(threads)
        << qSetFieldWidth(0) << Qt::left << "\n";
}

// The processes of the app's tree at one step, medians of the runs by name.
void printTree(const QString& step, const QList<StepMemory>& memories)
{
    std::map<QString, std::pair<QList<double>, QList<double>>> byName;
    for (const StepMemory& s : memories)
        for (const auto& [name, memory] : s.tree.processes) {
            byName[name].first.append(memory.rss);
            byName[name].second.append(memory.pss);
        }
    out << "  " << step << ":";
    for (const auto& [name, values] : byName)
        out << "  " << name << " " << median(values.first) << " RSS / " << median(values.second)
            << " PSS (in " << values.first.size() << " of " << memories.size() << " runs)";
    out << "\n";
}

// The app's phases, wake-ups by thread and its memory after each step of the tour, medians of
// its runs.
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
    std::map<QString, QList<double>> requests;
    for (const Sample& s : samples)
        for (const auto& [route, ms] : s.requests)
            requests[route].append(ms);
    std::multimap<double, QString> byTime;
    for (const auto& [route, ms] : requests)
        byTime.emplace(median(ms), route);
    out << renderer << ": the dashboard's answers, ms after the first frame (each route's first)\n";
    for (const auto& [ms, route] : byTime)
        out << "  " << qSetFieldWidth(9) << Qt::right << ms << qSetFieldWidth(0) << Qt::left
            << "  " << route << "\n";
    std::map<QString, QList<double>> threads;
    for (const Sample& s : samples)
        for (const auto& [name, perSecond] : s.threadWakeups)
            threads[name].append(perSecond);
    out << "\n" << renderer << ": the app's wake-ups a second by thread\n";
    for (const auto& [name, values] : threads)
        out << "  " << qSetFieldWidth(20) << Qt::left << name << qSetFieldWidth(9) << Qt::right
            << median(values) << qSetFieldWidth(0) << Qt::left << "\n";
    out << renderer
        << ": the app's memory, MB (the main process by what holds it; anon. rest: thread stacks "
           "and free malloc pages; QML heap: the engine's JavaScript heap and code; images: the "
           "windows' shared with X; then the app with every process it started)\n";
    out << "  step                    RSS  libraries   malloc anon. rest   QML heap   images    "
           "files  tree RSS  tree PSS threads\n";
    QList<StepMemory> idle;
    for (const Sample& s : samples)
        idle.append(s.idle);
    printMemory(QStringLiteral("idle, signed in"), idle);
    QList<QList<StepMemory>> steps;
    const QList<QByteArray> names = allSteps();
    for (qsizetype i = 0; i < names.size(); ++i) {
        QList<StepMemory> step;
        for (const Sample& s : samples)
            if (s.tour.size() > i)
                step.append(s.tour.at(i));
        if (!step.isEmpty())
            printMemory(QString::fromLatin1(names.at(i)), step);
        steps.append(step);
    }
    out << renderer << ": the processes of the app's tree, MB\n";
    printTree(QStringLiteral("idle, signed in"), idle);
    if (!steps.isEmpty() && !steps.constLast().isEmpty())
        printTree(QStringLiteral("after the tour"), steps.constLast());
    out.flush();
}

double ratio(double value, double reference)
{
    return value < 0 || reference <= 0 ? -1 : value / reference;
}

// One row of the table: a run of the bare window or the app, or their medians.
struct Row {
    QString name;
    double firstMs = -1;
    double signedMs = -1;
    double firstCpuMs = -1;
    double signedCpuMs = -1;
    double faults = -1;
    double rss = -1;
    double treeRss = -1;
    double treePss = -1;
    double mainWake = -1;
    double allWake = -1;
    // To the bare window of the same round (of the medians, for the medians' row).
    double firstRatio = -1;
    double signedRatio = -1;
};

Row rowOf(const QString& name, const Sample& s)
{
    return {name,          s.firstFrameMs,  s.signedInMs,  s.firstFrameCpuMs,
            s.signedInCpuMs, s.mainFaults, s.idle.main.rss, s.idle.tree.rss,
            s.idle.tree.pss, s.mainWakeups, s.allWakeups};
}

void printRow(const char* renderer, const Row& r)
{
    out << renderer << qSetFieldWidth(14) << Qt::left << r.name << qSetFieldWidth(0) << " "
        << qSetFieldWidth(9) << Qt::right << r.firstMs << r.signedMs << qSetFieldWidth(10)
        << r.firstCpuMs << r.signedCpuMs << qSetFieldWidth(8) << r.faults << qSetFieldWidth(9)
        << r.rss << r.treeRss << r.treePss << qSetFieldWidth(7) << r.mainWake << r.allWake
        << qSetFieldWidth(8) << r.firstRatio << r.signedRatio << qSetFieldWidth(0) << Qt::left
        << "\n";
    out.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        out << "usage: bench_startup <palvox-kq> <bench_bare_window> [rounds] [<palvox-kq> ...]\n";
        return 2;
    }
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 5;
    const QString bareWindow = args.at(2);
    const QStringList programs = QStringList{args.at(1)} + args.mid(4);
    const int idleMs = kq::bench::envMs("KQ_BENCH_IDLE_MS", 10000);
    const int wakeMs = qEnvironmentVariableIsSet("KQ_BENCH_WAKE_MS")
                           ? qEnvironmentVariableIntValue("KQ_BENCH_WAKE_MS")
                           : 10000;
    const int settleMs = qEnvironmentVariableIsSet("KQ_BENCH_SETTLE_MS")
                             ? qEnvironmentVariableIntValue("KQ_BENCH_SETTLE_MS")
                             : 3000;
    const bool tour = qEnvironmentVariable("KQ_BENCH_TOUR") != QLatin1String("0");

    // The development dashboard and SIP edge, with a sign-in kept from an earlier run.
    kq::bench::BenchPbx::Options options;
    // KQ_BENCH_COMPANY=FILE: the company of that fixture (bench_company writes one of any size).
    if (const QString file = qEnvironmentVariable("KQ_BENCH_COMPANY"); !file.isEmpty()) {
        QString error;
        options.company = kq::devpbx::Company::fromFile(file, &error);
        if (!error.isEmpty()) {
            out << file << ": " << error << "\n";
            return 1;
        }
    }
    // For the calls of the app's use, a colleague who answers and calls.
    options.colleague = withUse();
    kq::bench::BenchPbx pbx;
    if (!pbx.start(std::move(options))) {
        out << pbx.error() << "\n";
        return 1;
    }

    out << "start-up, " << rounds << " rounds of the bare window and the app, idle "
        << idleMs / 1000.0 << " s, wake-ups over " << wakeMs / 1000.0
        << " s after it; memory after the idle time: the main process's RSS, and RSS and PSS of "
           "the app with every process it started; ratios to the bare window of the same round\n";
    if (programs.size() > 1)
        for (qsizetype i = 0; i < programs.size(); ++i)
            out << "KQ" << (i ? QString::number(i + 1) : QString()) << ": " << programs.at(i)
                << "\n";
    out << "renderer program         first ms signed ms CPU first CPU signed  faults  RSS MB "
           "tree RSS tree PSS  main/s  all/s  first× signed×\n";
    const auto nameOf = [&programs](qsizetype i) {
        return programs.size() > 1 ? QStringLiteral("KQ%1").arg(i + 1) : QStringLiteral("KQ");
    };
    // KQ_BENCH_RENDERER=software (or default) runs only that one.
    const QString renderer = qEnvironmentVariable("KQ_BENCH_RENDERER");
    // The app's runs by renderer (software first) and program, for the tables after the summary.
    std::map<std::pair<bool, qsizetype>, QList<Sample>> details;
    for (const bool software : {true, false}) {
        if (!renderer.isEmpty() && (renderer == QLatin1String("software")) != software)
            continue;
        const char* name = software ? "software " : "default  ";
        // The app's first launch against this dashboard registers this computer; the launches
        // after it are restarts, which resume that registration. The first is reported on its
        // own row.
        kq::bench::BenchPbx::forgetDevice();
        printRow(name, rowOf(nameOf(0) + QStringLiteral(" 1st run"),
                             launch(pbx, programs.at(0), true, software, idleMs, 0, 0)));
        QTest::qWait(500);
        QList<Sample> bare;
        std::map<qsizetype, QList<Sample>> samples;
        std::map<qsizetype, std::pair<QList<double>, QList<double>>> ratios;
        for (int i = 0; i < rounds; ++i) {
            bare.append(launch(pbx, bareWindow, false, software, idleMs, wakeMs, 0));
            printRow(name, rowOf(QStringLiteral("bare %1").arg(i + 1), bare.constLast()));
            for (qsizetype turn = 0; turn < programs.size(); ++turn) {
                const qsizetype p = i % 2 ? programs.size() - 1 - turn : turn;
                samples[p].append(launch(pbx, programs.at(p), true, software, idleMs, wakeMs,
                                         tour ? settleMs : 0));
                Row row =
                    rowOf(nameOf(p) + QStringLiteral(" %1").arg(i + 1), samples[p].constLast());
                row.firstRatio = ratio(row.firstMs, bare.constLast().firstFrameMs);
                row.signedRatio = ratio(row.signedMs, bare.constLast().firstFrameMs);
                ratios[p].first.append(row.firstRatio);
                ratios[p].second.append(row.signedRatio);
                printRow(name, row);
                // Each app run's live feed is gone before the next starts.
                QTest::qWait(500);
            }
        }
        const auto medianRow = [](const QString& rowName, const QList<Sample>& runs) {
            QList<double> first, signedIn, cpuFirst, cpuSigned, faults, rss, treeRss, treePss,
                mainWake, allWake;
            for (const Sample& s : runs) {
                first.append(s.firstFrameMs);
                signedIn.append(s.signedInMs);
                cpuFirst.append(s.firstFrameCpuMs);
                cpuSigned.append(s.signedInCpuMs);
                faults.append(s.mainFaults);
                rss.append(s.idle.main.rss);
                treeRss.append(s.idle.tree.rss);
                treePss.append(s.idle.tree.pss);
                mainWake.append(s.mainWakeups);
                allWake.append(s.allWakeups);
            }
            return Row{rowName,           median(first),    median(signedIn), median(cpuFirst),
                       median(cpuSigned), median(faults),   median(rss),      median(treeRss),
                       median(treePss),   median(mainWake), median(allWake)};
        };
        printRow(name, medianRow(QStringLiteral("bare median"), bare));
        for (qsizetype p = 0; p < programs.size(); ++p) {
            Row row = medianRow(nameOf(p) + QStringLiteral(" median"), samples[p]);
            // The median of the rounds' ratios: each ratio has its reference of its round.
            row.firstRatio = median(ratios[p].first);
            row.signedRatio = median(ratios[p].second);
            printRow(name, row);
            details[{software, p}] = samples[p];
        }
    }
    for (const auto& [key, samples] : details) {
        const QByteArray title = QByteArray(key.first ? "software" : "default") +
                                 (programs.size() > 1 ? " " + nameOf(key.second).toUtf8() : "");
        report(title.constData(), samples);
    }
    return 0;
}
