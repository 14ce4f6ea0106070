#pragma once

#include "platform/Keychain.h"

namespace kq {

// Secrets as items of the Secret Service's default collection, with the attributes "service"
// and "account". Every call is a synchronous D-Bus round trip; a locked collection may make
// the desktop ask for its password.
class SecretServiceKeychain : public KeychainBackend {
public:
    std::optional<QString> get(const QString& service, const QString& account) override;
    KeychainStatus set(const QString& service, const QString& account,
                       const QString& value) override;
    KeychainStatus remove(const QString& service, const QString& account) override;
};

} // namespace kq
