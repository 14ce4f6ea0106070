#include "session/DirectoryFilter.h"
#include "live/PresenceModel.h"
#include "session/ContactFilter.h"
#include "session/DirectorySearch.h"

#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <algorithm>

using namespace kq;

namespace {

DirectoryEntry entry(const QString& id, const QString& name, const QString& extension = {})
{
    DirectoryEntry e;
    e.id = id;
    e.name = name;
    if (!extension.isNull())
        e.extension_ = extension;
    return e;
}

// Users out of name order, with accents, numbered names, equal names and extensions that
// share prefixes; the signed-in user is "u-me".
Directory company()
{
    Directory d;
    d.users = {entry("u-110", "Zoe", "110"),      entry("u-jose", "José Núñez", "1050"),
               entry("u-10", "Room 10", "10"),    entry("u-9", "Room 9", "101"),
               entry("u-me", "Me Myself", "200"), entry("u-anna-1", "Anna", "301"),
               entry("u-anna-2", "anna", "302"),  entry("u-none", "No Extension")};
    d.groups = {entry("g-sales", "Sales", "600"), entry("g-empty", "Backoffice")};
    d.flows = {entry("f-main", "Main line", "700")};
    return d;
}

QStringList ids(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.index(row, 0).data(DirectoryFilter::IdRole).toString());
    return out;
}

// Directory "x": the company with its first user (u-110) named "x".
Directory named(const QString& name)
{
    Directory d = company();
    d.users[0].name = name;
    return d;
}

// Holds the thread pool (one thread, kept busy) so that work handed to it waits until release():
// then it runs in turn, and what it posts back has been handled when release() returns.
class HeldPool {
public:
    HeldPool() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { m_hold.acquire(); });
    }
    ~HeldPool() { release(); }
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_hold.release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
        QCoreApplication::processEvents();
    }

private:
    QSemaphore m_hold;
    int m_threads;
    bool m_released = false;
};

PhoneContactsPerson person(const QString& id, const QString& name, const QStringList& numbers)
{
    return {id, name, numbers, std::nullopt};
}

} // namespace

// The one directory search of the screens and the address-book search beside it.
class DirectoryFilterTest : public QObject {
    Q_OBJECT

private slots:
    void directoryRule_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<bool>("onlyWithExtension");
        QTest::addColumn<QStringList>("expected");
        // Whether the signed-in user, never listed, passes too.
        QTest::addColumn<bool>("meToo");

