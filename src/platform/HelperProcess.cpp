#include "platform/HelperProcess.h"

#include "platform/HelperFrames.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <utility>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kq {

// A helper's process and, once reaped, its wait status. Its number is signalled and waited for
// only under the lock and only until it is reaped, so never once it may belong to another.
struct HelperProcess::Child {
    explicit Child(pid_t pid) : pid(pid) {}

    // Reaps the helper if it has ended; true once it is reaped.
    bool ended()
    {
        const std::lock_guard lock(mutex);
        return reap(WNOHANG);
    }

    // Kills the helper unless it ended, and reaps it; its wait status.
    int end()
    {
        const std::lock_guard lock(mutex);
        if (!status)
            ::kill(pid, SIGKILL);
        reap(0);
        return status.value_or(-1);
    }

    // Reaps it as the event loop hears it end, from its pid file descriptor.
    static void reapWhenEnded(const std::shared_ptr<Child>& child)
    {
        QCoreApplication* app = QCoreApplication::instance();
        // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
        const int fd = app ? int(::syscall(SYS_pidfd_open, child->pid, 0)) : -1;
        if (fd < 0)
            return; // reaped by the next call or by stop()
        QMetaObject::invokeMethod(
            app,
            [app, fd, child] {
                auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
                QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
                QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                                 [notifier, child] {
                                     child->ended();
                                     notifier->setEnabled(false);
                                     notifier->deleteLater();
                                 });
            },
            Qt::QueuedConnection);
    }

    std::mutex mutex;
    const pid_t pid;
    std::optional<int> status;

private:
    bool reap(int options)
    {
        int waited = 0;
        while (!status) {
            const pid_t reaped = ::waitpid(pid, &waited, options);
            if (reaped == pid)
                status = waited;
            else if (reaped == 0 || errno != EINTR)
                break;
        }
        return status.has_value();
    }
};

HelperProcess::HelperProcess(QString program, QString what, std::chrono::milliseconds timeout)
    : m_program(std::move(program)), m_what(std::move(what)), m_timeout(timeout)
{}

HelperProcess::~HelperProcess()
{
    stop();
}

bool HelperProcess::start()
{
    const auto startFailed = [this](int error) {
        fail(QStringLiteral("the %1 helper did not start: %2: %3")
                 .arg(m_what, m_program, QString::fromLocal8Bit(std::strerror(error))));
        return false;
    };
    int requests[2];
    int answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0)
        return startFailed(errno);
    if (pipe2(answers, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(requests[0]);
        ::close(requests[1]);
        return startFailed(error);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answers[1], STDOUT_FILENO);
    // Nothing else of the app's reaches the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const QByteArray program = m_program.toLocal8Bit();
    QByteArray version = helperFrames::versionArgument();
    char* argv[] = {const_cast<char*>(program.constData()), version.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(requests[0]);
    ::close(answers[1]);
    if (error != 0) {
        ::close(requests[1]);
        ::close(answers[0]);
        return startFailed(error);
    }
    m_child = std::make_shared<Child>(pid);
    Child::reapWhenEnded(m_child);
    m_requests = requests[1];
    m_answers = answers[0];
    return true;
}

int HelperProcess::stop()
{
    int status = -1;
    if (m_requests >= 0)
        ::close(m_requests);
    if (m_answers >= 0)
        ::close(m_answers);
    m_requests = m_answers = -1;
    // A helper between answers has nothing to finish: what it was asked is done.
    if (m_child)
        status = std::exchange(m_child, nullptr)->end();
    return status;
}

void HelperProcess::fail(const QString& reason)
{
    qWarning().noquote() << reason;
    m_error = reason;
}

bool HelperProcess::ready()
{
    // A helper that has ended since the last call (idle, crashed, killed) is started again.
    if (m_child && m_child->ended())
        stop();
    return m_child || start();
}

bool HelperProcess::send(const QByteArray& request)
{
    return m_requests >= 0 && helperFrames::writeFrame(m_requests, request);
}

bool HelperProcess::run(const QByteArray& request,
                        const std::function<bool(const QByteArray&)>& accept)
{
    QString reason;
    // A second try only after a helper that ended for want of requests just as this one came:
    // it read none of it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ready())
            return false;
        if (!send(request)) {
            reason = QStringLiteral("it exited");
        } else if (const auto frame = helperFrames::readFrame(m_answers, m_timeout, &reason)) {
            if (accept(*frame))
                return true;
            reason = QStringLiteral("it answered garbage");
            break;
        }
        if (!helperFrames::sendAgainAfter(stop(), reason))
            break;
    }
    stop();
    fail(QStringLiteral("the %1 helper failed: %2").arg(m_what, reason));
    return false;
}

} // namespace kq
