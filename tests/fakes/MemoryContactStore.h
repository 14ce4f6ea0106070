#pragma once

#include "platform/ContactStore.h"

#include <QSet>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kq::fakes {

// An address book in memory, with switches for the failures the real service can show. Safe to
// use from the worker threads the code under test runs it on.
class MemoryContactStore final : public ContactStore {
public:
    struct Stored {
        QString id;
        QString book; // a group's ref, or "default"
        Card card;
        QStringList categories;
    };

    bool available() override;
    QList<Contact> contacts() override;
    std::optional<Group> ensureGroup(const QString& name) override;
    Lookup find(const QString& id) override;
    SaveResult save(const SaveRequest& request) override;

    // Seeding and inspection, as a user or another app would see the books.
    QString addContact(const QString& fullName, const QStringList& numbers,
                       std::optional<QByteArray> photo = std::nullopt);
    std::optional<Stored> stored(const QString& id) const;
    QList<Stored> all() const;
    void edit(const QString& id, const std::function<void(Stored&)>& change);
    void remove(const QString& id);
    QList<Group> groups() const;
    void removeGroup(const QString& ref);
    QString addGroup(const QString& name);

    // Failures.
    void setAvailable(bool available);
    void setSaveError(std::optional<QString> error);
    void setLookupUnknown(const QString& id, bool unknown = true);
    void setGroupCreationFails(bool fails);

    // Holds every save until released, so a test can act while an export is under way.
    void holdSaves(bool hold);
    // Holds every read of the contacts until released: a service that is slow to answer.
    void holdReads(bool hold);
    int heldSaves() const { return m_waiting.load(); }

    // How often the export touched the store.
    int ensureGroupCalls() const;
    int saveCalls() const;
    int findCalls() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_hold = false;
    bool m_holdReads = false;
    std::atomic<int> m_waiting{0};

    bool m_available = true;
    std::optional<QString> m_saveError;
    QSet<QString> m_unknown;
    bool m_groupCreationFails = false;
    QList<Stored> m_contacts;
    QList<Group> m_groups;
    int m_nextId = 1;
    int m_ensureGroupCalls = 0;
    int m_saveCalls = 0;
    int m_findCalls = 0;
};

} // namespace kq::fakes
