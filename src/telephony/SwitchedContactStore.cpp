/*
 * Forwards each address-book call to the wrapped store only while the atomic switch is on,
 * checking it once per call. While off, it returns empty or unknown results, or a save error.
 */
#include "telephony/SwitchedContactStore.h"

#include <QCoreApplication>

namespace kq {

SwitchedContactStore::SwitchedContactStore(std::shared_ptr<ContactStore> store, bool on)
    : m_store(std::move(store)), m_on(on)
{}

bool SwitchedContactStore::available()
{
    return isOn() && m_store->available();
}

QList<ContactStore::Contact> SwitchedContactStore::contacts()
{
    return isOn() ? m_store->contacts() : QList<Contact>();
}

std::optional<ContactStore::Group> SwitchedContactStore::ensureGroup(const QString& name)
{
    return isOn() ? m_store->ensureGroup(name) : std::nullopt;
}

ContactStore::Lookup SwitchedContactStore::find(const QString& id)
{
    return isOn() ? m_store->find(id) : Lookup::Unknown;
}

ContactStore::SaveResult SwitchedContactStore::save(const SaveRequest& request)
{
    // The message is translated under the class's context; the second field stays empty.
    if (!isOn())
        return SaveResult{
            QCoreApplication::translate("kq::SwitchedContactStore",
                                        "Allow access to contacts in Settings first."),
            {}};
    return m_store->save(request);
}

} // namespace kq
