#include "platform/Keychain.h"
#include "platform/SecretServiceKeychain.h"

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

} // namespace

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
