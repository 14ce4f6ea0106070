#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"

#include <QCoreApplication>

#include <coroutine>
#include <deque>
#include <mutex>

namespace kq {

namespace {

std::mutex backendMutex;
std::shared_ptr<KeychainBackend> chosenBackend;

std::shared_ptr<KeychainBackend> backend()
{
    std::lock_guard lock(backendMutex);
    if (!chosenBackend)
        chosenBackend = std::make_shared<SecretServiceKeychain>();
    return chosenBackend;
}

// The asynchronous calls take turns (main thread only): one runs, the others wait in order.
struct Turns {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;
};
Turns turns;

struct TakeTurn {
    bool await_ready() const noexcept { return !std::exchange(turns.busy, true); }
    void await_suspend(std::coroutine_handle<> waiter) { turns.waiting.push_back(waiter); }
    void await_resume() const noexcept {}
};

// Hands the turn to the next call when the one holding it ends. The next one resumes from the
// event loop, not from inside the call that ended.
struct EndTurn {
    EndTurn() = default;
    EndTurn(const EndTurn&) = delete;
    EndTurn& operator=(const EndTurn&) = delete;
    ~EndTurn()
    {
        if (turns.waiting.empty()) {
            turns.busy = false;
            return;
        }
        const std::coroutine_handle<> next = turns.waiting.front();
        turns.waiting.pop_front();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [next] { next.resume(); }, Qt::QueuedConnection);
        else
            next.resume();
    }
};

} // namespace

QCoro::Task<std::optional<QString>> KeychainBackend::read(QString service, QString account)
{
    co_return get(service, account);
}

QCoro::Task<KeychainStatus> KeychainBackend::write(QString service, QString account, QString value)
{
    co_return set(service, account, value);
}

QCoro::Task<KeychainStatus> KeychainBackend::erase(QString service, QString account)
{
    co_return remove(service, account);
}

QCoro::Task<std::optional<QString>> Keychain::read(QString service, QString account)
{
    co_await TakeTurn{};
    const EndTurn end;
    const std::shared_ptr<KeychainBackend> chosen = backend();
    co_return co_await chosen->read(std::move(service), std::move(account));
}

QCoro::Task<KeychainStatus> Keychain::write(QString service, QString account, QString value)
{
    co_await TakeTurn{};
    const EndTurn end;
    const std::shared_ptr<KeychainBackend> chosen = backend();
    co_return co_await chosen->write(std::move(service), std::move(account), std::move(value));
}

QCoro::Task<KeychainStatus> Keychain::erase(QString service, QString account)
{
    co_await TakeTurn{};
    const EndTurn end;
    const std::shared_ptr<KeychainBackend> chosen = backend();
    co_return co_await chosen->erase(std::move(service), std::move(account));
}

std::optional<QString> Keychain::get(const QString& service, const QString& account)
{
    return backend()->get(service, account);
}

KeychainStatus Keychain::set(const QString& service, const QString& account, const QString& value)
{
    return backend()->set(service, account, value);
}

KeychainStatus Keychain::remove(const QString& service, const QString& account)
{
    return backend()->remove(service, account);
}

void Keychain::setBackend(std::shared_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(backendMutex);
    chosenBackend = std::move(backend);
}

} // namespace kq
