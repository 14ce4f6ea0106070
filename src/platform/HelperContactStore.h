#pragma once

#include "platform/ContactStore.h"
#include "platform/HelperProcess.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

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
    std::mutex m_mutex;
    HelperProcess m_helper;
};

} // namespace kq
