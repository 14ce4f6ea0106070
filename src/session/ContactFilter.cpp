/*
 * Filters a list of address-book people by a search query into at most `limit` rows for a list
 * view. Once per refilter, the query becomes a Needle (trimmed, folded and digits-only forms), and
 * people are tested against it in order until the limit is reached. The people come from
 * setPeople, either directly or whenever the followed PhoneContacts reports new ones. A new query
 * or a new people list runs refilter, which resets the model only when the rows differ.
 */
#include "session/ContactFilter.h"

#include "session/DirectorySearch.h"

namespace kq {

namespace {

// Forms of the query computed once, so testing each person does not recompute them.
struct Needle {
    QString trimmed;
    QString folded;
    QString digits;
};

Needle needleOf(const QString& query)
{
    const QString trimmed = DirectorySearch::trimmed(query);
    return {trimmed, DirectorySearch::folded(trimmed), DirectorySearch::numericCharacters(trimmed)};
}

bool passes(const PhoneContactsPerson& person, const Needle& needle)
{
    // A query that is empty after trimming lets everyone through. Otherwise a person whose folded
    // name contains the folded query passes.
    if (needle.trimmed.isEmpty() || DirectorySearch::folded(person.name).contains(needle.folded))
        return true;
    // With fewer digits than DirectorySearch::contactDigits, numbers are not searched at all.
    if (needle.digits.size() < DirectorySearch::contactDigits)
        return false;
    for (const QString& number : person.numbers)
        if (DirectorySearch::numericCharacters(number).contains(needle.digits))
            return true;
    return false;
}

} // namespace

ContactFilter::ContactFilter(QObject* parent) : QAbstractListModel(parent) {}

int ContactFilter::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : count();
}

QVariant ContactFilter::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PhoneContactsPerson& person = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return person.id;
    case Qt::DisplayRole:
    case NameRole:
        return person.name;
    case NumbersRole:
        return person.numbers;
    case SubtitleRole: {
        // value(0) gives an empty string for a person with no numbers. The numbers ["030 1", "040
        // 2", "050 3"] show "030 1 +2".
        const QString first = person.numbers.value(0);
        return person.numbers.size() > 1
                   ? first + QStringLiteral(" +") + QString::number(person.numbers.size() - 1)
                   : first;
    }
    case ThumbnailRole:
        return person.thumbnailBytes();
    case HasThumbnailRole:
        return person.hasThumbnail();
    default:
        return {};
    }
}

QHash<int, QByteArray> ContactFilter::roleNames() const
{
    return {{IdRole, "personId"},         {NameRole, "name"},
            {NumbersRole, "numbers"},     {SubtitleRole, "subtitle"},
            {ThumbnailRole, "thumbnail"}, {HasThumbnailRole, "hasThumbnail"}};
}

void ContactFilter::setContacts(PhoneContacts* contacts)
{
    if (m_contacts == contacts)
        return;
    // The old contacts' signals are cut off, so its people no longer reach this filter.
    if (m_contacts)
        disconnect(m_contacts, nullptr, this, nullptr);
    m_contacts = contacts;
    if (contacts)
        connect(contacts, &PhoneContacts::peopleChanged, this,
                [this] { setPeople(m_contacts->people()); });
    setPeople(contacts ? contacts->people() : QList<PhoneContactsPerson>());
    emit contactsChanged();
}

void ContactFilter::setPeople(const QList<PhoneContactsPerson>& people)
{
    m_people = people;
    refilter();
}

void ContactFilter::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    // Filtered before queryChanged, so a listener of that signal already sees the rows for the new
    // query.
    refilter();
    emit queryChanged();
}

bool ContactFilter::matches(const PhoneContactsPerson& person, const QString& query)
{
    return passes(person, needleOf(query));
}

void ContactFilter::refilter()
{
    const Needle needle = needleOf(m_query);
    QList<PhoneContactsPerson> rows;
    for (const PhoneContactsPerson& person : m_people) {
        // Stops after limit matches, so people past that point are not tested.
        if (rows.size() >= limit)
            break;
        if (passes(person, needle))
            rows.append(person);
    }
    // Unchanged rows skip the reset, for example a query that gains a letter but still matches the
    // same people.
    if (rows == m_rows)
        return;
    // countChanged fires only when the number of rows differs, not when the same count holds other
    // people.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

} // namespace kq
