#pragma once

#include "platform/ContactStore.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace kq {

// A ContactStore answered by the contacts helper, a program of the app's own
// (palvox-kq-contacts) that links the address book. Its libraries (Evolution Data Server and
// what it pulls in) cost more memory than all the app's other libraries together, so the app
// keeps them out of its own process: the first call, on whichever thread makes it, starts the
// helper with pipes on its stdin and stdout, and every call is written there and answered
// (ContactWire.h). Calls are serialised and block their thread, as the store's calls do.
//
// A helper that is missing, exits, answers garbage or does not answer in time is stopped and
// leaves the store unavailable for that call: no contacts, unknown lookups and saves that fail
// with the reason, which is also logged. The next call starts the helper again.
class HelperContactStore final : public ContactStore {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::minutes(2)};

    // `program` is the helper's file; `timeout` bounds the wait for each answer.
    explicit HelperContactStore(QString program,
                                std::chrono::milliseconds timeout = defaultTimeout);
    // Closes the helper's stdin and stops it.
    ~HelperContactStore() override;
    HelperContactStore(const HelperContactStore&) = delete;
    HelperContactStore& operator=(const HelperContactStore&) = delete;

    // The helper beside the app (a build tree), else where the app's modules are installed.
    static QString contactsHelper();

    bool available() override;
    QList<Contact> contacts() override;
    std::optional<Group> ensureGroup(const QString& name) override;
    Lookup find(const QString& id) override;
    SaveResult save(const SaveRequest& request) override;

private:
    // Writes `request` and returns the answer read by `read`; nullopt after a failure, with
    // the reason in m_error. Starts the helper when it is not running.
    template <typename Read>
    auto call(const QByteArray& request, Read&& read) -> decltype(read(QByteArray()));
    bool start();
    // Ends the helper; its wait status, or -1 when none ran.
    int stop();
    void fail(const QString& reason);

    QString m_program;
    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    pid_t m_pid = -1;
    int m_requests = -1; // the helper's stdin
    int m_answers = -1;  // the helper's stdout
    QString m_error;
};

} // namespace kq
