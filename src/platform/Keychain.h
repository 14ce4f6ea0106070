#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace kq {

// The outcome of a secret write or removal; the error text is meant for the user and the log.
struct KeychainStatus {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
};

// Where secrets live. The default is the desktop's Secret Service, reached through the keychain
// helper (HelperKeychain); tests swap in a fake.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    virtual std::optional<QString> get(const QString& service, const QString& account) = 0;
    virtual KeychainStatus set(const QString& service, const QString& account,
                               const QString& value) = 0;
    virtual KeychainStatus remove(const QString& service, const QString& account) = 0;

    // The same without holding up the calling thread's event loop. These run the synchronous
    // calls unless a backend answers asynchronously; called on the main thread only.
    virtual QCoro::Task<std::optional<QString>> read(QString service, QString account);
    virtual QCoro::Task<KeychainStatus> write(QString service, QString account, QString value);
    virtual QCoro::Task<KeychainStatus> erase(QString service, QString account);

    // Gets ready for asynchronous calls soon to come without waiting for anything; main thread
    // only. Nothing to do unless a backend has something to start.
    virtual void prepare() {}
};

// One text per (service, account). Reads give nothing on any failure; writes and removals say
// whether they worked. Synchronous; callable from any thread.
class Keychain {
public:
    static std::optional<QString> get(const QString& service, const QString& account);
    static KeychainStatus set(const QString& service, const QString& account, const QString& value);
    // Removing an item that does not exist succeeds.
    static KeychainStatus remove(const QString& service, const QString& account);

    // The asynchronous forms, for the main thread: its event loop runs while the keyring
    // answers. They run one at a time in the order they were called, so a removal cannot
    // overtake the write before it; with nothing ahead of it, a backend that answers at once
    // has finished when the call returns.
    static QCoro::Task<std::optional<QString>> read(QString service, QString account);
    static QCoro::Task<KeychainStatus> write(QString service, QString account, QString value);
    static QCoro::Task<KeychainStatus> erase(QString service, QString account);
    // Does, with the blocking calls and in the order made, every write and removal of the
    // asynchronous forms that has not ended yet, so that none is lost when the app quits while
    // the keyring is still answering (a renewed sign-in written in the background, say). Doing
    // one again when its own call ends later leaves the same items. Main thread only.
    static void finishPending();
    // Some write or removal of the asynchronous forms has not ended yet. Main thread only.
    static bool changesPending();
    // Lets the keyring get ready for the asynchronous calls of the sign-in path; returns at
    // once. Main thread only.
    static void prepare();
    // nullptr restores the Secret Service.
    static void setBackend(std::shared_ptr<KeychainBackend> backend);
};

} // namespace kq
