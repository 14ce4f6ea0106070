/*
 * Holds secrets in a map keyed by service and account under a mutex, counting reads per item and
 * writes overall. The coroutine forms wait on a timer when a delay is set and then call the
 * synchronous ones, so a read returns whatever was written during its wait, and both forms are
 * counted alike.
 */
#include "fakes/MemoryKeychain.h"

#include <QCoro/QCoroTimer>

namespace kq {

std::optional<QString> MemoryKeychain::get(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    // Counted before the lookup, so reads of missing items count too.
    ++m_reads[{service, account}];
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend())
        return std::nullopt;
    return *it;
}

KeychainStatus MemoryKeychain::set(const QString& service, const QString& account,
                                   const QString& value)
{
    std::lock_guard lock(m_mutex);
    // Failed writes are counted as well.
    ++m_writes;
    if (!m_failure.isEmpty())
        return {false, m_failure};
    m_items.insert({service, account}, value);
    return {};
}

KeychainStatus MemoryKeychain::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    ++m_writes;
    if (!m_failure.isEmpty())
        return {false, m_failure};
    m_items.remove({service, account});
    return {};
}

QCoro::Task<std::optional<QString>> MemoryKeychain::read(QString service, QString account)
{
    // The delay is copied before the wait, so calling answerAfter meanwhile affects only later
    // calls.
    if (const auto delay = m_delay; delay.count() > 0)
        co_await QCoro::sleepFor(delay);
    co_return get(service, account);
}

QCoro::Task<KeychainStatus> MemoryKeychain::write(QString service, QString account, QString value)
{
    if (const auto delay = m_delay; delay.count() > 0)
        co_await QCoro::sleepFor(delay);
    co_return set(service, account, value);
}

QCoro::Task<KeychainStatus> MemoryKeychain::erase(QString service, QString account)
{
    if (const auto delay = m_delay; delay.count() > 0)
        co_await QCoro::sleepFor(delay);
    co_return remove(service, account);
}

void MemoryKeychain::answerAfter(std::chrono::milliseconds delay)
{
    m_delay = delay;
}

int MemoryKeychain::readCount(const QString& service, const QString& account) const
{
    std::lock_guard lock(m_mutex);
    return m_reads.value({service, account});
}

void MemoryKeychain::failWrites(const QString& reason)
{
    std::lock_guard lock(m_mutex);
    m_failure = reason;
}

QMap<MemoryKeychain::Key, QString> MemoryKeychain::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

int MemoryKeychain::writeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

// The backend and the returned pointer share one instance, so the test sees exactly what the code
// under test stored.
std::shared_ptr<MemoryKeychain> MemoryKeychain::install()
{
    auto keychain = std::make_shared<MemoryKeychain>();
    Keychain::setBackend(keychain);
    return keychain;
}

} // namespace kq
