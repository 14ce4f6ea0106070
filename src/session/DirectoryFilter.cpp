#include "session/DirectoryFilter.h"

#include "live/PresenceModel.h"
#include "session/DirectorySearch.h"
#include "session/DirectoryStore.h"

#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <mutex>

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

struct DirectoryFilter::Listing {
    struct Item {
        DirectoryEntry entry;
        Section section;
        QString foldedName;
    };

    Directory directory;
    std::vector<Item> items;         // every entry, in list order
    QHash<QString, QList<int>> byId; // item positions by entry id
};

namespace {

// The latest listing of each order. Every filter over the session's directory asks for the same
// one: after a change only the first builds it. Comparing with the kept directory is cheap while
// both share their lists. The lock is held only to look and to store, never while a listing is
// built, so the main thread never waits for a build.
std::mutex keptMutex;
std::shared_ptr<const DirectoryFilter::Listing> keptListings[2];

} // namespace

std::shared_ptr<const DirectoryFilter::Listing>
DirectoryFilter::keptListing(const Directory& directory, bool sorted)
{
    const std::lock_guard lock(keptMutex);
    const auto& kept = keptListings[sorted ? 1 : 0];
    return kept && kept->directory == directory ? kept : nullptr;
}

std::shared_ptr<const DirectoryFilter::Listing>
DirectoryFilter::listingOf(const Directory& directory, bool sorted)
{
    if (auto kept = keptListing(directory, sorted))
        return kept;
    auto listing = std::make_shared<Listing>();
    listing->directory = directory;
    const QCollator order = DirectorySearch::nameOrder();
    const std::pair<const QList<DirectoryEntry>*, Section> parts[] = {
        {&directory.users, Section::People},
        {&directory.groups, Section::Groups},
        {&directory.flows, Section::Flows},
    };
    for (const auto& [entries, section] : parts) {
        std::vector<Listing::Item> items;
        items.reserve(entries->size());
        for (const DirectoryEntry& entry : *entries)
            items.push_back({entry, section, DirectorySearch::folded(entry.name)});
        if (sorted) {
            // Sort keys once per entry: comparing keys is far cheaper than collating names.
            std::vector<std::pair<QCollatorSortKey, int>> keys;
            keys.reserve(items.size());
            for (int i = 0; i < int(items.size()); ++i)
                keys.emplace_back(order.sortKey(items[i].entry.name), i);
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                return a.first.compare(b.first) < 0;
            });
            for (const auto& key : keys)
                listing->items.push_back(std::move(items[key.second]));
        } else {
            std::move(items.begin(), items.end(), std::back_inserter(listing->items));
        }
    }
    for (int i = 0; i < int(listing->items.size()); ++i)
        listing->byId[listing->items[i].entry.id].append(i);

    const std::lock_guard lock(keptMutex);
    auto& kept = keptListings[sorted ? 1 : 0];
    // Built twice at once (two threads asked): the first one stored is everybody's.
    if (!kept || !(kept->directory == directory))
        kept = std::move(listing);
    return kept;
}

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
    const Listing::Item& item = m_listing->items.at(m_rows.at(index.row()));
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
    relist(true);
}

void DirectoryFilter::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    refilter(false, true);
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
    relist(false);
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
    return m_listing->items.at(m_rows.at(row)).entry;
}

DirectoryFilter::Section DirectoryFilter::sectionAt(int row) const
{
    if (row < 0 || row >= count())
        return Section::People;
    return m_listing->items.at(m_rows.at(row)).section;
}

void DirectoryFilter::relist(bool directoryChanged)
{
    const quint64 request = ++m_relisting;
    std::shared_ptr<const Listing> ready =
        m_directory ? keptListing(*m_directory, m_sorted) : nullptr;
    if (!m_directory || ready || !m_listing || !directoryChanged) {
        // Nothing to list, listed already, nothing shown yet that could stand meanwhile, or the
        // order set as a view is made.
        m_listing = ready         ? std::move(ready)
                    : m_directory ? listingOf(*m_directory, m_sorted)
                                  : nullptr;
        refilter(true);
        return;
    }
    // Another directory while one is shown: folded and sorted on the pool, the rows
    // shown staying until it is ready. Only the latest request is applied, and only while this
    // filter is there: the weak pointer is read on the main thread alone.
    QThreadPool::globalInstance()->start([self = QPointer<DirectoryFilter>(this), request,
                                          directory = *m_directory, sorted = m_sorted] {
        std::shared_ptr<const Listing> listing = listingOf(directory, sorted);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, listing = std::move(listing)]() mutable {
                if (!self || request != self->m_relisting)
                    return;
                self->m_listing = std::move(listing);
                self->refilter(true);
            },
            Qt::QueuedConnection);
    });
}

