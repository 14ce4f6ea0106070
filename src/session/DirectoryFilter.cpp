#include "session/DirectoryFilter.h"

#include "data/Disposal.h"
#include "live/PresenceModel.h"
#include "session/DirectorySearch.h"
#include "session/DirectoryStore.h"

#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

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
        const DirectoryEntry* entry; // in `directory` below, which never changes
        Section section;
        QString foldedName;
        // The entry's extension; none without one. Read here by each pass of a query, which
        // so looks at no entry it does not keep.
        const QString* extension = nullptr;
    };

    Directory directory;
    std::vector<Item> items; // every entry, in list order
    // Item positions by entry id: the first, then each one's next with the same id (-1: none).
    // An id is mostly listed once: a list of positions for each would be an allocation per
    // entry.
    QHash<QString, int> firstById;
    std::vector<int> nextWithId;

    template <class F> void forEachWithId(const QString& id, F visit) const
    {
        for (int i = firstById.value(id, -1); i >= 0; i = nextWithId[std::size_t(i)])
            visit(i);
    }
    // The sort key of each item, for a sorted listing: the next directory's listing takes the
    // keys of the entries whose names stayed, so a reload sorts without collating them again.
    std::vector<QCollatorSortKey> keys;
    // Every folded name in list order, each after a null character, and where each begins: a
    // query over many entries is looked for in this one text, not name by name.
    QString foldedNames;
    std::vector<qsizetype> nameStarts;
};

namespace {

// The latest listing of each order. Every filter over the session's directory asks for the same
// one: after a change only the first builds it. Comparing with the kept directory is cheap while
// both share their lists. The lock is held only to look and to store, never while a listing is
// built, so the main thread never waits for a build.
std::mutex keptMutex;
std::shared_ptr<const DirectoryFilter::Listing> keptListings[2];
std::atomic<bool> sortedOnce{false};

const QString* extensionOf(const DirectoryEntry& entry)
{
    return entry.extension_ ? &*entry.extension_ : nullptr;
}

} // namespace

bool DirectoryFilter::sortedBefore()
{
    return sortedOnce.load(std::memory_order_relaxed);
}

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
    if (sorted)
        sortedOnce.store(true, std::memory_order_relaxed);
    std::shared_ptr<const Listing> previous;
    {
        const std::lock_guard lock(keptMutex);
        previous = keptListings[sorted ? 1 : 0];
    }
    // The folded name and sort key of an entry the previous listing had with the same name.
    const auto earlier = [&previous](const DirectoryEntry& entry, Section section) -> int {
        if (!previous)
            return -1;
        int found = -1;
        previous->forEachWithId(entry.id, [&](int i) {
            const Listing::Item& item = previous->items[std::size_t(i)];
            if (found < 0 && item.section == section && item.entry->name == entry.name)
                found = i;
        });
        return found;
    };

    auto listing = std::make_shared<Listing>();
    listing->directory = directory;
    std::optional<QCollator> order;
    const std::pair<const QList<DirectoryEntry>*, Section> parts[] = {
        {&listing->directory.users, Section::People},
        {&listing->directory.groups, Section::Groups},
        {&listing->directory.flows, Section::Flows},
    };
    for (const auto& [entries, section] : parts) {
        std::vector<Listing::Item> items;
        std::vector<std::pair<QCollatorSortKey, int>> keys;
        items.reserve(std::size_t(entries->size()));
        if (sorted)
            keys.reserve(std::size_t(entries->size()));
        for (const DirectoryEntry& entry : *entries) {
            const int before = earlier(entry, section);
            const int at = int(items.size());
            if (before >= 0) {
                items.push_back({&entry, section, previous->items[std::size_t(before)].foldedName,
                                 extensionOf(entry)});
                if (sorted)
                    keys.emplace_back(previous->keys[std::size_t(before)], at);
                continue;
            }
            items.push_back(
                {&entry, section, DirectorySearch::folded(entry.name), extensionOf(entry)});
            if (sorted) {
                // Sort keys once per entry: comparing keys is far cheaper than collating names.
                if (!order)
                    order = DirectorySearch::nameOrder();
                keys.emplace_back(order->sortKey(entry.name), at);
            }
        }
        if (sorted) {
            std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
                return a.first.compare(b.first) < 0;
            });
            for (auto& [key, i] : keys) {
                listing->items.push_back(std::move(items[std::size_t(i)]));
                listing->keys.push_back(std::move(key));
            }
        } else {
            std::move(items.begin(), items.end(), std::back_inserter(listing->items));
        }
    }
    qsizetype length = 0;
    for (const Listing::Item& item : listing->items)
        length += item.foldedName.size() + 1;
    listing->foldedNames.reserve(length);
    listing->nameStarts.reserve(listing->items.size());
    listing->firstById.reserve(qsizetype(listing->items.size()));
    listing->nextWithId.reserve(listing->items.size());
    for (int i = 0; i < int(listing->items.size()); ++i) {
        const Listing::Item& item = listing->items[std::size_t(i)];
        listing->nextWithId.push_back(-1);
        if (const auto first = listing->firstById.constFind(item.entry->id);
            first == listing->firstById.cend()) {
            listing->firstById.insert(item.entry->id, i);
        } else {
            int last = *first;
            while (listing->nextWithId[std::size_t(last)] >= 0)
                last = listing->nextWithId[std::size_t(last)];
            listing->nextWithId[std::size_t(last)] = i;
        }
        listing->foldedNames.append(QChar(u'\0'));
        listing->nameStarts.push_back(listing->foldedNames.size());
        listing->foldedNames.append(item.foldedName);
    }

    const std::lock_guard lock(keptMutex);
    auto& kept = keptListings[sorted ? 1 : 0];
    // Built twice at once (two threads asked): the first one stored is everybody's.
    if (!kept || !(kept->directory == directory))
        kept = std::move(listing);
    return kept;
}

