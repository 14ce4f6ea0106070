#include "session/DirectoryFilter.h"

#include "live/PresenceModel.h"
#include "session/DirectorySearch.h"
#include "session/DirectoryStore.h"

#include <QCollatorSortKey>

#include <algorithm>

namespace kq {

namespace {

QString sectionName(DirectoryFilter::Section section)
{
    switch (section) {
    case DirectoryFilter::Section::People:
        return QStringLiteral("people");
    case DirectoryFilter::Section::Groups:
        return QStringLiteral("groups");
    case DirectoryFilter::Section::Flows:
        break;
    }
    return QStringLiteral("flows");
}

} // namespace

DirectoryFilter::DirectoryFilter(QObject* parent) : QAbstractListModel(parent) {}

DirectoryFilter::~DirectoryFilter() = default;

int DirectoryFilter::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DirectoryFilter::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Item& item = m_items.at(m_rows.at(index.row()));
    const DirectoryEntry& entry = item.entry;
    switch (role) {
    case IdRole:
        return entry.id;
    case Qt::DisplayRole:
    case NameRole:
        return entry.name;
    case EmailRole:
        return entry.email.value_or(QString());
    case ExtensionRole:
        return entry.extension_.value_or(QString());
    case AvatarUrlRole:
        return entry.avatar ? entry.avatar->url : QString();
    case AvatarVersionRole:
        return entry.avatar ? entry.avatar->version : QString();
    case SectionRole:
        return sectionName(item.section);
    case IsGroupRole:
        return item.section == Section::Groups;
    case PresenceRole:
        return m_presence ? m_presence->stateOf(entry.id) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> DirectoryFilter::roleNames() const
{
    return {{IdRole, "entryId"},          {NameRole, "name"},
            {EmailRole, "email"},         {ExtensionRole, "extension"},
            {AvatarUrlRole, "avatarUrl"}, {AvatarVersionRole, "avatarVersion"},
            {SectionRole, "section"},     {IsGroupRole, "isGroup"},
            {PresenceRole, "presence"}};
}

void DirectoryFilter::setStore(DirectoryStore* store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store)
        connect(store, &DirectoryStore::directoryChanged, this,
                [this] { setDirectory(m_store->directory()); });
    setDirectory(store ? store->directory() : std::nullopt);
    emit storeChanged();
}

void DirectoryFilter::setPresence(live::PresenceModel* presence)
{
    if (m_presence == presence)
        return;
    if (m_presence)
        disconnect(m_presence, nullptr, this, nullptr);
    m_presence = presence;
    if (presence) {
        connect(presence, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to) {
                    presenceRowsChanged(from.row(), to.row());
                });
        connect(
            presence, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { presenceRowsChanged(first, last); });
        // Removed users and a new snapshot: every row may have changed.
        connect(presence, &QAbstractItemModel::rowsRemoved, this,
                &DirectoryFilter::allPresenceChanged);
        connect(presence, &QAbstractItemModel::modelReset, this,
                &DirectoryFilter::allPresenceChanged);
    }
    allPresenceChanged();
    emit presenceChanged();
}

void DirectoryFilter::setDirectory(const std::optional<Directory>& directory)
{
    if (directory == m_directory)
        return;
    m_directory = directory;
    rebuildItems();
    refilter(true);
}

void DirectoryFilter::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    refilter();
    emit queryChanged();
}

void DirectoryFilter::setExcludedId(const QString& id)
{
    if (id == m_excludedId)
        return;
    m_excludedId = id;
    refilter();
    emit excludedIdChanged();
}

void DirectoryFilter::setSorted(bool on)
{
    if (on == m_sorted)
        return;
    m_sorted = on;
    rebuildItems();
    refilter(true);
    emit optionsChanged();
}

void DirectoryFilter::setOption(bool& option, bool on)
{
    if (option == on)
        return;
    option = on;
    refilter();
    emit optionsChanged();
}