void DirectoryFilter::refilter(bool itemsChanged, bool queryEdited)
{
    const QString trimmed = DirectorySearch::trimmed(m_query);
    const QString folded = DirectorySearch::folded(trimmed);
    static const std::vector<Listing::Item> none;
    const std::vector<Listing::Item>& items = m_listing ? m_listing->items : none;
    // A query that only grows (typing on) keeps a part of the rows shown: only they are looked
    // at. Whatever contains the longer text contains its beginning.
    const bool narrower = queryEdited && !itemsChanged && trimmed.startsWith(m_shownTrimmed) &&
                          folded.startsWith(m_shownFolded);
    m_shownTrimmed = trimmed;
    m_shownFolded = folded;
    std::vector<int> candidates;
    if (narrower)
        candidates = m_rows;
    std::vector<int> rows;
    const int candidateCount = narrower ? int(candidates.size()) : int(items.size());
    for (int c = 0; c < candidateCount; ++c) {
        const int i = narrower ? candidates[std::size_t(c)] : c;
        const Listing::Item& item = items[std::size_t(i)];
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
    std::vector<int> rowOfItem(items.size(), -1);
    for (int row = 0; row < int(rows.size()); ++row)
        rowOfItem[rows[row]] = row;
    const bool sameRows = rows == m_rows;
    const bool countChanges = rows.size() != m_rows.size();
    if (!sameRows && !itemsChanged) {
        // The same items, another query or option: only the rows that go or come change, so
        // a view keeps the rows it shows (and is not reset under its feet while typing).
        moveToRows(rows);
    } else if (!sameRows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    m_rowOfItem = std::move(rowOfItem);
    if (sameRows && itemsChanged && !m_rows.empty())
        // The same positions may hold other entries after a directory change.
        emit dataChanged(index(0), index(count() - 1));
    if (countChanges)
        emit countChanged();
}

void DirectoryFilter::moveToRows(const std::vector<int>& next)
{
    // Both lists ascend through the same items: walk them together, removing each run that
    // went and inserting each run that came.
    std::size_t row = 0;
    std::size_t j = 0;
    while (row < m_rows.size() || j < next.size()) {
        if (row < m_rows.size() && (j == next.size() || m_rows[row] < next[j])) {
            std::size_t end = row;
            while (end < m_rows.size() && (j == next.size() || m_rows[end] < next[j]))
                ++end;
            beginRemoveRows({}, int(row), int(end - 1));
            m_rows.erase(m_rows.begin() + std::ptrdiff_t(row),
                         m_rows.begin() + std::ptrdiff_t(end));
            endRemoveRows();
        } else if (row == m_rows.size() || next[j] < m_rows[row]) {
            std::size_t end = j;
            while (end < next.size() && (row == m_rows.size() || next[end] < m_rows[row]))
                ++end;
            beginInsertRows({}, int(row), int(row + (end - j) - 1));
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(row), next.begin() + std::ptrdiff_t(j),
                          next.begin() + std::ptrdiff_t(end));
            endInsertRows();
            row += end - j;
            j = end;
        } else {
            ++row;
            ++j;
        }
    }
}

void DirectoryFilter::presenceRowsChanged(int first, int last)
{
    if (!m_presence || !m_listing)
        return;
    for (int presenceRow = first; presenceRow <= last; ++presenceRow) {
        const QString id =
            m_presence->data(m_presence->index(presenceRow), live::PresenceModel::UserIdRole)
                .toString();
        for (const int item : m_listing->byId.value(id)) {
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