namespace {

// The positions of the items whose folded name contains `folded` (not empty, no null
// character), ascending: one search through all names, each hit looked up among the starts.
std::vector<int> itemsNamed(const QString& names, const std::vector<qsizetype>& starts,
                            const QString& folded)
{
    std::vector<int> found;
    qsizetype from = names.indexOf(folded);
    while (from >= 0) {
        // The name the hit lies in: the last one starting at or before it.
        const auto start = std::upper_bound(starts.begin(), starts.end(), from) - 1;
        found.push_back(int(start - starts.begin()));
        // On after the end of that name.
        const auto next = start + 1;
        if (next == starts.end())
            break;
        from = names.indexOf(folded, *next);
    }
    return found;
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
    const Listing::Item& item = m_listing->items.at(m_rows.at(index.row()));
    const DirectoryEntry& entry = *item.entry;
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
    case AvatarRole:
        return entry.avatar ? QVariant::fromValue(*entry.avatar) : QVariant();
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
            {PresenceRole, "presence"},   {AvatarRole, "avatar"}};
}

void DirectoryFilter::setStore(DirectoryStore* store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    // The store tells only of another directory (it compared them, off the main thread): no
    // comparison here, which for two directories sharing nothing is a walk through both.
    if (store)
        connect(store, &DirectoryStore::directoryChanged, this, [this] {
            m_directory = m_store->directory();
            relist(true);
        });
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
    return *m_listing->items.at(m_rows.at(row)).entry;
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
    // A large directory not listed yet is listed on the pool also for a view that shows nothing
    // yet: its rows come a moment after the view instead of the view waiting for them (folding
    // and collating ten thousand names takes the main thread several frames).
    constexpr qsizetype fewEntries = 1000;
    const bool small = m_directory && m_directory->users.size() + m_directory->groups.size() +
                                              m_directory->flows.size() <=
                                          fewEntries;
    if (!m_directory || ready || (m_listing ? !directoryChanged : small)) {
        // Nothing to list, listed already, the order set as a view is made, or a few entries
        // that nothing shows yet.
        std::shared_ptr<const Listing> before =
            std::exchange(m_listing, ready         ? std::move(ready)
                                     : m_directory ? listingOf(*m_directory, m_sorted)
                                                   : nullptr);
        refilter(true, false, before.get());
        letGo(std::move(before));
        return;
    }
    // Another directory while one is shown, or a large one shown first: folded and sorted on
    // the pool, the rows shown staying until it is ready. Only the latest request is applied,
    // and only while this filter is there: the weak pointer is read on the main thread alone.
    QThreadPool::globalInstance()->start([self = QPointer<DirectoryFilter>(this), request,
                                          directory = *m_directory, sorted = m_sorted] {
        std::shared_ptr<const Listing> listing = listingOf(directory, sorted);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, request, listing = std::move(listing)]() mutable {
                if (!self || request != self->m_relisting)
                    return;
                std::shared_ptr<const Listing> before =
                    std::exchange(self->m_listing, std::move(listing));
                self->refilter(true, false, before.get());
                letGo(std::move(before));
            },
            Qt::QueuedConnection);
    });
}

