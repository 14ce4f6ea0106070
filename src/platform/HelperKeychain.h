#pragma once

#include "platform/HelperProcess.h"
#include "platform/Keychain.h"

#include <chrono>
#include <functional>
#include <mutex>

namespace kq {

// The Secret Service through the keychain helper, a program of the app's own
// (palvox-kq-keychain): its client libraries (GIO, with the D-Bus threads it starts) would
// otherwise stay mapped in the app for the few reads of its start-up. A helper ends once no
// request came for a while; the next call starts it again.
//
// The asynchronous forms (read, write, erase; main thread only, one at a time, as Keychain
// makes them) have a helper of their own: the request is written to its pipe and the answer
// read as it arrives, from the event loop, so the main thread never waits for the helper to
// start or answer. The blocking forms (get, set, remove; any thread) block their thread, as
// the Secret Service's calls do: on the main thread they use the same helper when no
// asynchronous call is waiting for it, elsewhere (and meanwhile) a second one, serialised.
//
// A helper that is missing, exits, answers garbage or does not answer in time is stopped: a
// read finds nothing and a write or removal fails with the reason, which is also logged.
class HelperKeychain final : public KeychainBackend {
public:
    // Long enough for the desktop to ask for the keyring's password.
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::minutes(2)};

    explicit HelperKeychain(QString program, std::chrono::milliseconds timeout = defaultTimeout);

    // The helper beside the app (a build tree), else where the app's modules are installed.
    static QString keychainHelper();

    std::optional<QString> get(const QString& service, const QString& account) override;
    KeychainStatus set(const QString& service, const QString& account,
                       const QString& value) override;
    KeychainStatus remove(const QString& service, const QString& account) override;

    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<KeychainStatus> write(QString service, QString account, QString value) override;
    QCoro::Task<KeychainStatus> erase(QString service, QString account) override;

    // Starts the asynchronous forms' helper without waiting for it, so that it has connected
    // by the time the first read goes out.
    void prepare() override;

private:
    // A blocking call: `read` reads the answer, nullopt after a failure, with its reason in
    // `error` when given.
    template <typename Read>
    auto call(const QByteArray& request, Read&& read, QString* error)
        -> decltype(read(QByteArray()));
    // Writes `request` to the asynchronous forms' helper and returns the answer frame once
    // `accept` took it; nullopt after a failure, with the helper stopped and the reason in
    // m_async.error().
    QCoro::Task<std::optional<QByteArray>> exchange(QByteArray request,
                                                    std::function<bool(const QByteArray&)> accept);
    // The next frame from the asynchronous forms' helper, read as it arrives; nullopt, with
    // `reason` set, when the helper exited, sent garbage or did not answer in time.
    QCoro::Task<std::optional<QByteArray>> nextFrame(QString* reason);

    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    HelperProcess m_helper;   // the blocking forms' off the main thread, guarded by m_mutex
    HelperProcess m_async;    // the asynchronous forms', main thread only
    bool m_asyncBusy = false; // an asynchronous call waits for m_async's answer
};

} // namespace kq
