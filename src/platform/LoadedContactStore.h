#pragma once

#include "platform/ContactStore.h"

#include <QString>

#include <memory>
#include <mutex>

namespace kq {

// A ContactStore that lives in a module loaded on its first call. The address book's libraries
// (Evolution Data Server and what it pulls in) cost more to load than all the app's other
// libraries together, and nothing before the first window needs them, so the app does not link
// them: the first call, on whichever thread makes it, loads the module and every call is then
// forwarded to the store it made. A module that cannot be loaded leaves an unavailable store:
// no contacts, unknown lookups and saves that fail with the loader's reason. The module stays
// loaded until the process ends.
class LoadedContactStore final : public ContactStore {
public:
    // The module's file; it exports `kq_create_contact_store` (see AddressBookModule.cpp).
    explicit LoadedContactStore(QString modulePath);
    ~LoadedContactStore() override;
    LoadedContactStore(const LoadedContactStore&) = delete;
    LoadedContactStore& operator=(const LoadedContactStore&) = delete;

    // The address-book module beside the app (a build tree), else where it is installed.
    static QString addressBookModule();

    bool available() override;
    QList<Contact> contacts() override;
    std::optional<Group> ensureGroup(const QString& name) override;
    Lookup find(const QString& id) override;
    SaveResult save(const SaveRequest& request) override;

private:
    // The module's store, loaded on the first call; null when the module could not be loaded.
    ContactStore* store();

    QString m_path;
    std::once_flag m_loaded;
    std::unique_ptr<ContactStore> m_store;
    QString m_error;
};

} // namespace kq