const DirectoryEntry& DirectoryFilter::entryAt(int row) const
{
    static const DirectoryEntry none;
    if (row < 0 || row >= count())
        return none;
    return m_items.at(m_rows.at(row)).entry;
}

DirectoryFilter::Section DirectoryFilter::sectionAt(int row) const
{
    if (row < 0 || row >= count())
        return Section::People;
    return m_items.at(m_rows.at(row)).section;
}

void DirectoryFilter::rebuildItems()
{
    m_items.clear();
    m_byId.clear();
    if (!m_directory)
        return;
    const QCollator order = DirectorySearch::nameOrder();
    const std::pair<const QList<DirectoryEntry>*, Section> parts[] = {
        {&m_directory->users, Section::People},
        {&m_directory->groups, Section::Groups},
        {&m_directory->flows, Section::Flows},
    };
    for (const auto& [entries, section] : parts) {
        std::vector<Item> items;
        items.reserve(entries->size());
        for (const DirectoryEntry& entry : *entries)
            items.push_back({entry, section, DirectorySearch::folded(entry.name)});
        if (m_sorted) {
            // Sort keys once per entry: comparing keys is far cheaper than collating names.
            std::vector<std::pair<QCollatorSortKey, int>> keys;
            keys.reserve(items.size());
            for (int i = 0; i < int(items.size()); ++i)
                keys.emplace_back(order.sortKey(items[i].entry.name), i);
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                return a.first.compare(b.first) < 0;
            });
            for (const auto& key : keys)
                m_items.push_back(std::move(items[key.second]));
        } else {
            std::move(items.begin(), items.end(), std::back_inserter(m_items));
        }
    }
    for (int i = 0; i < int(m_items.size()); ++i)
        m_byId[m_items[i].entry.id].append(i);
}

void DirectoryFilter::refilter(bool itemsChanged)
{
    const QString trimmed = DirectorySearch::trimmed(m_query);
    const QString folded = DirectorySearch::folded(trimmed);
    std::vector<int> rows;
    for (int i = 0; i < int(m_items.size()); ++i) {
        const Item& item = m_items[i];
        if (!m_include[int(item.section)])
            continue;
        if (item.section == Section::People && !m_excludedId.isEmpty() &&
            item.entry.id == m_excludedId)
            continue;
        const QString extension = item.entry.extension_.value_or(QString());
        if (m_onlyWithExtension && !item.entry.extension_)
            continue;
        if (DirectorySearch::entryMatches(item.foldedName, extension, trimmed, folded))
            rows.push_back(i);
    }
    std::vector<int> rowOfItem(m_items.size(), -1);
    for (int row = 0; row < int(rows.size()); ++row)
        rowOfItem[rows[row]] = row;
    const bool sameRows = rows == m_rows;
    const bool countChanges = rows.size() != m_rows.size();
    if (!sameRows)
        beginResetModel();
    m_rows = std::move(rows);
    m_rowOfItem = std::move(rowOfItem);
    if (!sameRows)
        endResetModel();
    else if (itemsChanged && !m_rows.empty())
        // The same positions may hold other entries after a directory change.
        emit dataChanged(index(0), index(count() - 1));
    if (countChanges)
        emit countChanged();
}

void DirectoryFilter::presenceRowsChanged(int first, int last)
{
    if (!m_presence)
        return;
    for (int presenceRow = first; presenceRow <= last; ++presenceRow) {
        const QString id =
            m_presence->data(m_presence->index(presenceRow), live::PresenceModel::UserIdRole)
                .toString();
        for (const int item : m_byId.value(id)) {
            const int row = m_rowOfItem[item];
            if (row < 0)
                continue;
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed, {PresenceRole});
        }
    }
}

void DirectoryFilter::allPresenceChanged()
{
    if (!m_rows.empty())
        emit dataChanged(index(0), index(count() - 1), {PresenceRole});
}

} // namespace kq
