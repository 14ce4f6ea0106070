/*
 * Implements the keychain backend by sending framed requests to a separate helper program and
 * parsing its answers with keychainWire. The blocking forms go through call(), which uses the
 * asynchronous forms' helper when on the main thread and that helper is idle, and the second,
 * mutex-guarded helper otherwise. The coroutine forms go through exchange(), which sends one
 * request on m_async and awaits nextFrame(). nextFrame reads the pipe without blocking and
 * suspends on Readable between reads. m_asyncBusy, set for the whole of an exchange, is the state
 * the two paths share.
 */
#include "platform/HelperKeychain.h"

#include "platform/KeychainWire.h"
#include "platform/LoadedModule.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <coroutine>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kq {

namespace {

using Clock = std::chrono::steady_clock;

// Suspends until `fd` has something to read or `wait` has passed; true when it is readable.
// The waiter resumes from the event loop, never inside the notifier's or the timer's signal.
class Readable {
public:
    // Holds only the descriptor and the wait. The notifier and timer are made at suspension and
    // live in the awaiter, inside the coroutine frame, until the co_await finishes.
    Readable(int fd, std::chrono::milliseconds wait) : m_fd(fd), m_wait(wait) {}

    // Always suspends, even when data is already waiting: the notifier then fires on the next pass
    // of the event loop.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        // Queued on the notifier: a coroutine destroyed meanwhile takes the resumption with it.
        const auto wake = [this, waiter](bool readable) {
            // Whichever comes first, readable or timed out, records the outcome and silences the
            // other source, so the coroutine is resumed once only.
            m_readable = readable;
            m_notifier->setEnabled(false);
            m_timer->stop();
            QMetaObject::invokeMethod(
                m_notifier.get(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [wake] { wake(true); });
        QObject::connect(m_timer.get(), &QTimer::timeout, m_notifier.get(),
                         [wake] { wake(false); });
        // The wait is the time left to the caller's deadline, not a fresh timeout.
        m_timer->start(m_wait);
    }
    bool await_resume() const noexcept { return m_readable; }

private:
    int m_fd;
    std::chrono::milliseconds m_wait;
    bool m_readable = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace

// Both helpers run the same program. m_timeout is also kept because nextFrame measures the answer
// deadline itself.
HelperKeychain::HelperKeychain(QString program, std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_helper(program, QStringLiteral("keychain"), timeout),
      m_async(std::move(program), QStringLiteral("keychain"), timeout)
{}

QString HelperKeychain::keychainHelper()
{
    return loadedModule::path(QStringLiteral("palvox-kq-keychain"));
}

template <typename Read>
auto HelperKeychain::call(const QByteArray& request, Read&& read, QString* error)
    -> decltype(read(QByteArray()))
{
    // On the main thread between asynchronous calls, their helper (already started, and
    // connected) answers: its pipe is free.
    const QCoreApplication* app = QCoreApplication::instance();
    // m_async is used without the lock because it is only touched on the main thread. m_asyncBusy
    // is true while an exchange is suspended waiting for its answer, and the pipe then carries
    // that other request's reply.
    if (!m_asyncBusy && app && QThread::currentThread() == app->thread()) {
        auto answer = m_async.call(request, read);
        if (!answer && error)
            *error = m_async.error();
        return answer;
    }
    // Every other call, whether from another thread or made while an exchange waits, shares
    // m_helper one call at a time.
    const std::lock_guard lock(m_mutex);
    auto answer = m_helper.call(request, read);
    if (!answer && error)
        *error = m_helper.error();
    return answer;
}

std::optional<QString> HelperKeychain::get(const QString& service, const QString& account)
{
    // call wraps readGet's result in a further optional: it is empty after a failure and otherwise
    // holds the lookup's own optional. value_or therefore folds a failed helper and a missing
    // entry into the same nullopt, and the reason is not asked for.
    return call(keychainWire::get(service, account), keychainWire::readGet, nullptr)
        .value_or(std::nullopt);
}

KeychainStatus HelperKeychain::set(const QString& service, const QString& account,
                                   const QString& value)
{
    QString error;
    // A failure leaves call's result empty and puts its reason in error, which is returned as a
    // failed status.
    if (auto status =
            call(keychainWire::set(service, account, value), keychainWire::readSet, &error))
        return *status;
    return {false, error};
}

KeychainStatus HelperKeychain::remove(const QString& service, const QString& account)
{
    QString error;
    if (auto status =
            call(keychainWire::remove(service, account), keychainWire::readRemove, &error))
        return *status;
    return {false, error};
}

void HelperKeychain::prepare()
{
    m_async.ready();
}

QCoro::Task<std::optional<QString>> HelperKeychain::read(QString service, QString account)
{
    // The accept check parses the frame only to confirm it is a get answer. The parse is repeated
    // below, where its outer optional is then known to be set.
    const std::optional<QByteArray> frame =
        co_await exchange(keychainWire::get(service, account),
                          [](const QByteArray& f) { return keychainWire::readGet(f).has_value(); });
    co_return frame ? *keychainWire::readGet(*frame) : std::nullopt;
}

QCoro::Task<KeychainStatus> HelperKeychain::write(QString service, QString account, QString value)
{
    const std::optional<QByteArray> frame =
        co_await exchange(keychainWire::set(service, account, value),
                          [](const QByteArray& f) { return keychainWire::readSet(f).has_value(); });
    if (!frame)
        co_return KeychainStatus{false, m_async.error()};
    co_return *keychainWire::readSet(*frame);
}

QCoro::Task<KeychainStatus> HelperKeychain::erase(QString service, QString account)
{
    const std::optional<QByteArray> frame =
        co_await exchange(keychainWire::remove(service, account), [](const QByteArray& f) {
            return keychainWire::readRemove(f).has_value();
        });
    if (!frame)
        co_return KeychainStatus{false, m_async.error()};
    co_return *keychainWire::readRemove(*frame);
}

QCoro::Task<std::optional<QByteArray>>
HelperKeychain::exchange(QByteArray request, std::function<bool(const QByteArray&)> accept)
{
    // A blocking call on the main thread meanwhile goes to the other helper.
    m_asyncBusy = true;
    // Clears the flag on every exit, including a failed start and the coroutine being destroyed
    // while suspended.
    const auto idle = qScopeGuard([this] { m_asyncBusy = false; });
    QString reason;
    // A second try only after a helper that ended for want of requests just as this one came:
    // it read none of it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A start failure returns at once: ready() has already logged it and kept the reason, so
        // fail() is not called again.
        if (!m_async.ready())
            co_return std::nullopt;
        if (!m_async.send(request)) {
            reason = QStringLiteral("it exited");
        } else if (std::optional<QByteArray> frame = co_await nextFrame(&reason)) {
            if (accept(*frame))
                co_return frame;
            reason = QStringLiteral("it answered garbage");
            // A garbage answer is never retried, since the helper did read the request.
            break;
        }
        // The helper is stopped before deciding. sendAgainAfter gets its wait status and the
        // reason, and it alone decides whether the second attempt runs.
        if (!helperFrames::sendAgainAfter(m_async.stop(), reason))
            break;
    }
    // After a stop inside the loop there is no child and both pipes are closed, so this stop()
    // does nothing and gives -1.
    m_async.stop();
    m_async.fail(QStringLiteral("the keychain helper failed: %1").arg(reason));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> HelperKeychain::nextFrame(QString* reason)
{
    // The descriptor is made non-blocking on every call so that reads below return EAGAIN instead
    // of blocking the main thread. A failing fcntl, including one on -1, ends the read.
    const int fd = m_async.answers();
    if (const int flags = ::fcntl(fd, F_GETFL);
        flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        *reason = QStringLiteral("it could not be read");
        co_return std::nullopt;
    }
    // One deadline covers the whole frame, so a helper trickling bytes cannot stretch the wait
    // past m_timeout.
    const Clock::time_point deadline = Clock::now() + m_timeout;
    QByteArray bytes;
    for (;;) {
        // A frame is a 4-byte big-endian length followed by that many bytes. For example, header
        // 00 00 00 05 plus five payload bytes make 9 bytes, and the last 5 are returned.
        if (bytes.size() >= 4) {
            const auto* header = reinterpret_cast<const unsigned char*>(bytes.constData());
            const quint32 length = quint32(header[0]) << 24 | quint32(header[1]) << 16 |
                                   quint32(header[2]) << 8 | quint32(header[3]);
            // One request, one frame: more than that is no answer either.
            if (length > helperFrames::MaxFrame || quint64(bytes.size()) > 4 + quint64(length)) {
                *reason = QStringLiteral("it answered garbage");
                co_return std::nullopt;
            }
            if (quint64(bytes.size()) == 4 + quint64(length))
                co_return bytes.mid(4);
        }
        char chunk[4096];
        // Each read takes at most 4096 bytes, and the header is checked again after every chunk. A
        // bad length is therefore rejected as soon as its four bytes arrive.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, n);
            continue;
        }
        if (n == 0) {
            *reason = QStringLiteral("it exited");
            co_return std::nullopt;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            *reason = QStringLiteral("it could not be read");
            co_return std::nullopt;
        }
        // Rounded up, so 0.3 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        // An expired deadline and a timed-out wait give the same reason. A readable wake loops
        // back to read.
        if (left.count() <= 0 || !co_await Readable(fd, left)) {
            *reason = QStringLiteral("it did not answer in time");
            co_return std::nullopt;
        }
    }
}

} // namespace kq
