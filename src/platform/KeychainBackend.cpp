/*
 * Default asynchronous forms: each runs the matching synchronous call and returns its result as
 * the task's value, unless a backend overrides them.
 */
#include "platform/Keychain.h"

namespace kq {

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

} // namespace kq
