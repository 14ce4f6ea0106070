#include "fakes/MemoryKeychain.h"

namespace kq {

std::optional<QString> MemoryKeychain::get(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_items.constFind({service, account});
    if (it == m_items.cend())
        return std::nullopt;
    return *it;
}

KeychainStatus MemoryKeychain::set(const QString& service, const QString& account,
                                   const QString& value)
{
    std::lock_guard lock(m_mutex);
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

std::shared_ptr<MemoryKeychain> MemoryKeychain::install()
{
    auto keychain = std::make_shared<MemoryKeychain>();
    Keychain::setBackend(keychain);
    return keychain;
}

} // namespace kq
