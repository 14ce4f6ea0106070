/*
 * Routes secret reads, writes and removals to one shared backend. That backend is made on first
 * use as a HelperKeychain unless setBackend chose another. The synchronous forms call the backend
 * directly. The coroutine forms queue through the shared Turns record: each call awaits TakeTurn
 * and holds the turn until its EndTurn is destroyed at the coroutine's end, which passes the turn
 * to the oldest waiter. Write and erase also note a PendingChange before queueing, so
 * finishPending can redo, with the blocking calls, each asynchronous change not yet ended.
 */
#include "platform/Keychain.h"
#include "platform/HelperKeychain.h"

#include <QCoreApplication>

#include <coroutine>
#include <deque>
#include <mutex>

namespace kq {

namespace {

// Guards chosenBackend, because the synchronous forms may run on any thread.
std::mutex backendMutex;
std::shared_ptr<KeychainBackend> chosenBackend;

// Hands out a copy of the shared pointer, so a later setBackend cannot destroy a backend that a
// call is still using.
std::shared_ptr<KeychainBackend> backend()
{
    std::lock_guard lock(backendMutex);
    // Null means nothing was chosen yet or setBackend(nullptr) ran; either way the helper backend
    // is made again here.
    if (!chosenBackend)
        chosenBackend = std::make_shared<HelperKeychain>(HelperKeychain::keychainHelper());
    return chosenBackend;
}

// The asynchronous calls take turns (main thread only): one runs, the others wait in order.
struct Turns {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;
};
Turns turns;

struct TakeTurn {
    // exchange sets busy and returns its old value: a free turn is taken at once without
    // suspending, and a busy one makes the caller wait.
    bool await_ready() const noexcept { return !std::exchange(turns.busy, true); }
    // Waiters join at the back; EndTurn resumes them from the front, so calls run in the order
    // they asked.
    void await_suspend(std::coroutine_handle<> waiter) { turns.waiting.push_back(waiter); }
    void await_resume() const noexcept {}
};

// Hands the turn to the next call when the one holding it ends. The next one resumes from the
// event loop, not from inside the call that ended.
struct EndTurn {
    EndTurn() = default;
    EndTurn(const EndTurn&) = delete;
    EndTurn& operator=(const EndTurn&) = delete;
    // When a waiter exists, busy stays true, so a call arriving before the queued resume still has
    // to wait behind it.
    ~EndTurn()
    {
        if (turns.waiting.empty()) {
            turns.busy = false;
            return;
        }
        const std::coroutine_handle<> next = turns.waiting.front();
        turns.waiting.pop_front();
        // With no application object there is no event loop to queue on, so the next call resumes
        // inline.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [next] { next.resume(); }, Qt::QueuedConnection);
        else
            next.resume();
    }
};

// Writes and removals of the asynchronous forms not ended yet, in the order made (main thread).
struct Change {
    // Distinguishes duplicate changes to the same item, so each PendingChange erases only its own
    // entry.
    quint64 id;
    QString service;
    QString account;
    std::optional<QString> value; // none: a removal
};
std::deque<Change> pendingChanges;
quint64 lastChangeId = 0;

// Notes a change while its call runs; it is dropped when the call ends.
class PendingChange {
public:
    PendingChange(QString service, QString account, std::optional<QString> value)
        : m_id(++lastChangeId)
    {
        pendingChanges.push_back({m_id, std::move(service), std::move(account), std::move(value)});
    }
    PendingChange(const PendingChange&) = delete;
    PendingChange& operator=(const PendingChange&) = delete;
    ~PendingChange()
    {
        // Finds nothing when finishPending has already taken the list.
        std::erase_if(pendingChanges, [this](const Change& change) { return change.id == m_id; });
    }

private:
    quint64 m_id;
};

} // namespace

QCoro::Task<std::optional<QString>> Keychain::read(QString service, QString account)
{
    co_await TakeTurn{};
    // Made only once the turn is held, so its destructor hands on only a turn this call owns.
    const EndTurn end;
    // Fetched after the wait, so a setBackend made while this call was queued applies to it.
    const std::shared_ptr<KeychainBackend> chosen = backend();
    co_return co_await chosen->read(std::move(service), std::move(account));
}

QCoro::Task<KeychainStatus> Keychain::write(QString service, QString account, QString value)
{
    // Noted before waiting, so a change still queued behind others counts for changesPending and
    // finishPending. Locals die in reverse order, so the turn is handed on before this entry is
    // dropped.
    const PendingChange pending(service, account, value);
    co_await TakeTurn{};
    const EndTurn end;
    const std::shared_ptr<KeychainBackend> chosen = backend();
    co_return co_await chosen->write(std::move(service), std::move(account), std::move(value));
}

QCoro::Task<KeychainStatus> Keychain::erase(QString service, QString account)
{
    const PendingChange pending(service, account, std::nullopt);
    co_await TakeTurn{};
    const EndTurn end;
    const std::shared_ptr<KeychainBackend> chosen = backend();
    co_return co_await chosen->erase(std::move(service), std::move(account));
}

// The synchronous forms bypass both the turns and the pending list.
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

bool Keychain::changesPending()
{
    return !pendingChanges.empty();
}

void Keychain::finishPending()
{
    // Empties the list before replaying it. For example, a pending write to an item followed by
    // its pending erase becomes a set and then a remove, in that order.
    const std::deque<Change> changes = std::exchange(pendingChanges, {});
    const std::shared_ptr<KeychainBackend> chosen = backend();
    for (const Change& change : changes) {
        const KeychainStatus status =
            change.value ? chosen->set(change.service, change.account, *change.value)
                         : chosen->remove(change.service, change.account);
        // A failure is only logged, and the remaining changes still run.
        if (!status)
            qWarning("keyring change at quit failed: %s", qPrintable(status.error));
    }
}

void Keychain::prepare()
{
    backend()->prepare();
}

void Keychain::setBackend(std::shared_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(backendMutex);
    chosenBackend = std::move(backend);
}

} // namespace kq
