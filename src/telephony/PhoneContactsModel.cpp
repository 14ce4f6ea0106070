/*
 * Mirrors PhoneContacts' people as a flat list model. The constructor copies the current list, and
 * each peopleChanged swaps in the new list inside a model reset. data() turns a row and role into
 * one field of that person.
 */
#include "telephony/PhoneContactsModel.h"

namespace kq {

PhoneContactsModel::PhoneContactsModel(const PhoneContacts& contacts, QObject* parent)
    : QAbstractListModel(parent), m_people(contacts.people())
{
    // A reload hands over a whole new list: the views re-read every row.
    connect(&contacts, &PhoneContacts::peopleChanged, this, [this, &contacts] {
        // The copy sits between begin and end of the reset, so no view reads a row count that
        // disagrees with the rows.
        beginResetModel();
        m_people = contacts.people();
        endResetModel();
    });
}

int PhoneContactsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_people.size());
}

QVariant PhoneContactsModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range or foreign indices are rejected here, before at() is called.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PhoneContactsPerson& person = m_people.at(index.row());
    switch (role) {
    // Views that ask for plain display text get the name too.
    case Qt::DisplayRole:
    case NameRole:
        return person.name;
    case IdRole:
        return person.id;
    case NumbersRole:
        return person.numbers;
    case ThumbnailRole:
        return person.thumbnailBytes();
    case HasThumbnailRole:
        return person.hasThumbnail();
    default:
        return {};
    }
}

QHash<int, QByteArray> PhoneContactsModel::roleNames() const
{
    return {{IdRole, "id"},
            {NameRole, "name"},
            {NumbersRole, "numbers"},
            {ThumbnailRole, "thumbnail"},
            {HasThumbnailRole, "hasThumbnail"}};
}

} // namespace kq
