/*
 * Each call takes the mutex and sends the helper one request built by contactWire, read back with
 * the matching contactWire reader. When the call yields nothing, each method falls back to a
 * result meaning unavailable: false, no contacts, no group, Unknown, or a failed save.
 */
#include "platform/HelperContactStore.h"

#include "platform/ContactWire.h"
#include "platform/LoadedModule.h"

namespace kq {

namespace {

const QString helperName = QStringLiteral("palvox-kq-contacts");

} // namespace

HelperContactStore::HelperContactStore(QString program, std::chrono::milliseconds timeout)
    : m_helper(std::move(program), QStringLiteral("address book"), timeout)
{}

HelperContactStore::~HelperContactStore() = default;

QString HelperContactStore::contactsHelper()
{
    return loadedModule::path(helperName);
}

bool HelperContactStore::available()
{
    // Holding the lock keeps each request and its answer together on the helper's pipes.
    const std::lock_guard lock(m_mutex);
    return m_helper.call(contactWire::available(), contactWire::readAvailable).value_or(false);
}

QList<ContactStore::Contact> HelperContactStore::contacts()
{
    const std::lock_guard lock(m_mutex);
    return m_helper.call(contactWire::contacts(), contactWire::readContacts)
        .value_or(QList<Contact>());
}

std::optional<ContactStore::Group> HelperContactStore::ensureGroup(const QString& name)
{
    const std::lock_guard lock(m_mutex);
    // The outer optional is the call's, the inner one the answer's; a failed call collapses to no
    // group.
    return m_helper.call(contactWire::ensureGroup(name), contactWire::readEnsureGroup)
        .value_or(std::nullopt);
}

ContactStore::Lookup HelperContactStore::find(const QString& id)
{
    const std::lock_guard lock(m_mutex);
    return m_helper.call(contactWire::find(id), contactWire::readFind).value_or(Lookup::Unknown);
}

ContactStore::SaveResult HelperContactStore::save(const SaveRequest& request)
{
    const std::lock_guard lock(m_mutex);
    if (auto result = m_helper.call(contactWire::save(request), contactWire::readSave))
        return *std::move(result);
    // The helper's error text becomes the failed save's reason.
    return SaveResult{m_helper.error(), {}};
}

} // namespace kq
