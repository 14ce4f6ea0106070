/*
 * Lists what the colleague picker offers from a DirectoryStore. Any change of directory, own id or
 * query runs rebuild(). That drops the user's own entry and filters and sorts people and groups
 * separately with filtered(). It then resets the model to the people followed by the groups, and
 * data() derives each row's section from that order.
 */
#include "ColleagueChoices.h"

#include "session/DirectoryStore.h"

#include <QCollator>

#include <algorithm>

namespace kq::ui {

namespace {

QString folded(const QString& text)
{
    // Accented letters split into a base letter and combining marks, which are removed, so "José"
    // and "jose" fold alike.
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return decomposed.toCaseFolded();
}

QString trimmedQuery(const QString& query)
{
    qsizetype first = 0;
    qsizetype last = query.size();
    // Tabs and Unicode space separators, no-break spaces included, count as blank; newlines are
    // kept.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (first < last && blank(query[first]))
        ++first;
    while (last > first && blank(query[last - 1]))
        --last;
    return query.mid(first, last - first);
}

} // namespace

ColleagueChoices::ColleagueChoices(QObject* parent) : QAbstractListModel(parent) {}

void ColleagueChoices::setDirectory(DirectoryStore* directory)
{
    if (m_directory == directory)
        return;
    if (m_directory)
        disconnect(m_directory, nullptr, this, nullptr);
    m_directory = directory;
    if (m_directory)
        connect(m_directory, &DirectoryStore::directoryChanged, this, &ColleagueChoices::rebuild);
    emit directoryChanged();
    rebuild();
}

void ColleagueChoices::setSelfId(const QString& id)
{
    if (m_selfId == id)
        return;
    m_selfId = id;
    emit selfIdChanged();
    rebuild();
}

void ColleagueChoices::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    rebuild();
}

QList<Directory::Entry> ColleagueChoices::filtered(const QList<Directory::Entry>& entries,
                                                   const QString& query)
{
    const QString bare = trimmedQuery(query);
    // Names match anywhere after folding, while extensions match only by prefix against the
    // unfolded query, so "12" finds 123 but not 312.
    const QString needle = folded(bare);
    QList<Directory::Entry> kept;
    for (const Directory::Entry& entry : entries)
        if (bare.isEmpty() || folded(entry.name).contains(needle) ||
            (entry.extension_ && entry.extension_->startsWith(bare)))
            kept.append(entry);
    // Numeric mode puts "Room 2" before "Room 10".
    QCollator order;
    order.setCaseSensitivity(Qt::CaseInsensitive);
    order.setNumericMode(true);
    std::stable_sort(kept.begin(), kept.end(),
                     [&order](const Directory::Entry& a, const Directory::Entry& b) {
                         return order.compare(a.name, b.name) < 0;
                     });
    return kept;
}

void ColleagueChoices::rebuild()
{
    QList<Row> rows;
    if (m_directory && m_directory->directory()) {
        const Directory& directory = *m_directory->directory();
        QList<Directory::Entry> people;
        // An empty selfId excludes nobody.
        for (const Directory::Entry& user : directory.users)
            if (m_selfId.isEmpty() || user.id != m_selfId)
                people.append(user);
        // filtered() returns a new list, so its entries can be moved.
        for (Directory::Entry& entry : filtered(people, m_query))
            rows.append({std::move(entry), false});
        for (Directory::Entry& entry : filtered(directory.groups, m_query))
            rows.append({std::move(entry), true});
    }
    // The whole list is replaced, so views reload every row, including each firstInSection.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ColleagueChoices::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ColleagueChoices::data(const QModelIndex& index, int role) const
{
    // Rejects foreign or out-of-range indexes before m_rows is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case EntryIdRole:
        return row.entry.id;
    case Qt::DisplayRole:
    case NameRole:
        return row.entry.name;
    case ExtensionRole:
        return row.entry.extension_.value_or(QString());
    case IsGroupRole:
        return row.isGroup;
    case SectionRole:
        return row.isGroup ? tr("Groups") : tr("People");
    case FirstInSectionRole:
        // Three people and two groups give true at rows 0 and 3.
        return index.row() == 0 || m_rows[index.row() - 1].isGroup != row.isGroup;
    default:
        return {};
    }
}

QHash<int, QByteArray> ColleagueChoices::roleNames() const
{
    // These are the names QML delegates bind to; Qt::DisplayRole also returns the name.
    return {{EntryIdRole, "entryId"},     {NameRole, "name"},
            {ExtensionRole, "extension"}, {IsGroupRole, "isGroup"},
            {SectionRole, "section"},     {FirstInSectionRole, "firstInSection"}};
}

} // namespace kq::ui
