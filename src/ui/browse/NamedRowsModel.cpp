/*
 * Adds names and pictures to a list of numbers without changing its rows. The directory, contacts
 * and avatars it uses are each optional and held weakly. Each setter drops the old source's
 * connections, listens to the new one and redraws the affected roles at once. Subclasses call the
 * lookup helpers from their data.
 */
#include "NamedRowsModel.h"

namespace kq {

namespace {

// Holds `next` instead of what `held` pointed at, no longer hearing from that; false when it is
// the same object.
template <class T> bool rebind(QObject* listener, QPointer<T>& held, T* next)
{
    // A deleted source reads as null, so setting null after that changes nothing and redraws
    // nothing.
    if (held == next)
        return false;
    // Drops only the connections made to this model, not the source's other listeners.
    if (held)
        QObject::disconnect(held, nullptr, listener, nullptr);
    held = next;
    return true;
}

} // namespace

NamedRowsModel::NamedRowsModel(QList<int> nameRoles, int pictureRole, QObject* parent)
    : QIdentityProxyModel(parent), m_nameRoles(std::move(nameRoles)), m_pictureRole(pictureRole)
{
    // Pictures are chosen from the directory and the contacts too, so a change in either must also
    // redraw the picture role.
    m_nameRoles.append(pictureRole);
}

void NamedRowsModel::setDirectory(DirectoryStore* directory)
{
    if (!rebind(this, m_directory, directory))
        return;
    if (directory)
        connect(directory, &DirectoryStore::directoryChanged, this,
                [this] { redraw(m_nameRoles); });
    // Redrawn even when the source is removed, so names from it disappear.
    redraw(m_nameRoles);
    emit directoryChanged();
}

void NamedRowsModel::setContacts(PhoneContacts* contacts)
{
    if (!rebind(this, m_contacts, contacts))
        return;
    if (contacts)
        connect(contacts, &PhoneContacts::peopleChanged, this, [this] { redraw(m_nameRoles); });
    redraw(m_nameRoles);
    emit contactsChanged();
}

void NamedRowsModel::setAvatars(Avatars* avatars)
{
    if (!rebind(this, m_avatars, avatars))
        return;
    if (avatars)
        connect(avatars, &Avatars::imageStored, this, [this] { redraw({m_pictureRole}); });
    redraw({m_pictureRole});
    emit avatarsChanged();
}

void NamedRowsModel::redraw(const QList<int>& roles)
{
    // With no rows there is no valid range to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), roles);
}

std::optional<QString> NamedRowsModel::colleagueName(const QString& number) const
{
    if (m_directory)
        if (const auto entry = m_directory->colleague(number))
            return entry->name;
    return std::nullopt;
}

std::optional<QString> NamedRowsModel::contactName(const QString& number) const
{
    if (m_contacts)
        if (const auto person = m_contacts->person(number))
            return person->name;
    return std::nullopt;
}

QVariant NamedRowsModel::picture(const QString& number) const
{
    std::optional<AvatarRef> remote;
    if (m_directory)
        if (const auto entry = m_directory->colleague(number))
            remote = entry->avatar;
    if (remote) {
        // A colleague with a server picture never falls back to the contact's photo, even when no
        // picture store is set.
        if (!m_avatars)
            return {};
        if (const auto bytes = m_avatars->picture(*remote))
            return *bytes;
        return {};
    }
    if (m_contacts)
        if (const auto person = m_contacts->person(number); person && person->thumbnail)
            return *person->thumbnail;
    return {};
}

} // namespace kq
