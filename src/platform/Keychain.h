#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace kq {

// The outcome of a secret write or removal; the error text is meant for the user and the log.
struct KeychainStatus {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
};

// Where secrets live. The default is the desktop's Secret Service; tests swap in a fake.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    virtual std::optional<QString> get(const QString& service, const QString& account) = 0;
    virtual KeychainStatus set(const QString& service, const QString& account,
                               const QString& value) = 0;
    virtual KeychainStatus remove(const QString& service, const QString& account) = 0;
};

// One text per (service, account). Reads give nothing on any failure; writes and removals say
// whether they worked. Synchronous; callable from any thread.
class Keychain {
public:
    static std::optional<QString> get(const QString& service, const QString& account);
    static KeychainStatus set(const QString& service, const QString& account, const QString& value);
    // Removing an item that does not exist succeeds.
    static KeychainStatus remove(const QString& service, const QString& account);
    // nullptr restores the Secret Service.
    static void setBackend(std::shared_ptr<KeychainBackend> backend);
};

} // namespace kq
