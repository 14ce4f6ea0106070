#pragma once

// The release app as the benchmarks run it: started with the benchmarks' hooks loaded into it
// (AppHooks.cpp, through LD_PRELOAD: the binary is the one users run), spoken to over its
// standard input and output, and measured from /proc with the processes it started.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTextStream>

#include <map>
#include <memory>
#include <utility>

namespace kq::bench {

// Resident memory of one process by what holds it, in MB; the hooks' own library left out.
struct Memory {
    double rss = -1;
    double pss = -1;
    double libraries = 0;
    double anonymous = 0;
    // The QML engine's JavaScript heap and compiled code (its memfd mappings).
    double engine = 0;
    // The windows' images shared with the X server.
    double windowImages = 0;
    double files = 0;
};

Memory readSmaps(qint64 pid);

// A process and every process it started, by name: the app's helper programs are part of what
// the app costs.
struct TreeMemory {
    double rss = 0;
    double pss = 0;
    // By process name ("palvox-kq-contacts"), summed over processes of one name.
    std::map<QString, Memory> processes;
};

TreeMemory readTree(qint64 pid);

// A process's peak resident memory (VmHWM), MB, since it started or since resetPeak().
double peakRss(qint64 pid);
void resetPeak(qint64 pid);

// malloc's own count in the app (its answer to "memory"), MB: in use (small blocks and the
// mapped ones), free in its arenas, and what its arenas span.
struct MallocMemory {
    double used = -1;
    double free = -1;
    double arenas = -1;
};

// How long to wait for a frame or an answer of the program: 30 s, or KQ_BENCH_WAIT_MS for a
// program slowed on purpose (under heaptrack or valgrind, through a wrapper that execs it).
int waitMs();

// An environment variable as a positive number of ms, else `otherwise`.
int envMs(const char* name, int otherwise);

// The programs of a command line (its arguments but the first) and the number of rounds given
// after them, `rounds` when none is: benchmarks that run several builds of the app in turn.
std::pair<QStringList, int> programsAndRounds(QStringList arguments, int rounds);
// The programs in a round's order: as given in odd rounds, reversed in even ones, so that each
// meets the machine first as often as last.
QStringList inTurn(QStringList programs, int round);

// One field of a thread's schedstat: its time on a CPU in ns (0), its time waiting for one (1),
// how many times it was put on one (2); -1 when gone.
double schedstat(qint64 pid, qint64 tid, int field);

// The median of the values that are not negative; -1 when there is none.
double median(QList<double> values);

class AppUnderBench {
public:
    AppUnderBench();
    ~AppUnderBench();
    AppUnderBench(const AppUnderBench&) = delete;
    AppUnderBench& operator=(const AppUnderBench&) = delete;

    // Starts `program` with the hooks loaded, Qt Quick's software renderer when `software`,
    // and `extra` set in its environment. false when it did not start.
    bool start(const QString& program, bool software = true, const QProcessEnvironment& extra = {});
    // start(), then waits for the frame after the session's set-up; false, with the end of the
    // program's standard error written to `report`, when it did not come.
    bool startSignedIn(const QString& program, QTextStream& report);
    qint64 pid() const { return m_pid; }
    // When the program was started, ns of CLOCK_MONOTONIC (the lines' clock).
    long long startedNs() const { return m_startedNs; }

    // The next line starting with `prefix` not taken yet, waiting (with the event loop running:
    // the development PBX in this process serves the app meanwhile) up to `timeoutMs`; empty
    // when none came.
    QByteArray waitLine(const QByteArray& prefix, int timeoutMs = waitMs());
    // Sends one command and waits for its answer ("done ...", "failed ...", "memory ...",
    // "stall ..."); empty when none came in time.
    QByteArray ask(const QByteArray& command);
    // Asks the app for malloc's count.
    MallocMemory mallocMemory();
    // Lines starting with `prefix` that came and were not taken, taken now.
    QList<QByteArray> take(const QByteArray& prefix);

    // The end of what the program wrote on its standard error, for a report.
    QList<QByteArray> errorTail(int lines = 20) const;
    // Ends the program (SIGTERM, then SIGKILL after 10 s).
    void stop();

private:
    void read();

    QProcess m_process;
    QTemporaryFile m_errors;
    qint64 m_pid = 0;
    long long m_startedNs = 0;
    QByteArray m_partial;
    QList<QByteArray> m_lines;
};

} // namespace kq::bench
