#pragma once

// CPU time of processes and of this process's threads, read from /proc, for the benchmarks.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

#include <map>

namespace kq::bench {

// utime + stime of one /proc/.../stat file, in seconds (0 when it cannot be read).
inline double statCpuSeconds(const QString& path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// A process's CPU seconds, its threads included.
inline double processCpuSeconds(qint64 pid)
{
    return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid));
}

struct ThreadGroup {
    double seconds = 0;
    int threads = 0;
};

// This process's threads by name, with their CPU seconds summed.
inline std::map<QByteArray, ThreadGroup> threadCpu()
{
    std::map<QByteArray, ThreadGroup> groups;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        auto& group = groups[comm.readAll().trimmed()];
        group.seconds += statCpuSeconds(tasks.filePath(t + QStringLiteral("/stat")));
        ++group.threads;
    }
    return groups;
}

// CPU seconds of this process's threads named `name` (the core's loop thread is "kq-sip").
inline double threadCpuSeconds(const QByteArray& name)
{
    const auto groups = threadCpu();
    const auto it = groups.find(name);
    return it == groups.end() ? 0 : it->second.seconds;
}

} // namespace kq::bench
