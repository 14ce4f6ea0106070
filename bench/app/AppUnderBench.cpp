/*
 * Runs the release app as a child process with the benchmark hooks preloaded, talks to it through
 * its standard input and output, and reads its memory and scheduling figures from /proc. start
 * builds the environment and sends standard error to a file; read splits standard output into
 * whole lines kept in m_lines, from which waitLine, ask and take each remove lines by prefix, so a
 * line nobody asked for yet waits there. ask sends one command and returns the first answer-kind
 * line, while event lines stay for take. readSmaps sorts one process's mapped memory into kinds,
 * and readTree sums it over the process and everything it started.
 */
#include "AppUnderBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace kq::bench {

namespace {

// Empty when the file cannot be opened, as when the process has gone; callers read that as no
// data.
QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes `pid` started, and theirs.
void addDescendants(qint64 pid, QList<qint64>& into)
{
    // Every thread's children file is read, since each lists only the processes that thread
    // started; the contains check keeps a process listed twice from being added or descended into
    // twice.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray& child :
             readProc(tasks.filePath(task + QStringLiteral("/children"))).simplified().split(' '))
            if (const qint64 id = child.toLongLong(); id > 0 && !into.contains(id)) {
                into.append(id);
                addDescendants(id, into);
            }
}

} // namespace

// readTree tells a process that has gone by rss below zero, so rss and pss are set to 0 only once
// smaps was read.
Memory readSmaps(qint64 pid)
{
    Memory memory;
    const QByteArray smaps = readProc(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (smaps.isEmpty())
        return memory;
    memory.rss = 0;
    memory.pss = 0;
    double* current = nullptr;
    bool counted = true;
    for (const QByteArray& line : smaps.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.isEmpty() || parts[0].isEmpty())
            continue;
        // Lines whose first field ends in ':' are values of the current mapping ("Rss: 2048 kB");
        // any other line opens a new mapping.
        if (!parts[0].endsWith(':')) {
            // A mapping's header: address, perms, offset, device, inode, then its path if any.
            const QByteArray path = parts.size() > 5 ? parts[5] : QByteArray();
            // The benchmarks' hooks are not the app's.
            counted = !path.contains("kq_bench_hooks");
            // Mappings without a path, or bracketed ones such as [heap] and [stack], count as
            // anonymous.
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
        } else if (counted && parts.size() > 1 && current) {
            // smaps gives kB: "Rss: 2048 kB" adds 2 MB to the mapping's kind and to the total; Pss
            // goes to the total alone.
            const double mb = parts[1].toDouble() / 1024;
            if (parts[0] == "Rss:") {
                *current += mb;
                memory.rss += mb;
            } else if (parts[0] == "Pss:") {
                memory.pss += mb;
            }
        }
    }
    return memory;
}

TreeMemory readTree(qint64 pid)
{
    TreeMemory tree;
    QList<qint64> processes{pid};
    addDescendants(pid, processes);
    for (const qint64 process : processes) {
        const Memory memory = readSmaps(process);
        if (memory.rss < 0)
            continue; // gone while we read
        const QString name =
            QString::fromUtf8(readProc(QStringLiteral("/proc/%1/comm").arg(process)).trimmed());
        // Processes are grouped by their comm name, so helpers sharing a name are summed; std::max
        // drops a new entry's starting value when it is below zero.
        Memory& sum = tree.processes[name];
        sum.rss = std::max(0.0, sum.rss) + memory.rss;
        sum.pss = std::max(0.0, sum.pss) + memory.pss;
        tree.rss += memory.rss;
        tree.pss += memory.pss;
    }
    return tree;
}

