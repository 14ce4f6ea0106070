#pragma once

#include "platform/ContactStore.h"

#include <atomic>
#include <memory>

namespace kq {

// The address book as far as the user lets the app use it. While switched off no call reaches
// the store behind it (a store in a module loaded on first use stays unloaded), and it answers
// as a store whose service is not there. Safe from any thread, like every ContactStore.
class SwitchedContactStore final : public ContactStore {
public:
    SwitchedContactStore(std::shared_ptr<ContactStore> store, bool on);

    bool isOn() const { return m_on.load(); }
    void setOn(bool on) { m_on.store(on); }

    bool available() override;
    bool switchedOff() const override { return !isOn(); }
    QList<Contact> contacts() override;
    std::optional<Group> ensureGroup(const QString& name) override;
    Lookup find(const QString& id) override;
    SaveResult save(const SaveRequest& request) override;

private:
    std::shared_ptr<ContactStore> m_store;
    std::atomic<bool> m_on;
};

} // namespace kq
