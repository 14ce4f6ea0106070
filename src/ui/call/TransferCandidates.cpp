/*
 * Filters the directory store's users, groups and flows into the transfer sheet's list model.
 * rebuildPool computes the pool, meaning the entries any query can show, and the rows matching the
 * query, then resets the model. refilter keeps the pool and walks the old and new rows together,
 * emitting only removals and insertions. Rows are positions in m_pool, so data() and extensionAt()
 * reach each entry through m_rows. The static matches, pool and candidates make the same selection
 * without a model.
 */
#include "TransferCandidates.h"

#include "data/DirectoryContactQuery.h"

namespace kq::ui {

namespace {

// Spaces and tabs only: a pasted line break stays part of the query.
QString trimmedQuery(const QString& text)
{
    // Returns the span between the first and last non-blank characters; an all-blank text gives an
    // empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

TransferCandidates::TransferCandidates(QObject* parent) : QAbstractListModel(parent) {}

bool TransferCandidates::matches(const Directory::Entry& entry, const QString& query)
{
    // Trimmed on every call, so "  12 " matches as "12", and an empty or all-blank query keeps
    // every entry.
    const QString needle = trimmedQuery(query);
    if (needle.isEmpty())
        return true;
    // The extension prefix test is case-sensitive, while the name test compares both sides folded
    // by DirectoryContactQuery.
    if (entry.extension_ && entry.extension_->startsWith(needle))
        return true;
    return DirectoryContactQuery::folded(entry.name)
        .contains(DirectoryContactQuery::folded(needle));
}

QList<Directory::Entry> TransferCandidates::pool(const std::optional<Directory>& directory,
                                                 const std::optional<QString>& meId)
{
    QList<Directory::Entry> found;
    if (!directory)
        return found;
    const auto take = [&](const QList<Directory::Entry>& entries, bool users) {
        for (const Directory::Entry& entry : entries) {
            // Entries with no extension are dropped from every list. The signed-in id is left out
            // of users only, so a group or flow with the same id stays.
            if (entry.extension_ && !(users && meId && entry.id == *meId))
                found.append(entry);
        }
    };
    take(directory->users, true);
    take(directory->groups, false);
    take(directory->flows, false);
    return found;
}

QList<Directory::Entry> TransferCandidates::candidates(const std::optional<Directory>& directory,
                                                       const std::optional<QString>& meId,
                                                       const QString& query)
{
    QList<Directory::Entry> found;
    // The same result as the model's rows: the matching entries of the pool, in pool order.
    for (const Directory::Entry& entry : pool(directory, meId)) {
        if (matches(entry, query))
            found.append(entry);
    }
    return found;
}

void TransferCandidates::setDirectory(DirectoryStore* directory)
{
    if (directory == m_directory)
        return;
    // Drops the watch on the old store so its changes no longer rebuild this model; a null store
    // leaves no watch and an empty pool.
    disconnect(m_directoryWatch);
    m_directory = directory;
    if (directory)
        m_directoryWatch = connect(directory, &DirectoryStore::directoryChanged, this,
                                   &TransferCandidates::rebuildPool);
    emit directoryChanged();
    rebuildPool();
}

void TransferCandidates::setMeId(const QString& meId)
{
    if (meId == m_meId)
        return;
    m_meId = meId;
    emit meIdChanged();
    rebuildPool();
}

void TransferCandidates::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    refilter();
}

void TransferCandidates::rebuildPool()
{
    // `none` gives the ternary an empty directory when there is no store.
    const std::optional<Directory> none;
    const int before = count();
    // A reset instead of row edits, because row numbers index the old pool and mean nothing
    // against the new one.
    beginResetModel();
    m_pool = pool(m_directory ? m_directory->directory() : none,
                  m_meId.isEmpty() ? std::nullopt : std::optional(m_meId));
    m_rows.clear();
    for (qsizetype i = 0; i < m_pool.size(); ++i) {
        if (matches(m_pool.at(i), m_query))
            m_rows.append(i);
    }
    endResetModel();
    if (count() != before)
        emit countChanged();
}

void TransferCandidates::refilter()
{
    // next ascends like m_rows because it scans the pool in order.
    QList<qsizetype> next;
    for (qsizetype i = 0; i < m_pool.size(); ++i) {
        if (matches(m_pool.at(i), m_query))
            next.append(i);
    }
    const int before = count();
    // Both lists ascend through the same pool: walk them together, removing the runs that
    // went and inserting the runs that came, so rows that stay are never touched.
    qsizetype row = 0;
    qsizetype j = 0;
    // For m_rows [0, 2, 3] and next [1, 2, 4], the walk removes 0, inserts 1, keeps 2, removes 3
    // and inserts 4, ending at [1, 2, 4].
    while (row < m_rows.size() || j < next.size()) {
        // Held positions below the next wanted one are not in the result. Removing them leaves
        // `row` where it is, since the later rows shift down onto it.
        if (row < m_rows.size() && (j == next.size() || m_rows.at(row) < next.at(j))) {
            qsizetype end = row;
            while (end < m_rows.size() && (j == next.size() || m_rows.at(end) < next.at(j)))
                ++end;
            beginRemoveRows({}, int(row), int(end - 1));
            m_rows.remove(row, end - row);
            endRemoveRows();
        } else if (row == m_rows.size() || next.at(j) < m_rows.at(row)) {
            qsizetype end = j;
            while (end < next.size() && (row == m_rows.size() || next.at(end) < m_rows.at(row)))
                ++end;
            beginInsertRows({}, int(row), int(row + (end - j) - 1));
            for (qsizetype k = j; k < end; ++k)
                m_rows.insert(row + (k - j), next.at(k));
            endInsertRows();
            row += end - j;
            j = end;
        } else {
            // The same position on both sides: that row stays untouched.
            ++row;
            ++j;
        }
    }
    if (count() != before)
        emit countChanged();
}

QString TransferCandidates::extensionAt(int row) const
{
    // Out-of-range rows give an empty string, as does an entry with no extension.
    if (row < 0 || row >= count())
        return {};
    return m_pool.at(m_rows.at(row)).extension_.value_or(QString());
}

int TransferCandidates::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant TransferCandidates::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Directory::Entry& entry = m_pool.at(m_rows.at(index.row()));
    switch (role) {
    case IdRole:
        return entry.id;
    case Qt::DisplayRole:
    case NameRole:
        return entry.name;
    case ExtensionRole:
        // Empty for no extension, though pool keeps only entries that have one.
        return entry.extension_.value_or(QString());
    case HasAvatarRole:
        return entry.avatar.has_value();
    case AvatarRole:
        return entry.avatar ? QVariant::fromValue(*entry.avatar) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> TransferCandidates::roleNames() const
{
    // No name for DisplayRole; QML reads that text through `name`.
    return {{IdRole, "entryId"},
            {NameRole, "name"},
            {ExtensionRole, "extension"},
            {HasAvatarRole, "hasAvatar"},
            {AvatarRole, "avatar"}};
}

} // namespace kq::ui