void DirectoryFilter::letGo(std::shared_ptr<const Listing> listing)
{
    // The last holder of a listing frees thousands of entries, names and sort keys: on the pool.
    if (listing && listing.use_count() == 1)
        disposeApart(std::move(listing));
}

void DirectoryFilter::refilter(bool itemsChanged, bool queryEdited, const Listing* before)
{
    const QString trimmed = DirectorySearch::trimmed(m_query);
    const QString folded = DirectorySearch::folded(trimmed);
    static const std::vector<Listing::Item> none;
    const std::vector<Listing::Item>& items = m_listing ? m_listing->items : none;
    // A query that only grows (typing on) keeps a part of the rows shown: only they are looked
    // at. Whatever contains the longer text contains its beginning.
    const bool narrower = queryEdited && !itemsChanged && trimmed.startsWith(m_shownTrimmed) &&
                          folded.startsWith(m_shownFolded);
    // Deleting back to a query typed before: its rows as they were then.
    std::optional<std::vector<int>> remembered;
    if (!queryEdited || itemsChanged) {
        m_typed.clear();
    } else if (narrower) {
        if (trimmed != m_shownTrimmed) {
            constexpr std::size_t kept = 32;
            if (m_typed.size() == kept)
                m_typed.erase(m_typed.begin());
            m_typed.push_back({m_shownTrimmed, m_rows});
        }
    } else {
        const auto same = std::find_if(m_typed.rbegin(), m_typed.rend(), [&](const Typed& typed) {
            return typed.trimmed == trimmed;
        });
        if (same != m_typed.rend())
            remembered = std::move(same->rows);
        m_typed.erase(same.base() - (same != m_typed.rend() ? 1 : 0), m_typed.end());
    }
    m_shownTrimmed = trimmed;
    m_shownFolded = folded;
    std::vector<int> candidates;
    if (narrower)
        candidates = m_rows;
    std::vector<int> rows;
    const int candidateCount = remembered ? 0
                               : narrower ? int(candidates.size())
                                          : int(items.size());
    if (remembered)
        rows = std::move(*remembered);
    // Most of many entries are candidates: the names that contain the query, found in one pass
    // over all of them. Fewer are looked at one by one.
    constexpr int fewCandidates = 256;
    std::optional<std::vector<int>> named;
    if (candidateCount > fewCandidates && std::size_t(candidateCount) * 2 > items.size() &&
        !trimmed.isEmpty() && !folded.isEmpty() && !folded.contains(QChar(u'\0')))
        named = itemsNamed(m_listing->foldedNames, m_listing->nameStarts, folded);
    std::size_t nextNamed = 0;
    for (int c = 0; c < candidateCount; ++c) {
        const int i = narrower ? candidates[std::size_t(c)] : c;
        const Listing::Item& item = items[std::size_t(i)];
        if (!m_include[int(item.section)])
            continue;
        if (item.section == Section::People && !m_excludedId.isEmpty() &&
            item.entry->id == m_excludedId)
            continue;
        if (m_onlyWithExtension && !item.extension)
            continue;
        if (named) {
            while (nextNamed < named->size() && (*named)[nextNamed] < i)
                ++nextNamed;
            // As entryMatches: the name contains the query or the extension begins with it.
            if ((nextNamed < named->size() && (*named)[nextNamed] == i) ||
                (item.extension && !item.extension->isEmpty() &&
                 item.extension->startsWith(trimmed)))
                rows.push_back(i);
            continue;
        }
        static const QString noExtension;
        if (DirectorySearch::entryMatches(
                item.foldedName, item.extension ? *item.extension : noExtension, trimmed, folded))
            rows.push_back(i);
    }
    std::vector<int> rowOfItem(items.size(), -1);
    for (int row = 0; row < int(rows.size()); ++row)
        rowOfItem[rows[row]] = row;
    const bool sameRows = rows == m_rows;
    const bool countChanges = rows.size() != m_rows.size();
    if (!sameRows && !itemsChanged) {
        // The same items, another query or option: the rows shown take their new entries, so
        // a view keeps the rows it shows (and is not reset under its feet while typing).
        moveToRows(rows);
    } else if (itemsChanged && before && moveToEntries(*before, rows)) {
        // Another directory: the rows of the entries that stay are kept.
    } else if (!sameRows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    } else if (itemsChanged && !m_rows.empty()) {
        // The same positions may hold other entries after a directory change.
        emit dataChanged(index(0), index(count() - 1));
    }
    m_rowOfItem = std::move(rowOfItem);
    if (countChanges)
        emit countChanged();
    if (const bool matches = excludedPasses(trimmed, folded); matches != m_excludedMatches) {
        m_excludedMatches = matches;
        emit excludedMatchesChanged();
    }
}

