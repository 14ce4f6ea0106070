/*
 * Checks the transfer sheet's candidate list: a DirectoryFilter set unsorted, limited to entries
 * with an extension and with the signed-in user left out, over a fixed directory of users, groups
 * and flows. Table rows pair a query with the exact ids expected in order, while
 * QAbstractItemModelTester checks the model's signals for consistency. Further cases cover a
 * filter with no directory, no excluded user, and typing that must update rows by removal and
 * insertion rather than by reset.
 */
#include "session/DirectoryFilter.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace kq;

namespace {

// An empty extension leaves extension_ untouched, so "u-nox" and "f-holiday" stay without one and
// the sheet's setup filters them out.
DirectoryEntry entry(const QString& id, const QString& name, const QString& extension = {})
{
    DirectoryEntry out;
    out.id = id;
    out.name = name;
    if (!extension.isEmpty())
        out.extension_ = extension;
    return out;
}

// Users (the signed-in Änna among them), groups and flows, not alphabetical.
Directory company()
{
    Directory directory;
    directory.users = {
        entry("u-zoe", "Zoë Ångström", "205"),  entry("u-anna", "Änna Lindqvist", "201"),
        entry("u-jose", "José Álvarez", "207"), entry("u-nox", "No Extension"),
        entry("u-ten", "Tenley Marsh", "1050"), entry("u-ole", "Ole 110", "110")};
    directory.groups = {entry("g-sales", "Sales", "600"), entry("g-jo", "Jo's team", "620")};
    directory.flows = {entry("f-main", "Main line", "700"), entry("f-holiday", "Holiday menu")};
    return directory;
}

// The shared directory search as the transfer sheet sets it up.
void configureAsTheSheet(DirectoryFilter& filter)
{
    // Unsorted keeps the directory's own order, users then groups then flows, which every expected
    // list relies on.
    filter.setSorted(false);
    filter.setOnlyWithExtension(true);
    filter.setExcludedId(QStringLiteral("u-anna"));
}

QStringList ids(const DirectoryFilter& filter)
{
    QStringList out;
    for (int row = 0; row < filter.count(); ++row)
        out.append(filter.entryAt(row).id);
    return out;
}

} // namespace

// The sheet's candidates: the directory search rule over users but the signed-in one, then
// groups, then flows, in the directory's order, those with an extension only.
class TransferCandidatesTest : public QObject {
    Q_OBJECT

private slots:
    void candidates_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Seven of the ten entries: u-anna is excluded, and u-nox and f-holiday lack an extension.
        const QStringList everyone{"u-zoe",   "u-jose", "u-ten", "u-ole",
                                   "g-sales", "g-jo",   "f-main"};
        QTest::newRow("empty: all with an extension, users first, not me") << "" << everyone;
        QTest::newRow("blanks only") << " \t " << everyone;
        QTest::newRow("without accents") << "jose" << QStringList{"u-jose"};
        QTest::newRow("apostrophe") << "jo's" << QStringList{"g-jo"};
        QTest::newRow("case and accents") << "ZOE ANG" << QStringList{"u-zoe"};
        QTest::newRow("trimmed") << "  sales\t" << QStringList{"g-sales"};
        // Only blanks and tabs are trimmed: the trailing line break stays part of the query, so
        // "sales\n" matches nothing.
        QTest::newRow("line break stays") << "sales\n" << QStringList{};
        // "10" starts Tenley's extension 1050 and lies inside Ole's name "Ole 110"; "05" below
        // lies inside 1050 and 205 but starts neither, so it finds nobody.
        QTest::newRow("extension prefix, or digits in the name")
            << "10" << QStringList{"u-ten", "u-ole"};
        QTest::newRow("prefix, not inside") << "05" << QStringList{};
        QTest::newRow("name holds the digits") << "110" << QStringList{"u-ole"};
        QTest::newRow("me by name") << "Änna" << QStringList{};
        QTest::newRow("me by extension") << "201" << QStringList{};
        QTest::newRow("spaced number") << "+49 201" << QStringList{};
        QTest::newRow("no extension, never") << "Holiday" << QStringList{};
    }
    void candidates()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        configureAsTheSheet(filter);
        filter.setDirectory(company());
        filter.setQuery(query);
        QCOMPARE(ids(filter), expected);
    }

    void edges()
    {
        DirectoryFilter filter;
        configureAsTheSheet(filter);
        QCOMPARE(filter.count(), 0); // no directory
        filter.setDirectory(company());
        // Nobody signed in: nobody is left out.
        filter.setExcludedId({});
        filter.setQuery("201");
        // With nobody excluded, Änna's extension 201 finds her, unlike the "me by extension" row.
        QCOMPARE(ids(filter), QStringList{"u-anna"});
    }

    // Typing removes and inserts rows, never resets: the sheet's list keeps its rows.
    void typingChangesOnlyTheRowsThatDiffer()
    {
        DirectoryFilter filter;
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        configureAsTheSheet(filter);
        filter.setDirectory(company());
        QSignalSpy reset(&filter, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&filter, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&filter, &QAbstractItemModel::rowsInserted);
        // Each query goes to the live filter in turn and to a fresh filter built for it alone;
        // equal ids show that the incremental updates reach the same rows as a clean build.
        for (const QString query : {"j", "jo", "jos", "jo", "", "1", "10", "105", "", "zz", ""}) {
            DirectoryFilter expected;
            configureAsTheSheet(expected);
            expected.setDirectory(company());
            expected.setQuery(query);
            filter.setQuery(query);
            QCOMPARE(ids(filter), ids(expected));
        }
        // No reset at all, yet at least one removal and one insertion, across queries that narrow,
        // widen and empty the list.
        QCOMPARE(reset.count(), 0);
        QVERIFY(removed.count() > 0 && inserted.count() > 0);
    }
};

QTEST_GUILESS_MAIN(TransferCandidatesTest)
#include "TransferCandidatesTest.moc"
