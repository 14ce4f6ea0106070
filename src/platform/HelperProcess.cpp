#include "platform/HelperProcess.h"

#include "platform/HelperFrames.h"

#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kq {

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
    m_pid = pid;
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
    if (m_pid > 0) {
        // A helper between answers has nothing to finish: what it was asked is done.
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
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
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        stop();
    }
    return m_pid > 0 || start();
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
