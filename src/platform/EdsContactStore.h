#pragma once

#include "platform/ContactStore.h"

#include <memory>

namespace kq {

// ContactStore on Evolution Data Server: the address books that the desktop's contacts and mail
// apps show. Calls block on D-Bus (the services start on demand), so they belong on a worker
// thread; one instance serialises its own calls.
//
// A contact's id is "<book uid>/<contact uid>", since contact uids are only unique per book.
class EdsContactStore final : public ContactStore {
public:
    EdsContactStore();
    ~EdsContactStore() override;
    EdsContactStore(const EdsContactStore&) = delete;
    EdsContactStore& operator=(const EdsContactStore&) = delete;

    bool available() override;
    QList<Contact> contacts() override;
    std::optional<Group> ensureGroup(const QString& name) override;
    Lookup find(const QString& id) override;
    SaveResult save(const SaveRequest& request) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kq
