#include "platform/HelperFrames.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <pthread.h>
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
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool written = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        bytes += n;
        size -= size_t(n);
    }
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
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    if (const ReadEnd end = readAll(fd, payload.data(), length, deadline); end != ReadEnd::Done)
        return fail(end);
    return payload;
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
        if (end != value && *end == '\0' && ms >= 0 && ms <= 3'600'000)
            return int(ms);
    }
    return 10'000;
}

} // namespace kq::helperFrames