bool DirectoryFilter::excludedPasses(const QString& trimmed, const QString& folded) const
{
    if (!m_listing || m_excludedId.isEmpty() || !m_include[int(Section::People)])
        return false;
    static const QString noExtension;
    bool passes = false;
    m_listing->forEachWithId(m_excludedId, [&](int i) {
        const Listing::Item& item = m_listing->items[std::size_t(i)];
        passes = passes ||
                 (item.section == Section::People && (!m_onlyWithExtension || item.extension) &&
                  DirectorySearch::entryMatches(item.foldedName,
                                                item.extension ? *item.extension : noExtension,
                                                trimmed, folded));
    });
    return passes;
}

void DirectoryFilter::dropRows(std::size_t row, std::size_t count)
{
    beginRemoveRows({}, int(row), int(row + count - 1));
    m_rows.erase(m_rows.begin() + std::ptrdiff_t(row),
                 m_rows.begin() + std::ptrdiff_t(row + count));
    endRemoveRows();
}

void DirectoryFilter::addRows(std::size_t row, const std::vector<int>& from, std::size_t first,
                              std::size_t end)
{
    beginInsertRows({}, int(row), int(row + (end - first) - 1));
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(row), from.begin() + std::ptrdiff_t(first),
                  from.begin() + std::ptrdiff_t(end));
    endInsertRows();
}

void DirectoryFilter::moveToRows(const std::vector<int>& next)
{
    // Row by row: the rows both lists have take the entries now listed there (announced as
    // changed from the first to the last that differ), and only the rows past the shorter list
    // go or come. A view keeps the rows it shows and gives them their new entries, rather than
    // putting rows away and taking others out as the entries on screen shift up or down (a
    // first letter typed changes every row on screen).
    const std::size_t both = std::min(m_rows.size(), next.size());
    std::size_t first = 0;
    while (first < both && m_rows[first] == next[first])
        ++first;
    std::size_t last = both;
    while (last > first && m_rows[last - 1] == next[last - 1])
        --last;
    if (first < last) {
        std::copy(next.begin() + std::ptrdiff_t(first), next.begin() + std::ptrdiff_t(last),
                  m_rows.begin() + std::ptrdiff_t(first));
        emit dataChanged(index(int(first)), index(int(last - 1)));
    }
    if (m_rows.size() > both)
        dropRows(both, m_rows.size() - both);
    else if (next.size() > both)
        addRows(both, next, both, next.size());
}