        const QStringList everyone = {"u-anna-1", "u-anna-2", "u-jose",  "u-none",  "u-9",
                                      "u-10",     "u-110",    "g-empty", "g-sales", "f-main"};
        QTest::newRow("empty: all but me, by name, digit runs by value, equal names stable")
            << "" << true << false << everyone << true;
        QTest::newRow("spaces and tabs only: everything")
            << " \t\u00a0" << true << false << everyone << true;
        QTest::newRow("accents and case ignored")
            << "jose" << true << false << QStringList{"u-jose"} << false;
        QTest::newRow("folded both ways")
            << "NUÑEZ" << true << false << QStringList{"u-jose"} << false;
        QTest::newRow("extension prefix, never the middle")
            << "10" << true << false << QStringList{"u-jose", "u-9", "u-10"} << false;
        QTest::newRow("trimmed around a name")
            << "  sales\t" << true << false << QStringList{"g-sales"} << false;
        QTest::newRow("line breaks are not trimmed")
            << "sales\n" << true << false << QStringList{} << false;
        QTest::newRow("only the signed-in user matches, by name")
            << "myself" << true << false << QStringList{} << true;
        QTest::newRow("only the signed-in user matches, by extension")
            << "20" << true << false << QStringList{} << true;
        QTest::newRow("server order, callable only (the transfer sheet)")
            << "" << false << true
            << QStringList{"u-110",    "u-jose",   "u-10",    "u-9",
                           "u-anna-1", "u-anna-2", "g-sales", "f-main"}
            << true;
    }
    void directoryRule()
    {
        QFETCH(QString, query);
        QFETCH(bool, sorted);
        QFETCH(bool, onlyWithExtension);
        QFETCH(QStringList, expected);
        QFETCH(bool, meToo);

        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setExcludedId("u-me");
        filter.setSorted(sorted);
        filter.setOnlyWithExtension(onlyWithExtension);
        filter.setDirectory(company());
        filter.setQuery(query);
        QCOMPARE(ids(filter), expected);
        QCOMPARE(filter.count(), expected.size());
        QCOMPARE(filter.excludedMatches(), meToo);
        // Without the people, the user is not found either.
        filter.setIncludePeople(false);
        QVERIFY(!filter.excludedMatches());
    }

    void sectionsAndOptions()
    {
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setDirectory(company());
        QSignalSpy counted(&filter, &DirectoryFilter::countChanged);
        // The colleague picker: people and groups, never call flows.
        filter.setIncludeFlows(false);
        QCOMPARE(counted.size(), 1);
        QVERIFY(!ids(filter).contains("f-main"));
        QVERIFY(ids(filter).contains("u-me"));
        const int last = filter.count() - 1;
        QCOMPARE(filter.index(last).data(DirectoryFilter::SectionRole).toString(), "groups");
        QCOMPARE(filter.index(last).data(DirectoryFilter::IsGroupRole).toBool(), true);
        QCOMPARE(filter.index(0).data(DirectoryFilter::SectionRole).toString(), "people");
        QCOMPARE(filter.index(0).data(DirectoryFilter::ExtensionRole).toString(), "301");

        // A new directory from the server replaces the rows (once it is listed, off the main
        // thread); without one the list is empty.
        Directory next = company();
        next.users.removeLast();
        filter.setDirectory(next);
        QTRY_VERIFY(!ids(filter).contains("u-none"));
        filter.setDirectory(std::nullopt);
        QCOMPARE(filter.count(), 0);
    }

    // Every view over the session's directory reads one order, worked out once per directory
    // and per order; a changed directory is listed anew in each view, and the two orders (the
    // directory screen's by name, the transfer sheet's in the server's order) never mix.
    void viewsShareTheOrder()
    {
        const Directory directory = company();
        const auto first = DirectoryFilter::listingOf(directory, true);
        QCOMPARE(DirectoryFilter::listingOf(company(), true), first);
        QVERIFY(DirectoryFilter::listingOf(directory, false) != first);
        QCOMPARE(DirectoryFilter::listingOf(directory, true), first);

        DirectoryFilter byName;
        DirectoryFilter serverOrder;
        serverOrder.setSorted(false);
        QAbstractItemModelTester tester(&byName,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        byName.setDirectory(directory);
        serverOrder.setDirectory(directory);
        QCOMPARE(ids(byName).mid(0, 3), (QStringList{"u-anna-1", "u-anna-2", "u-jose"}));
        QCOMPARE(ids(serverOrder).mid(0, 3), (QStringList{"u-110", "u-jose", "u-10"}));

        // Zoe becomes Aaron: first by name in every view over the new directory.
        Directory renamed = directory;
        renamed.users[0].name = "Aaron";
        DirectoryFilter another;
        another.setQuery("a");
        for (DirectoryFilter* filter : {&byName, &serverOrder, &another})
            filter->setDirectory(renamed);
        QCOMPARE(ids(another).first(), "u-110");
        QTRY_COMPARE(ids(byName).first(), "u-110");
        QTRY_COMPARE(serverOrder.index(0).data(DirectoryFilter::NameRole).toString(), "Aaron");
        QCOMPARE(ids(serverOrder).mid(0, 3), (QStringList{"u-110", "u-jose", "u-10"}));
        QCOMPARE(byName.index(0).data(DirectoryFilter::NameRole).toString(), "Aaron");
        QVERIFY(DirectoryFilter::listingOf(renamed, true) != first);
    }

    // Typing on looks only at the rows already shown, deleting and other texts at everything:
    // at every keystroke the rows are those of a filter given the query at once.
    void typingShowsWhatAFreshFilterShows_data()
    {
        QTest::addColumn<QStringList>("keystrokes");
        QTest::newRow("a name typed, deleted and typed again")
            << QStringList{"j", "jo", "jos", "jose", "jos", "jo", "a", "an", "ann", ""};
        QTest::newRow("an accent and a capital on the way")
            << QStringList{"N", "Nú", "Núñ", "Núñe", "nu", "nun"};
        QTest::newRow("an extension grows past its matches and back")
            << QStringList{"1", "10", "105", "1050", "10501", "1050", "10", "1"};
        QTest::newRow("spaces around, then a line break")
            << QStringList{" ", " s", " sa ", " sal\t", "sales", "sales\n", "sales"};
        QTest::newRow("another word, not a longer one")
            << QStringList{"room", "room ", "room 1", "room 9", "9", "zoe"};
        QTest::newRow("several letters deleted at once, then typed on")
            << QStringList{"r", "ro", "roo", "room", "room 9", "ro", "rom", "r", ""};
        QTest::newRow("deleted back past the first letter typed")
            << QStringList{"n", "no", "no ", "no e", "", "n", "no"};
    }
    void typingShowsWhatAFreshFilterShows()
    {
        QFETCH(QStringList, keystrokes);
        DirectoryFilter typed;
        QAbstractItemModelTester tester(&typed,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        typed.setExcludedId("u-me");
        typed.setDirectory(company());
        for (const QString& query : keystrokes) {
            typed.setQuery(query);
            DirectoryFilter fresh;
            fresh.setExcludedId("u-me");
            fresh.setDirectory(company());
            fresh.setQuery(query);
            QVERIFY2(ids(typed) == ids(fresh), qPrintable(query));
        }
    }

    // A keystroke gives the rows a view shows their new entries in place: only rows past the
    // shorter of the two lists go or come, and one change spans the rows whose entry differs
    // (the rows before and after it keep theirs). A view then neither puts away nor makes rows
    // when the entries on screen shift.
    void rowsTakeTheirNewEntriesInPlace_data()
    {
        QTest::addColumn<QStringList>("keystrokes");
        QTest::newRow("a first letter, then back to everything") << QStringList{"a", ""};
        QTest::newRow("narrower, into another section") << QStringList{"s", "sa", "sales"};
        QTest::newRow("wider again, and another word") << QStringList{"105", "10", "1", "room"};
        QTest::newRow("nothing, then something") << QStringList{"qq", "", "q", "zoe"};
        QTest::newRow("the same rows") << QStringList{"ann", "anna"};
    }
    void rowsTakeTheirNewEntriesInPlace()
    {
        QFETCH(QStringList, keystrokes);
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setExcludedId("u-me");
        filter.setDirectory(company());
        for (const QString& query : keystrokes) {
            const QStringList before = ids(filter);
            QSignalSpy removed(&filter, &QAbstractItemModel::rowsRemoved);
            QSignalSpy inserted(&filter, &QAbstractItemModel::rowsInserted);
            QSignalSpy changed(&filter, &QAbstractItemModel::dataChanged);
            QSignalSpy resets(&filter, &QAbstractItemModel::modelReset);
            filter.setQuery(query);
            const QStringList after = ids(filter);
            const qsizetype both = std::min(before.size(), after.size());
            QCOMPARE(resets.size(), 0);
            QCOMPARE(removed.size(), before.size() > both ? 1 : 0);
            QCOMPARE(inserted.size(), after.size() > both ? 1 : 0);
            for (const QSignalSpy* tail : {&removed, &inserted})
                if (!tail->isEmpty()) {
                    QCOMPARE(tail->at(0).at(1).toInt(), int(both));
                    QCOMPARE(tail->at(0).at(2).toInt(),
                             int(std::max(before.size(), after.size()) - 1));
                }
            QVERIFY(changed.size() <= 1);
            const int from = changed.isEmpty() ? -1 : changed.at(0).at(0).toModelIndex().row();
            const int to = changed.isEmpty() ? -1 : changed.at(0).at(1).toModelIndex().row();
            for (qsizetype row = 0; row < both; ++row)
                if (before[row] != after[row])
                    QVERIFY2(row >= from && row <= to, qPrintable(query + " " + after[row]));
        }
    }

    // Over a directory of many entries each query is looked for through all names at once: it
    // still finds what the rule finds entry by entry, never across the end of one name and the
    // beginning of the next, and in the first and the last name too.
    void manyEntriesKeepTheRule_data()
    {
        QTest::addColumn<QStringList>("keystrokes");
        QTest::newRow("across two names in a row (Anna, Bert)") << QStringList{"ab", "", "nab"};
        QTest::newRow("twice in one name") << QStringList{"a", "an", "ann", "anna"};
        QTest::newRow("accents folded") << QStringList{"J", "Jó", "jos", "jose"};
        QTest::newRow("the last name") << QStringList{"z", "zz", "zz2", "zz299"};
        QTest::newRow("the first name") << QStringList{"aa", "aaa", "", "aaa"};
        QTest::newRow("digits in names and extensions") << QStringList{"7", "70", "701"};
        QTest::newRow("nothing") << QStringList{"q", "qx"};
    }
    void manyEntriesKeepTheRule()
    {
        QFETCH(QStringList, keystrokes);
        Directory d;
        for (int i = 0; i < 300; ++i)
            d.users.append(entry(QStringLiteral("u-%1").arg(i),
                                 QStringLiteral("Zz%1").arg(i, 3, 10, QChar(u'0')),
                                 QString::number(700 + i)));
        d.users << entry("u-aaa", "Aaa") << entry("u-anna", "Anna") << entry("u-bert", "Bert")
                << entry("u-twice", "Carla Anna Anna", "7") << entry("u-jose", "José");
        DirectoryFilter all;
        all.setDirectory(d);
        const QStringList listed = ids(all);
        DirectoryFilter typed;
        typed.setDirectory(d);
        for (const QString& query : keystrokes) {
            typed.setQuery(query);
            QStringList expected;
            for (const QString& id : listed) {
                const auto found = std::find_if(d.users.begin(), d.users.end(),
                                                [&](const DirectoryEntry& e) { return e.id == id; });
                if (DirectorySearch::entryMatches(DirectorySearch::folded(found->name),
                                                  found->extension_.value_or(QString()), query,
                                                  DirectorySearch::folded(query)))
                    expected.append(id);
            }
            QCOMPARE(ids(typed), expected);
        }
    }

    // Deleting back to a query typed before shows what the list holds now, also when something
    // else than the query changed after it was typed.
    void deletingAfterAChangeShowsTheListAsItIsNow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("the signed-in user") << "excluded";
        QTest::newRow("groups left out") << "groups";
        QTest::newRow("only with an extension") << "extension";
        QTest::newRow("the server's order") << "order";
        QTest::newRow("a colleague renamed") << "directory";
    }
    void deletingAfterAChangeShowsTheListAsItIsNow()
    {
        QFETCH(QString, change);
        const auto apply = [&](DirectoryFilter& filter) {
            if (change == "excluded")
                filter.setExcludedId("u-none");
            else if (change == "groups")
                filter.setIncludeGroups(false);
            else if (change == "extension")
                filter.setOnlyWithExtension(true);
            else if (change == "order")
                filter.setSorted(false);
            else
                filter.setDirectory(named("Noel"));
            // Another directory is listed on the pool: until it is shown.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        };
        DirectoryFilter typed;
        QAbstractItemModelTester tester(&typed,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        typed.setDirectory(company());
        for (const QString& query : {"", "n", "no"})
            typed.setQuery(query);
        apply(typed);
        for (const QString& query : {"n", ""}) {
            typed.setQuery(query);
            DirectoryFilter fresh;
            fresh.setDirectory(company());
            apply(fresh);
            fresh.setQuery(query);
            QVERIFY2(ids(typed) == ids(fresh), qPrintable(query));
        }
    }

    // A changed directory is listed off the main thread while the rows shown stay; of several
    // changes in a row only the latest is ever shown, whichever listing is ready first.
    void aStaleListingNeverReplacesANewerOne_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two changes: the second") << QStringList{"b", "c"} << "c";
        QTest::newRow("back to the directory shown") << QStringList{"b", "c", "a"} << "a";
    }
    void aStaleListingNeverReplacesANewerOne()
    {
        QFETCH(QStringList, changes);
        QFETCH(QString, shown);
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setDirectory(named("a"));
        const auto nameOfFirstUser = [&] {
            for (int row = 0; row < filter.count(); ++row)
                if (filter.entryAt(row).id == "u-110")
                    return filter.entryAt(row).name;
            return QString();
        };
        QCOMPARE(nameOfFirstUser(), "a");

        // The listings wait behind a held pool until every change is made, then finish in turn.
        HeldPool pool;
        for (const QString& change : changes)
            filter.setDirectory(named(change));
        QCOMPARE(nameOfFirstUser(), "a");
        pool.release();
        QCOMPARE(nameOfFirstUser(), shown);
    }

    // A reloaded directory moves the rows shown to the new list without a reset while it
    // differs in a few entries: the rows of entries still listed stay (an index on one follows
    // it), an entry edited in place is announced as changed, and the list ends as a fresh
    // filter's. A directory with many changes is reset.
    void aChangedDirectoryKeepsTheRowsThatStay_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<Directory>("next");
        QTest::addColumn<QStringList>("edited"); // the ids announced as changed
        QTest::addColumn<bool>("reset");

        Directory renamed = company();
        renamed.users[0].name = "Aaron"; // "Zoe" sorts first now
        Directory edited = company();
        edited.users[1].email = "jose@example.com";
        Directory shrunk = company();
        shrunk.users.removeAt(5); // "Anna"
        shrunk.groups.clear();
        Directory grown = company();
        grown.users.append(entry("u-new", "Mark", "305"));
        grown.flows.prepend(entry("f-night", "Night line", "701"));
        Directory other;
        for (int i = 0; i < 100; ++i)
            other.users.append(entry(QString("o-%1").arg(i), QString("Other %1").arg(i)));

        QTest::newRow("one renamed to the top") << QString() << renamed << QStringList{} << false;
        QTest::newRow("one edited in place")
            << QString() << edited << QStringList{"u-jose"} << false;
        QTest::newRow("entries and a section gone")
            << QString() << shrunk << QStringList{} << false;
        QTest::newRow("entries come, under a query") << "l" << grown << QStringList{} << false;
        QTest::newRow("nothing the same") << QString() << other << QStringList{} << true;
    }
    void aChangedDirectoryKeepsTheRowsThatStay()
    {
        QFETCH(QString, query);
        QFETCH(Directory, next);
        QFETCH(QStringList, edited);
        QFETCH(bool, reset);
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setExcludedId("u-me");
        filter.setQuery(query);
        filter.setDirectory(company());
        const QPersistentModelIndex sales(filter.index(int(ids(filter).indexOf("g-sales"))));
        const bool salesStays = sales.isValid() && !next.groups.isEmpty();

        QSignalSpy resets(&filter, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&filter, &QAbstractItemModel::dataChanged);
        HeldPool pool;
        filter.setDirectory(next);
        pool.release();
        DirectoryFilter fresh;
        fresh.setExcludedId("u-me");
        fresh.setQuery(query);
        fresh.setDirectory(next);
        QCOMPARE(ids(filter), ids(fresh));
        QCOMPARE(resets.size(), reset ? 1 : 0);
        QStringList announced;
        for (const QList<QVariant>& change : changes)
            announced.append(change.at(0).toModelIndex().data(DirectoryFilter::IdRole).toString());
        QCOMPARE(announced, edited);
        if (salesStays && !reset)
            QCOMPARE(sales.data(DirectoryFilter::IdRole).toString(), "g-sales");
    }

    // The first view over a large directory does not wait for its order: the rows come from
    // the pool once it is worked out, under the query typed meanwhile; a small one is listed at
    // once.
    void aLargeDirectoryIsListedOnThePool_data()
    {
        QTest::addColumn<int>("users");
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("small") << 300 << true;
        QTest::newRow("large") << 3000 << false;
    }
    void aLargeDirectoryIsListedOnThePool()
    {
        QFETCH(int, users);
        QFETCH(bool, atOnce);
        Directory large;
        for (int i = 0; i < users; ++i)
            large.users.append(entry(QStringLiteral("l-%1").arg(i),
                                     QStringLiteral("Person %1").arg(i), QString::number(i)));
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        HeldPool pool;
        filter.setDirectory(large);
        QCOMPARE(filter.count(), atOnce ? users : 0);
        filter.setQuery("Person 12");
        pool.release();
        DirectoryFilter fresh;
        fresh.setDirectory(large);
        fresh.setQuery("Person 12");
        QCOMPARE(ids(filter), ids(fresh));
        QVERIFY(filter.count() > 0);
    }

    // A view closed while its changed directory is being listed: the listing finds nobody (the
    // sanitizers watch for a filter touched after it went).
    void aFilterGoneBeforeItsListingIsReadyIsLeftAlone()
    {
        auto filter = std::make_unique<DirectoryFilter>();
        filter->setDirectory(named("before"));
        HeldPool pool;
        filter->setDirectory(named("after"));
        filter.reset();
        pool.release();
        QVERIFY(DirectoryFilter::keptListing(named("after"), true));
    }

    // A presence change redraws the one row of that user, in whatever section it stands.
    void presenceTouchesOneRow()
    {
        live::PresenceModel presence;
        presence.setAll({{"u-jose", live::Presence::Idle}, {"u-10", live::Presence::Busy}});
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setDirectory(company());
        filter.setPresence(&presence);
        const int jose = int(ids(filter).indexOf("u-jose"));
        QCOMPARE(filter.index(jose).data(DirectoryFilter::PresenceRole).toString(), "idle");
        QCOMPARE(filter.index(0).data(DirectoryFilter::PresenceRole).toString(), QString());

        QSignalSpy changed(&filter, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&filter, &QAbstractItemModel::modelReset);
        presence.set("u-jose", live::Presence::Dnd);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), jose);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), jose);
        QCOMPARE(changed.at(0).at(2).value<QList<int>>(),
                 QList<int>{DirectoryFilter::PresenceRole});
        QCOMPARE(filter.index(jose).data(DirectoryFilter::PresenceRole).toString(), "dnd");

        // A user seen for the first time is inserted in the presence list: still one row.
        presence.set("g-sales", live::Presence::Ringing);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).toModelIndex().data(DirectoryFilter::IdRole).toString(),
                 "g-sales");
        // A user the query hides changes nothing here.
        filter.setQuery("sales");
        changed.clear();
        presence.set("u-jose", live::Presence::Offline);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), 0); // a query removes rows, a presence change redraws one
    }

    void contactRule_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty: everyone in address-book order")
            << "" << QStringList{"p-jose", "p-berlin", "p-office", "p-two"};
        QTest::newRow("name ignoring accents") << "jose" << QStringList{"p-jose"};
        QTest::newRow("three digits inside a number") << "123" << QStringList{"p-berlin"};
        QTest::newRow("two digits: names only") << "12" << QStringList{"p-office"};
        QTest::newRow("digits of a typed number, punctuation ignored")
            << "030-12" << QStringList{"p-office"};
        QTest::newRow("second number counts") << "  777 " << QStringList{"p-two"};
    }
    void contactRule()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);

        ContactFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setPeople({person("p-jose", "José", {"+1 555 0100"}),
                          person("p-berlin", "Berlin desk", {"+49 123 456"}),
                          person("p-office", "Office 12", {"030 1245"}),
                          person("p-two", "Two numbers", {"0800 111", "0800 777 1"})});
        filter.setQuery(query);
        QStringList got;
        for (int row = 0; row < filter.rowCount(); ++row)
            got.append(filter.index(row).data(ContactFilter::IdRole).toString());
        QCOMPARE(got, expected);
    }

    void contactSubtitleAndLimit()
    {
        ContactFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<PhoneContactsPerson> people;
        for (int i = 0; i < 350; ++i)
            people.append(person(QString::number(i), QStringLiteral("Person %1").arg(i),
                                 {"0301234", "0305678", "0309999"}));
        filter.setPeople(people);
        QCOMPARE(filter.count(), ContactFilter::limit);
        QCOMPARE(filter.index(299).data(ContactFilter::IdRole).toString(), "299");
        QCOMPARE(filter.index(0).data(ContactFilter::SubtitleRole).toString(), "0301234 +2");
        filter.setQuery("person 34");
        QCOMPARE(filter.count(), 11); // 34 and 340..349
    }
};

QTEST_GUILESS_MAIN(DirectoryFilterTest)
#include "DirectoryFilterTest.moc"
