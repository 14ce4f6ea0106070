#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

namespace kq::fakes {

namespace detail {

// Each child of this process with its state ('R', 'S', 'Z' for one that ended and was not
// reaped, ...), from /proc.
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
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(1).toInt() != getpid())
            continue;
        visit(pid, fields.at(0));
    }
}

} // namespace detail

// The running children of this process whose program file ends with `program`: what a test
// checks to tell that a helper program was started, or started again.
inline QList<pid_t> childProcesses(const QString& program)
{
    QList<pid_t> children;
    detail::visitChildren([&](pid_t pid, const QByteArray& state) {
        if (state == "Z")
            return;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) &&
            QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0)).endsWith(program))
            children.append(pid);
    });
    return children;
}

// The children of this process that ended and were not reaped (zombies).
inline QList<pid_t> endedUnreapedChildren()
{
    QList<pid_t> children;
    detail::visitChildren([&](pid_t pid, const QByteArray& state) {
        if (state == "Z")
            children.append(pid);
    });
    return children;
}

} // namespace kq::fakes
