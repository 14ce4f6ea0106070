/*
 * Frames messages over pipes for both ends. On the app's side, writeFrame and readFrame move
 * length-prefixed frames, and sendAgainAfter judges a helper's exit. On the helper's side,
 * startHelper must run first: it checks the version argument and keeps the answers descriptor.
 * That descriptor goes to serve, which answers frames until the app closes stdin, a request cannot
 * be read or no request comes within the idle time.
 */
#include "platform/HelperFrames.h"

#include "kq/Version.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kq::helperFrames {

namespace {

// Writes all of `bytes` with SIGPIPE held back on this thread: a helper that has exited gives
// EPIPE here rather than ending the app.
bool writeAll(int fd, const char* bytes, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending before this write is left alone rather than consumed
    // here.
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool written = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        if (n <= 0) {
            written = false;
            break;
        }
        bytes += n;
        size -= size_t(n);
    }
    // errno is still the failed write's here. Waiting with a zero timeout takes only a SIGPIPE
    // already pending, so restoring the mask does not deliver it.
    if (!written && errno == EPIPE && !alreadyPending) {
        // Take the SIGPIPE this write raised before the mask is restored.
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

enum class ReadEnd { Done, Closed, Failed, TimedOut };

// The same deadline bounds every read of a frame, header and payload together, not each read
// alone. Without one, read blocks until data, end of file or an error.
ReadEnd readAll(int fd, char* bytes, size_t size,
                std::optional<std::chrono::steady_clock::time_point> deadline)
{
    while (size > 0) {
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return ReadEnd::TimedOut;
            pollfd p{fd, POLLIN, 0};
            // The wait is capped at 2^30 ms so it fits poll's int argument.
            const int ready = ::poll(&p, 1, int(std::min<qint64>(left.count(), 1 << 30)));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return ReadEnd::Failed;
            if (ready == 0)
                return ReadEnd::TimedOut;
        }
        const ssize_t n = ::read(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadEnd::Failed;
        if (n == 0)
            return ReadEnd::Closed;
        bytes += n;
        size -= size_t(n);
    }
    return ReadEnd::Done;
}

} // namespace

bool writeFrame(int fd, const QByteArray& payload)
{
    if (quint64(payload.size()) > MaxFrame)
        return false;
    const quint32 length = quint32(payload.size());
    const char header[4] = {char(length >> 24), char(length >> 16), char(length >> 8),
                            char(length)};
    return writeAll(fd, header, sizeof header) &&
           writeAll(fd, payload.constData(), size_t(payload.size()));
}

std::optional<QByteArray> readFrame(int fd, std::optional<std::chrono::milliseconds> timeout,
                                    QString* error)
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout)
        deadline = std::chrono::steady_clock::now() + *timeout;
    const auto fail = [error](ReadEnd end) -> std::optional<QByteArray> {
        if (error) {
            switch (end) {
            case ReadEnd::Closed:
                *error = QStringLiteral("it exited");
                break;
            case ReadEnd::TimedOut:
                *error = QStringLiteral("it did not answer in time");
                break;
            default:
                *error = QStringLiteral("it could not be read");
                break;
            }
        }
        return std::nullopt;
    };
    unsigned char header[4];
    if (const ReadEnd end = readAll(fd, reinterpret_cast<char*>(header), 4, deadline);
        end != ReadEnd::Done)
        return fail(end);
    const quint32 length = quint32(header[0]) << 24 | quint32(header[1]) << 16 |
                           quint32(header[2]) << 8 | quint32(header[3]);
    if (length > MaxFrame) {
        if (error)
            *error = QStringLiteral("it answered garbage (a frame of %1 bytes)").arg(length);
        return std::nullopt;
    }
    // The buffer is allocated only after the length check, so at most MaxFrame bytes.
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    if (const ReadEnd end = readAll(fd, payload.data(), length, deadline); end != ReadEnd::Done)
        return fail(end);
    return payload;
}

QByteArray versionArgument()
{
    return QByteArrayLiteral("--app-version=" PALVOX_VERSION);
}

bool sendAgainAfter(int waitStatus, QString& reason)
{
    if (!WIFEXITED(waitStatus))
        return false;
    if (WEXITSTATUS(waitStatus) == VersionExit)
        reason = QStringLiteral("it belongs to another version of the app than " PALVOX_VERSION);
    return WEXITSTATUS(waitStatus) == IdleExit;
}

std::optional<int> startHelper(int argc, char** argv, int& status)
{
    // The status is set before each check, so a failure leaves VersionExit for a wrong argument
    // and 1 when the descriptors cannot be set up.
    status = VersionExit;
    if (argc != 2 || versionArgument() != argv[1])
        return std::nullopt;
    status = 1;
    // The answers get a descriptor of 3 or above, closed on exec, before stdout is pointed at
    // stderr.
    const int answers = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return std::nullopt;
    status = 0;
    return answers;
}

int serve(int answers, const char* idleVariable, const Answer& answer)
{
    const int idleMs = idleMilliseconds(idleVariable);
    for (;;) {
        // Nothing of a request has been read: the app, finding this exit status, sends it again.
        if (!requestComes(idleMs))
            return IdleExit;
        // No timeout here: requestComes has already seen input, and a request's frame arrives in
        // full or not at all.
        const std::optional<QByteArray> request = readFrame(STDIN_FILENO, std::nullopt);
        if (!request)
            return 0;
        const std::optional<QByteArray> reply = answer(*request);
        if (!reply)
            return 2;
        if (!writeFrame(answers, *reply))
            return 0;
    }
}

bool requestComes(int idleMs)
{
    pollfd request{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    for (;;) {
        const int ready = ::poll(&request, 1, idleMs);
        if (ready >= 0)
            return ready > 0;
        if (errno != EINTR)
            return true; // the read that follows reports what is wrong
    }
}

int idleMilliseconds(const char* name)
{
    if (const char* value = std::getenv(name)) {
        char* end = nullptr;
        const long ms = std::strtol(value, &end, 10);
        // Only a whole decimal string from 0 to 3,600,000 counts: "500ms" falls back to 10 s. With
        // 0, the helper ends idle unless a request is already waiting.
        if (end != value && *end == '\0' && ms >= 0 && ms <= 3'600'000)
            return int(ms);
    }
    return 10'000;
}

} // namespace kq::helperFrames
