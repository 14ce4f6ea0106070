#include "platform/HelperContactStore.h"

#include "platform/ContactWire.h"
#include "platform/LoadedModule.h"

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

namespace {

const QString helperName = QStringLiteral("palvox-kq-contacts");

} // namespace

HelperContactStore::HelperContactStore(QString program, std::chrono::milliseconds timeout)
    : m_program(std::move(program)), m_timeout(timeout)
{}

HelperContactStore::~HelperContactStore()
{
    const std::lock_guard lock(m_mutex);
    stop();
}

QString HelperContactStore::contactsHelper()
{
    return loadedModule::path(helperName);
}

bool HelperContactStore::start()
{
    const auto startFailed = [this](int error) {
        fail(QStringLiteral("the address book helper did not start: %1: %2")
                 .arg(m_program, QString::fromLocal8Bit(std::strerror(error))));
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
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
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

int HelperContactStore::stop()
{
    int status = -1;
    if (m_requests >= 0)
        ::close(m_requests);
    if (m_answers >= 0)
        ::close(m_answers);
    m_requests = m_answers = -1;
    if (m_pid > 0) {
        // A helper between answers has nothing to finish: the address book keeps no state of
        // ours, and the service completes what it was asked.
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
    return status;
}

void HelperContactStore::fail(const QString& reason)
{
    qWarning().noquote() << reason;
    m_error = reason;
}

template <typename Read>
auto HelperContactStore::call(const QByteArray& request, Read&& read)
    -> decltype(read(QByteArray()))
{
    // A helper that has ended since the last call (idle, crashed, killed) is started again.
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        stop();
    }
    QString reason;
    // A second try only after a helper that ended for want of requests just as this one came:
    // it read none of it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_pid <= 0 && !start())
            return std::nullopt;
        if (!contactWire::writeFrame(m_requests, request)) {
            reason = QStringLiteral("it exited");
        } else if (const auto frame = contactWire::readFrame(m_answers, m_timeout, &reason)) {
            if (auto answer = read(*frame))
                return answer;
            reason = QStringLiteral("it answered garbage");
            break;
        }
        const int status = stop();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != contactWire::IdleExit)
            break;
    }
    stop();
    fail(QStringLiteral("the address book helper failed: %1").arg(reason));
    return std::nullopt;
}

bool HelperContactStore::available()
{
    const std::lock_guard lock(m_mutex);
    return call(contactWire::available(), contactWire::readAvailable).value_or(false);
}

QList<ContactStore::Contact> HelperContactStore::contacts()
{
    const std::lock_guard lock(m_mutex);
    return call(contactWire::contacts(), contactWire::readContacts).value_or(QList<Contact>());
}

std::optional<ContactStore::Group> HelperContactStore::ensureGroup(const QString& name)
{
    const std::lock_guard lock(m_mutex);
    return call(contactWire::ensureGroup(name), contactWire::readEnsureGroup)
        .value_or(std::nullopt);
}

ContactStore::Lookup HelperContactStore::find(const QString& id)
{
    const std::lock_guard lock(m_mutex);
    return call(contactWire::find(id), contactWire::readFind).value_or(Lookup::Unknown);
}

ContactStore::SaveResult HelperContactStore::save(const SaveRequest& request)
{
    const std::lock_guard lock(m_mutex);
    if (auto result = call(contactWire::save(request), contactWire::readSave))
        return *std::move(result);
    return SaveResult{m_error, {}};
}

} // namespace kq
