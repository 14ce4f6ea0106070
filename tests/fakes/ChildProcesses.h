#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <map>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace kq::fakes {

namespace detail {

// Each child of this process, from /proc: its process id, its name (the kernel keeps the first
// 15 bytes of a program's name, also once it has ended) and its state ('Z' once it has ended and
// was not reaped).
template <typename Visit> void visitChildren(Visit&& visit)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields.at(1).toInt() != getpid())
            continue;
        visit(pid, line.mid(open + 1, close - open - 1), fields.at(0));
    }
}

} // namespace detail

// The children of this process running `program` (a file name) that it has not reaped yet, each
// with its exit status once it has ended (-1: a signal ended it); nullopt while it runs. Read
// without reaping them, so the code under test still finds their status: what a test checks to
// tell that a helper program was started, started again, or ended by itself.
inline std::map<pid_t, std::optional<int>> childProcessStates(const QString& program)
{
    const QByteArray wanted = program.toLocal8Bit().left(15);
    std::map<pid_t, std::optional<int>> children;
    detail::visitChildren([&](pid_t pid, const QByteArray& name, const QByteArray&) {
        if (name != wanted)
            return;
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != pid)
            children[pid] = std::nullopt;
        else
            children[pid] = info.si_code == CLD_EXITED ? info.si_status : -1;
    });
    return children;
}

// The running children of this process running `program`.
inline QList<pid_t> childProcesses(const QString& program)
{
    QList<pid_t> running;
    for (const auto& [pid, exitStatus] : childProcessStates(program)) {
        if (!exitStatus)
            running.append(pid);
    }
    return running;
}

// The children of this process that ended and were not reaped (zombies), whatever they ran.
inline QList<pid_t> endedUnreapedChildren()
{
    QList<pid_t> ended;
    detail::visitChildren([&](pid_t pid, const QByteArray&, const QByteArray& state) {
        if (state == "Z")
            ended.append(pid);
    });
    return ended;
}

} // namespace kq::fakes
