#pragma once

#include "data/Directory.h"
#include "live/PresenceModel.h"
#include "session/DirectoryStore.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kq {

// The company directory as one searchable list, shared by every view that searches it (the
// directory screen, the colleague picker, the transfer sheet): people, then groups, then call
// flows, each row carrying its section. A query keeps the entries whose name contains it
// (ignoring case and accents) or whose extension begins with it. The order is worked out once
// per directory (by name, digit runs by value, equal names in the server's order, or the
// server's order alone) and shared by every filter showing that directory, so opening another
// view sorts nothing and a keystroke is one pass over precomputed folded names. A presence
// change touches only the row of that user (dataChanged with the presence role).
class DirectoryFilter : public QAbstractListModel {
    Q_OBJECT
    // The session's directory; the list follows it.
    Q_PROPERTY(kq::DirectoryStore* store READ store WRITE setStore NOTIFY storeChanged)
    // The live presence by user id (Live.presence); none: no row has a presence.
    Q_PROPERTY(
        kq::live::PresenceModel* presence READ presence WRITE setPresence NOTIFY presenceChanged)
    // The search text as typed; trimmed of spaces and tabs here.
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The signed-in user's id: that user is never listed among the people.
    Q_PROPERTY(QString excludedId READ excludedId WRITE setExcludedId NOTIFY excludedIdChanged)
    // Which parts of the directory are listed.
    Q_PROPERTY(bool includeFlows READ includeFlows WRITE setIncludeFlows NOTIFY optionsChanged)
    // By name (true, the default) or in the server's order (false).
    Q_PROPERTY(bool sorted READ sorted WRITE setSorted NOTIFY optionsChanged)
    // Only entries that can be called or transferred to.
    Q_PROPERTY(bool onlyWithExtension READ onlyWithExtension WRITE setOnlyWithExtension NOTIFY
                   optionsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Whether the excluded user passes the query and the options: a search that finds only the
    // signed-in user has found something, though no row shows it.
    Q_PROPERTY(bool excludedMatches READ excludedMatches NOTIFY excludedMatchesChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        EmailRole,
        ExtensionRole,
        AvatarUrlRole,
        AvatarVersionRole,
        // "people", "groups" or "flows".
        SectionRole,
        IsGroupRole,
        // "idle", "ringing", "busy", "dnd", "offline"; empty while unknown.
        PresenceRole,
        // The picture reference (url and version) as one value; none without a picture. A row
        // given another entry gets both parts at once, never the one without the other.
        AvatarRole,
    };
    Q_ENUM(Role)

    enum class Section { People, Groups, Flows };

    explicit DirectoryFilter(QObject* parent = nullptr);
    ~DirectoryFilter() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    DirectoryStore* store() const { return m_store; }
    void setStore(DirectoryStore* store);
    live::PresenceModel* presence() const { return m_presence; }
    void setPresence(live::PresenceModel* presence);
    // The directory listed, for a view without a store (tests, benchmarks).
    void setDirectory(const std::optional<Directory>& directory);

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QString excludedId() const { return m_excludedId; }
    void setExcludedId(const QString& id);
    bool includePeople() const { return m_include[0]; }
    void setIncludePeople(bool on) { setOption(m_include[0], on); }
    bool includeGroups() const { return m_include[1]; }
    void setIncludeGroups(bool on) { setOption(m_include[1], on); }
    bool includeFlows() const { return m_include[2]; }
    void setIncludeFlows(bool on) { setOption(m_include[2], on); }
    bool sorted() const { return m_sorted; }
    void setSorted(bool on);
    bool onlyWithExtension() const { return m_onlyWithExtension; }
    void setOnlyWithExtension(bool on) { setOption(m_onlyWithExtension, on); }

    int count() const { return int(m_rows.size()); }
    bool excludedMatches() const { return m_excludedMatches; }
    // The entry of a row; an empty entry for a row out of range.
    const DirectoryEntry& entryAt(int row) const;
    Section sectionAt(int row) const;

signals:
    void storeChanged();
    void presenceChanged();
    void queryChanged();
    void excludedIdChanged();
    void optionsChanged();
    void countChanged();
    void excludedMatchesChanged();

public:
    // The entries of one directory in list order, worked out once and read by every filter
    // that shows that directory in that order (the latest one of each order is kept).
    struct Listing;
    static std::shared_ptr<const Listing> listingOf(const Directory& directory, bool sorted);
    // The same when it is worked out already; none otherwise (nothing is built).
    static std::shared_ptr<const Listing> keptListing(const Directory& directory, bool sorted);
    // Whether a list has been sorted in this process: the collator is loaded from then on, and
    // a directory loaded later is best sorted before it is shown, off the main thread.
    static bool sortedBefore();

private:
    void setOption(bool& option, bool on);
    // The candidates in list order, from the directory (after it or the order changed): off the
    // main thread for a directory not worked out yet that changed while another is shown or that
    // is large, else at once.
    void relist(bool directoryChanged);
    // The rows that pass the query and the options. With the same items the rows kept take
    // their new entries in place and only the rest are removed or inserted; after the items changed
    // the list is reset, or, when the same positions pass, rows kept in place are announced as
    // changed. `before`: the listing the rows were shown from, when the items changed.
    void refilter(bool itemsChanged = false, bool queryEdited = false,
                  const Listing* before = nullptr);
    // Changes, removes and inserts rows until the list shows `next` (ascending, like the rows).
    void moveToRows(const std::vector<int>& next);
    // `count` rows from `row` out; `from[first, end)` in at `row`, announced to views.
    void dropRows(std::size_t row, std::size_t count);
    void addRows(std::size_t row, const std::vector<int>& from, std::size_t first, std::size_t end);
    // After the directory changed (the rows shown from `before`, `next` from the listing now):
    // the rows of entries still listed stay in place (announced as changed when the entry is),
    // the others go and the new ones come. False, with nothing done, when the two differ too
    // much for that to be cheaper than a reset.
    bool moveToEntries(const Listing& before, const std::vector<int>& next);
    // Whether the excluded user's entry passes the query and the options.
    bool excludedPasses(const QString& trimmed, const QString& folded) const;
    // Drops a listing no longer shown, freeing it off the main thread when this was its last
    // holder.
    static void letGo(std::shared_ptr<const Listing> listing);
    void presenceRowsChanged(int first, int last);
    void allPresenceChanged();

    QPointer<DirectoryStore> m_store;
    QPointer<live::PresenceModel> m_presence;
    std::optional<Directory> m_directory;
    QString m_query;
    QString m_excludedId;
    bool m_include[3] = {true, true, true};
    bool m_sorted = true;
    bool m_onlyWithExtension = false;
    bool m_excludedMatches = false;

    std::shared_ptr<const Listing> m_listing; // every entry, in list order; none: no directory
    quint64 m_relisting = 0;                  // the latest listing asked for
    QString m_shownTrimmed;                   // the query the rows were filtered with
    QString m_shownFolded;
    std::vector<int> m_rows;      // positions in the listing of the rows shown
    std::vector<int> m_rowOfItem; // the row of each item, -1 when not shown
    // The queries typed on the way to the one shown, each longer than the one before, with
    // their rows: deleting back to one of them shows its rows again without a pass over the
    // whole listing. Dropped when anything but the query changes.
    struct Typed {
        QString trimmed;
        std::vector<int> rows;
    };
    std::vector<Typed> m_typed;
};

} // namespace kq
