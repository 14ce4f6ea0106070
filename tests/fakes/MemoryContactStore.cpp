/*
 * Keeps contacts and groups in lists guarded by one mutex, so the code under test can call it from
 * worker threads while the test seeds, inspects and switches failures from its own. One counter,
 * m_nextId, numbers both contact ids ("mem-N") and group refs ("book-N"): adding a contact and
 * then a group yields mem-1 and book-2. contacts() and save() block on one shared condition
 * variable until holdReads(false) or holdSaves(false) lets them go.
 */
#include "fakes/MemoryContactStore.h"

namespace kq::fakes {

bool MemoryContactStore::available()
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

QList<ContactStore::Contact> MemoryContactStore::contacts()
{
    std::unique_lock lock(m_mutex);
    // The wait comes before the availability check, so a test can switch the store off while a
    // read is held, and the read then answers with the empty list.
    m_released.wait(lock, [this] { return !m_holdReads; });
    QList<Contact> result;
    if (!m_available)
        return result;
    // Contacts without any number are skipped here; they stay visible through all() and stored().
    for (const Stored& s : m_contacts) {
        if (!s.card.numbers.isEmpty())
            result.append(Contact{s.id, s.card.fullName, s.card.numbers, s.card.photo});
    }
    return result;
}

std::optional<ContactStore::Group> MemoryContactStore::ensureGroup(const QString& name)
{
    std::lock_guard lock(m_mutex);
    // Counted before any check, so calls that fail also show in ensureGroupCalls().
    ++m_ensureGroupCalls;
    if (!m_available)
        return std::nullopt;
    // An existing group of that name is returned even while setGroupCreationFails is on; only
    // making a new one fails.
    for (const Group& group : m_groups) {
        if (group.name == name)
            return group;
    }
    if (m_groupCreationFails)
        return std::nullopt;
    Group group{QStringLiteral("book-%1").arg(m_nextId++), name};
    m_groups.append(group);
    return group;
}

ContactStore::Lookup MemoryContactStore::find(const QString& id)
{
    std::lock_guard lock(m_mutex);
    ++m_findCalls;
    // A marked id reads as Unknown even when its contact exists; Gone means the store answered and
    // has no such id.
    if (!m_available || m_unknown.contains(id))
        return Lookup::Unknown;
    for (const Stored& s : m_contacts) {
        if (s.id == id)
            return Lookup::Exists;
    }
    return Lookup::Gone;
}

ContactStore::SaveResult MemoryContactStore::save(const SaveRequest& request)
{
    std::unique_lock lock(m_mutex);
    ++m_saveCalls;
    // While saves are held the call waits here, counted in m_waiting, which is atomic so
    // heldSaves() can read it without the mutex; the checks below see the state as it is when the
    // hold is lifted.
    if (m_hold) {
        ++m_waiting;
        m_released.wait(lock, [this] { return !m_hold; });
        --m_waiting;
    }
    if (!m_available)
        return SaveResult{QStringLiteral("The address-book service is not running."), {}};
    if (m_saveError)
        return SaveResult{m_saveError, {}};

    // All or nothing: check every target before changing anything.
    auto indexOf = [this](const QString& id) {
        for (qsizetype i = 0; i < m_contacts.size(); ++i) {
            if (m_contacts[i].id == id)
                return i;
        }
        return qsizetype(-1);
    };
    for (const auto& update : request.updates) {
        if (indexOf(update.id) < 0)
            return SaveResult{QStringLiteral("Contact not found"), {}};
    }
    for (const QString& id : request.deletes) {
        if (indexOf(id) < 0)
            return SaveResult{QStringLiteral("Contact not found"), {}};
    }

    for (const auto& update : request.updates) {
        Card& card = m_contacts[indexOf(update.id)].card;
        // An update without a photo keeps the stored one, so renaming a contact does not erase its
        // picture; every other field of the card is replaced.
        const std::optional<QByteArray> photo = card.photo;
        card = update.card;
        if (!update.card.photo)
            card.photo = photo;
    }
    for (const QString& id : request.deletes)
        m_contacts.removeAt(indexOf(id));
    // New contacts go into the request's group, its ref as book and its name as category, or into
    // "default" without one; their ids come back in the order of request.creates.
    SaveResult result;
    for (const Card& card : request.creates) {
        Stored s{QStringLiteral("mem-%1").arg(m_nextId++),
                 request.group ? request.group->ref : QStringLiteral("default"),
                 card,
                 {}};
        if (request.group)
            s.categories << request.group->name;
        result.createdIds << s.id;
        m_contacts.append(std::move(s));
    }
    return result;
}

QString MemoryContactStore::addContact(const QString& fullName, const QStringList& numbers,
                                       std::optional<QByteArray> photo)
{
    std::lock_guard lock(m_mutex);
    Card card;
    card.fullName = fullName;
    card.numbers = numbers;
    card.photo = std::move(photo);
    Stored s{QStringLiteral("mem-%1").arg(m_nextId++), QStringLiteral("default"), card, {}};
    m_contacts.append(s);
    return s.id;
}

std::optional<MemoryContactStore::Stored> MemoryContactStore::stored(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    for (const Stored& s : m_contacts) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

QList<MemoryContactStore::Stored> MemoryContactStore::all() const
{
    std::lock_guard lock(m_mutex);
    return m_contacts;
}

// change runs while the mutex is held, and that mutex is not recursive, so change must not call
// back into the store.
void MemoryContactStore::edit(const QString& id, const std::function<void(Stored&)>& change)
{
    std::lock_guard lock(m_mutex);
    for (Stored& s : m_contacts) {
        if (s.id == id)
            change(s);
    }
}

void MemoryContactStore::remove(const QString& id)
{
    std::lock_guard lock(m_mutex);
    // Removes every contact with that id; an unknown id changes nothing.
    m_contacts.removeIf([&](const Stored& s) { return s.id == id; });
}

QList<ContactStore::Group> MemoryContactStore::groups() const
{
    std::lock_guard lock(m_mutex);
    return m_groups;
}

void MemoryContactStore::removeGroup(const QString& ref)
{
    std::lock_guard lock(m_mutex);
    // Contacts whose book is this ref keep it.
    m_groups.removeIf([&](const Group& g) { return g.ref == ref; });
}

QString MemoryContactStore::addGroup(const QString& name)
{
    std::lock_guard lock(m_mutex);
    // Adds a group even when one of that name exists; ensureGroup then returns the earlier one.
    Group group{QStringLiteral("book-%1").arg(m_nextId++), name};
    m_groups.append(group);
    return group.ref;
}

void MemoryContactStore::setAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_available = available;
}

void MemoryContactStore::setSaveError(std::optional<QString> error)
{
    std::lock_guard lock(m_mutex);
    m_saveError = std::move(error);
}

void MemoryContactStore::setLookupUnknown(const QString& id, bool unknown)
{
    std::lock_guard lock(m_mutex);
    if (unknown)
        m_unknown.insert(id);
    else
        m_unknown.remove(id);
}

void MemoryContactStore::setGroupCreationFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_groupCreationFails = fails;
}

void MemoryContactStore::holdSaves(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    // Notified after the lock is dropped; both holds share m_released, so waiters of either kind
    // wake and each rechecks its own flag.
    m_released.notify_all();
}

void MemoryContactStore::holdReads(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_holdReads = hold;
    }
    m_released.notify_all();
}

int MemoryContactStore::ensureGroupCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_ensureGroupCalls;
}

int MemoryContactStore::saveCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_saveCalls;
}

int MemoryContactStore::findCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_findCalls;
}

} // namespace kq::fakes
