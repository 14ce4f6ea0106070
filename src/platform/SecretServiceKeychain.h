#pragma once

#include "platform/Keychain.h"

namespace kq {

// Secrets as items of the Secret Service's default collection, with the attributes "service"
// and "account". get, set and remove are synchronous D-Bus round trips; read, write and erase
// make the same calls asynchronously on a main thread whose event loop runs GLib's default
// context (Qt's on Linux), where the answers arrive, and fall back to the synchronous calls
// anywhere else. No other thread is involved. A locked collection may make the desktop ask for
// its password.
class SecretServiceKeychain : public KeychainBackend {
public:
    std::optional<QString> get(const QString& service, const QString& account) override;
    KeychainStatus set(const QString& service, const QString& account,
                       const QString& value) override;
    KeychainStatus remove(const QString& service, const QString& account) override;

    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<KeychainStatus> write(QString service, QString account, QString value) override;
    QCoro::Task<KeychainStatus> erase(QString service, QString account) override;

    // Connects to the Secret Service and opens its session (a key exchange over the bus) ahead
    // of the first call, which then finds both ready; a failure is left for that call to meet.
    static void connectAhead();
};

} // namespace kq