bool DirectoryFilter::moveToEntries(const Listing& before, const std::vector<int>& next)
{
    const int n = int(m_rows.size());
    const int m = int(next.size());
    if (n == 0 || m == 0)
        return false;
    // Each row's entry by its position in the new listing (-1: gone), so that rows compare as
    // numbers: the same id in the same section is the same entry, whatever else changed.
    std::vector<int> was(std::size_t(n), -1);
    for (int row = 0; row < n; ++row) {
        const Listing::Item& item = before.items[std::size_t(m_rows[std::size_t(row)])];
        m_listing->forEachWithId(item.entry->id, [&](int i) {
            if (m_listing->items[std::size_t(i)].section == item.section)
                was[std::size_t(row)] = i;
        });
    }

    // The shortest way from the rows shown to `next` in removals and insertions (Myers' greedy
    // search, remembering each step's furthest reach); past `maxEdits` a reset is cheaper.
    constexpr int maxEdits = 64;
    constexpr int offset = maxEdits + 1;
    std::vector<int> reach(2 * offset + 1, 0);
    std::vector<std::vector<int>> steps;
    int edits = -1;
    for (int d = 0; d <= maxEdits && edits < 0; ++d) {
        steps.push_back(reach);
        for (int k = -d; k <= d; k += 2) {
            int x = k == -d || (k != d && reach[offset + k - 1] < reach[offset + k + 1])
                        ? reach[offset + k + 1]
                        : reach[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && was[std::size_t(x)] == next[std::size_t(y)]) {
                ++x;
                ++y;
            }
            reach[offset + k] = x;
            if (x >= n && y >= m) {
                edits = d;
                break;
            }
        }
    }
    if (edits < 0)
        return false;
    // Back from the end: which shown row stays as which row of `next`.
    std::vector<int> stays(std::size_t(n), -1);
    int x = n;
    int y = m;
    for (int d = edits; d > 0; --d) {
        const std::vector<int>& earlier = steps[std::size_t(d)];
        const int k = x - y;
        const bool down = k == -d || (k != d && earlier[offset + k - 1] < earlier[offset + k + 1]);
        const int fromX = earlier[offset + (down ? k + 1 : k - 1)];
        const int fromY = fromX - (down ? k + 1 : k - 1);
        while (x > fromX && y > fromY)
            stays[std::size_t(--x)] = --y;
        x = fromX;
        y = fromY;
    }
    while (x > 0 && y > 0)
        stays[std::size_t(--x)] = --y;

    // The rows that stay read the new listing from here on; those about to go read any entry
    // of it until they are removed below, before anything is drawn.
    std::vector<int> edited;
    for (int row = 0; row < n; ++row) {
        const int target = stays[std::size_t(row)];
        if (target < 0) {
            m_rows[std::size_t(row)] = next.front();
            continue;
        }
        const int item = next[std::size_t(target)];
        if (!(*before.items[std::size_t(m_rows[std::size_t(row)])].entry ==
              *m_listing->items[std::size_t(item)].entry))
            edited.push_back(target);
        m_rows[std::size_t(row)] = item;
    }
    // Removals and insertions in one walk, as for a query; rows marked to stay keep their place.
    std::size_t row = 0;
    std::size_t j = 0;
    std::size_t shown = 0; // the position in the old rows of m_rows[row]
    while (shown < stays.size() || j < next.size()) {
        if (shown < stays.size() && stays[shown] < 0) {
            std::size_t end = shown;
            while (end < stays.size() && stays[end] < 0)
                ++end;
            dropRows(row, end - shown);
            shown = end;
        } else if (shown == stays.size() || std::size_t(stays[shown]) > j) {
            const std::size_t end = shown == stays.size() ? next.size() : std::size_t(stays[shown]);
            addRows(row, next, j, end);
            row += end - j;
            j = end;
        } else {
            ++row;
            ++j;
            ++shown;
        }
    }
    Q_ASSERT(m_rows == next);
    for (const int changed : edited)
        emit dataChanged(index(changed), index(changed));
    return true;
}

void DirectoryFilter::presenceRowsChanged(int first, int last)
{
    if (!m_presence || !m_listing)
        return;
    for (int presenceRow = first; presenceRow <= last; ++presenceRow) {
        const QString id =
            m_presence->data(m_presence->index(presenceRow), live::PresenceModel::UserIdRole)
                .toString();
        m_listing->forEachWithId(id, [&](int item) {
            const int row = m_rowOfItem[std::size_t(item)];
            if (row < 0)
                return;
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed, {PresenceRole});
        });
    }
}

void DirectoryFilter::allPresenceChanged()
{
    if (!m_rows.empty())
        emit dataChanged(index(0), index(count() - 1), {PresenceRole});
}

} // namespace kq
