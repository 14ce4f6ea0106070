/*
 * Forwards each ContactStore call to a store made by the address-book module. The module is loaded
 * and the store created once, by whichever call comes first. When loading fails, each call answers
 * as an unavailable store would.
 */
#include "platform/LoadedContactStore.h"

#include "platform/LoadedModule.h"

namespace kq {

namespace {

const QString moduleName = QStringLiteral("libkq_addressbook.so");

} // namespace

LoadedContactStore::LoadedContactStore(QString modulePath) : m_path(std::move(modulePath)) {}

// The store was made by the module; it is deleted while the module is still loaded.
LoadedContactStore::~LoadedContactStore() = default;

QString LoadedContactStore::addressBookModule()
{
    return loadedModule::path(moduleName);
}

ContactStore* LoadedContactStore::store()
{
    // Concurrent first calls wait until the running one finishes, so each one sees the same
    // m_store.
    std::call_once(m_loaded, [this] {
        using Create = ContactStore* (*)();
        const auto create = reinterpret_cast<Create>(loadedModule::resolve(
            m_path, "kq_create_contact_store", QStringLiteral("address book"), &m_error));
        // A null create leaves m_store empty, and every later call takes the unavailable path.
        if (create)
            m_store.reset(create());
    });
    return m_store.get();
}

bool LoadedContactStore::available()
{
    ContactStore* s = store();
    return s && s->available();
}

QList<ContactStore::Contact> LoadedContactStore::contacts()
{
    ContactStore* s = store();
    return s ? s->contacts() : QList<Contact>();
}

std::optional<ContactStore::Group> LoadedContactStore::ensureGroup(const QString& name)
{
    ContactStore* s = store();
    return s ? s->ensureGroup(name) : std::nullopt;
}

ContactStore::Lookup LoadedContactStore::find(const QString& id)
{
    ContactStore* s = store();
    return s ? s->find(id) : Lookup::Unknown;
}

ContactStore::SaveResult LoadedContactStore::save(const SaveRequest& request)
{
    ContactStore* s = store();
    if (!s)
        return SaveResult{m_error, {}};
    return s->save(request);
}

} // namespace kq
