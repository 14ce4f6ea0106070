#pragma once

#include "platform/Keychain.h"

#include <QMap>
#include <QPair>

#include <chrono>
#include <memory>
#include <mutex>

namespace kq {

// Secrets in memory, for tests that must not need a desktop keyring. It can be told to fail
// writes (set and remove) with a given reason; reads keep working.
class MemoryKeychain : public KeychainBackend {
public:
    using Key = QPair<QString, QString>; // service, account

    std::optional<QString> get(const QString& service, const QString& account) override;
    KeychainStatus set(const QString& service, const QString& account,
                       const QString& value) override;
    KeychainStatus remove(const QString& service, const QString& account) override;
    // Asynchronous calls answer after the delay set with answerAfter, as a slow keyring does.
    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<KeychainStatus> write(QString service, QString account, QString value) override;
    QCoro::Task<KeychainStatus> erase(QString service, QString account) override;

    // From now on asynchronous calls wait this long (on a timer) before they answer; zero makes
    // them answer at once.
    void answerAfter(std::chrono::milliseconds delay);
    // Reads of this item so far, by either form.
    int readCount(const QString& service, const QString& account) const;

    // From now on every write fails with this reason; an empty reason makes writes work again.
    void failWrites(const QString& reason);
    QMap<Key, QString> items() const;
    int writeCount() const;

    // Installs a fresh MemoryKeychain as the process's Keychain backend and returns it.
    static std::shared_ptr<MemoryKeychain> install();

private:
    mutable std::mutex m_mutex;
    QMap<Key, QString> m_items;
    QString m_failure;
    int m_writes = 0;
    QMap<Key, int> m_reads;
    std::chrono::milliseconds m_delay{0};
};

} // namespace kq