double peakRss(qint64 pid)
{
    for (const QByteArray& line : readProc(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024;
    return -1;
}

void resetPeak(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    // Writing 5 to clear_refs resets the process's peak RSS to its current RSS, so peakRss then
    // covers only what follows.
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

std::pair<QStringList, int> programsAndRounds(QStringList arguments, int rounds)
{
    arguments.removeFirst();
    // A last argument that is not an existing file is the round count: "bench appA appB 7" gives
    // {appA, appB} and 7; "0" or text gives 1.
    if (!arguments.isEmpty() && !QFileInfo(arguments.constLast()).isFile()) {
        rounds = std::max(1, arguments.constLast().toInt());
        arguments.removeLast();
    }
    return {arguments, rounds};
}

QStringList inTurn(QStringList programs, int round)
{
    // Even rounds reverse the order, so the programs' order alternates from round to round.
    if (round % 2 == 0)
        std::reverse(programs.begin(), programs.end());
    return programs;
}

int waitMs()
{
    return envMs("KQ_BENCH_WAIT_MS", 30000);
}

int envMs(const char* name, int otherwise)
{
    // Unset, zero, negative or non-numeric values all fall back to `otherwise`.
    const int set = qEnvironmentVariableIntValue(name);
    return set > 0 ? set : otherwise;
}

double schedstat(qint64 pid, qint64 tid, int field)
{
    const QList<QByteArray> fields =
        readProc(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid))
            .simplified()
            .split(' ');
    // The schedstat fields are time on the CPU (ns), time waiting to run (ns) and time slices; -1
    // when unreadable.
    return fields.size() > field ? fields[field].toDouble() : -1;
}

double median(QList<double> values)
{
    // Negative values are failed readings. For an even count the upper middle is taken: {4, 1, 3,
    // 2} sorts to {1, 2, 3, 4} and gives 3.
    values.removeIf([](double v) { return v < 0; });
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

AppUnderBench::AppUnderBench()
{
    // Lines are gathered as they arrive, so m_lines fills even while nothing waits on them.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
}

AppUnderBench::~AppUnderBench()
{
    stop();
}

bool AppUnderBench::start(const QString& program, bool software, const QProcessEnvironment& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KQ_BENCH_HOOKS));
    // software selects Qt Quick's software renderer; otherwise an inherited choice is removed.
    if (software)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    // The extra variables come last, so they override both the system's and the ones above.
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_errors.open();
    m_process.setStandardErrorFile(m_errors.fileName());
    // Taken on the same CLOCK_MONOTONIC the hooks use, so their ns times can be measured from the
    // start.
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    m_startedNs = static_cast<long long>(started.tv_sec) * 1000000000LL + started.tv_nsec;
    m_process.start(program, {});
    if (!m_process.waitForStarted(10000))
        return false;
    m_pid = m_process.processId();
    return true;
}

bool AppUnderBench::startSignedIn(const QString& program, QTextStream& report)
{
    if (start(program) && !waitLine("signed-in-frame ").isEmpty())
        return true;
    report << program << " did not sign in; its stderr ends:\n";
    for (const QByteArray& line : errorTail())
        report << "  " << line << "\n";
    report.flush();
    return false;
}

void AppUnderBench::read()
{
    // A partial line stays in m_partial until its newline comes.
    m_partial += m_process.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
}

QByteArray AppUnderBench::waitLine(const QByteArray& prefix, int timeoutMs)
{
    const auto found = [&]() -> qsizetype {
        read();
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            if (m_lines.at(i).startsWith(prefix))
                return i;
        return -1;
    };
    // Lines read earlier count too; when none matches and the app is still running, a local loop
    // waits for more output, the app's exit or the timeout.
    qsizetype at = found();
    if (at < 0 && m_process.state() == QProcess::Running) {
        QEventLoop loop;
        const auto check = [&] {
            if ((at = found()) >= 0)
                loop.quit();
        };
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, check);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The line is removed so that a later wait cannot find it again; empty on timeout or exit.
    return at < 0 ? QByteArray() : m_lines.takeAt(at);
}

QByteArray AppUnderBench::ask(const QByteArray& command)
{
    m_process.write(command + '\n');
    // One command at a time: its answer is the next answer line.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs()) {
        read();
        // Only answer kinds are taken; "event" and timing lines stay for take and waitLine.
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            for (const char* kind : {"done ", "failed ", "memory ", "stall "})
                if (m_lines.at(i).startsWith(kind))
                    return m_lines.takeAt(i);
        if (m_process.state() != QProcess::Running)
            return {};
        // Any line wakes this up; it is looked at above.
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        // Only the time left of waitMs(), so the whole call stays within it.
        QTimer::singleShot(waitMs() - int(waited.elapsed()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return {};
}

MallocMemory AppUnderBench::mallocMemory()
{
    const QList<QByteArray> fields = ask("memory").split(' ');
    // "memory <in use> <mapped> <free> <arenas>": in use and mapped are added into one figure, and
    // all are turned into MB.
    if (fields.size() < 5 || fields[0] != "memory")
        return {};
    constexpr double mb = 1048576;
    return {(fields[1].toDouble() + fields[2].toDouble()) / mb, fields[3].toDouble() / mb,
            fields[4].toDouble() / mb};
}

QList<QByteArray> AppUnderBench::take(const QByteArray& prefix)
{
    read();
    QList<QByteArray> taken;
    // Removes every line with the prefix, keeping their order; the index moves on only past lines
    // that stay.
    for (qsizetype i = 0; i < m_lines.size();)
        if (m_lines.at(i).startsWith(prefix))
            taken.append(m_lines.takeAt(i));
        else
            ++i;
    return taken;
}

QList<QByteArray> AppUnderBench::errorTail(int lines) const
{
    QFile file(m_errors.fileName());
    const QList<QByteArray> all =
        file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split('\n') : QList<QByteArray>();
    // The last `lines` lines, or all of them when there are fewer.
    return all.mid(std::max<qsizetype>(0, all.size() - lines));
}

void AppUnderBench::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks the app to end first, and kills it only if it has not finished within 10 s.
    m_process.terminate();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace kq::bench
