/*
 * Checks TransferCandidates, which picks the directory entries a call can be transferred to for a
 * typed query, both as a static function over a Directory and as a list model bound to a
 * DirectoryStore. The static rows use a fixed company with accented names, a user and a flow
 * without extension and the signed-in u-anna, and compare the returned ids in order. The model
 * test loads a real store through a session rig and types a run of queries. It checks that the
 * rows always equal the static result, and that only changing who is signed in resets the model.
 */
#include "TransferCandidates.h"
#include "fakes/AwaitTask.h"
#include "session/SessionTestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace kq;
using kq::ui::TransferCandidates;

namespace {

// An empty extension leaves extension_ unset, and such an entry is never offered as a candidate.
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

// Reduces the results to ids so rows compare as ordered string lists.
QStringList ids(const QList<DirectoryEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out.append(e.id);
    return out;
}

} // namespace

class TransferCandidatesTest : public QObject {
    Q_OBJECT

private slots:
    void candidates_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Users come before groups and flows, each kept in directory order; u-anna, u-nox and
        // f-holiday are left out.
        const QStringList everyone{"u-zoe",   "u-jose", "u-ten", "u-ole",
                                   "g-sales", "g-jo",   "f-main"};
        QTest::newRow("empty: all with an extension, users first, not me") << "" << everyone;
        QTest::newRow("blanks only") << " \t " << everyone;
        // Matching ignores case and accents, so jose finds José and ZOE ANG finds Zoë Ångström.
        QTest::newRow("without accents") << "jose" << QStringList{"u-jose"};
        QTest::newRow("apostrophe") << "jo's" << QStringList{"g-jo"};
        QTest::newRow("case and accents") << "ZOE ANG" << QStringList{"u-zoe"};
        QTest::newRow("trimmed") << "  sales\t" << QStringList{"g-sales"};
        // Spaces and tabs around the query are dropped, but a trailing newline is kept and then
        // matches nothing.
        QTest::newRow("line break stays") << "sales\n" << QStringList{};
        // 10 is a prefix of extension 1050 and appears in the name Ole 110; 05 sits inside 205 and
        // 1050 but starts neither, so it finds nothing.
        QTest::newRow("extension prefix, or digits in the name")
            << "10" << QStringList{"u-ten", "u-ole"};
        QTest::newRow("prefix, not inside") << "05" << QStringList{};
        QTest::newRow("name holds the digits") << "110" << QStringList{"u-ole"};
        // The signed-in user is excluded whether found by name or by extension.
        QTest::newRow("me by name") << "Änna" << QStringList{};
        QTest::newRow("me by extension") << "201" << QStringList{};
        // A number with a country code and a space is not reduced to the extension 201.
        QTest::newRow("spaced number") << "+49 201" << QStringList{};
        QTest::newRow("no extension, never") << "Holiday" << QStringList{};
    }
    void candidates()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(TransferCandidates::candidates(company(), QStringLiteral("u-anna"), query)),
                 expected);
    }

    void edges()
    {
        // No directory gives no candidates, whatever the query.
        QVERIFY(
            TransferCandidates::candidates(std::nullopt, QStringLiteral("u-anna"), "").isEmpty());
        // Nobody signed in: nobody is left out.
        QVERIFY(
            ids(TransferCandidates::candidates(company(), std::nullopt, "201")).contains("u-anna"));
    }

    // Typing changes only the rows that come and go; a new user resets.
    void modelFollowsTheQuery()
    {
        test::SessionRig rig;
        QVERIFY(rig.start(false));
        DirectoryStore directory(rig.scope);
        test::await(directory.load());
        QVERIFY(directory.hasDirectory());

        TransferCandidates model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setQuery("jo");
        // Before a directory is set there are no rows, and extensionAt past the end gives an empty
        // string.
        QCOMPARE(model.count(), 0); // no directory yet
        QCOMPARE(model.extensionAt(0), QString());
        model.setMeId("u-anna");
        model.setDirectory(&directory);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // Reads the shown names through NameRole, as a view would.
        const auto rows = [&model] {
            QStringList names;
            for (int i = 0; i < model.rowCount(); ++i)
                names.append(model.data(model.index(i), TransferCandidates::NameRole).toString());
            return names;
        };
        const auto expected = [&directory](const QString& query) {
            QStringList names;
            for (const auto& e :
                 TransferCandidates::candidates(directory.directory(), "u-anna", query))
                names.append(e.name);
            return names;
        };
        // The queries widen and narrow the result and pass through empty twice; the tester checks
        // that each insert and remove signal matches the rows that actually change.
        for (const QString query : {"jo", "j", "", "20", "2", "a", "an", "ann", "", "zz", "60"}) {
            model.setQuery(query);
            QCOMPARE(rows(), expected(query));
            QCOMPARE(model.count(), rows().size());
        }
        // All of those changes arrived as row inserts and removes, never as a reset.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(model.extensionAt(0), "600");
        model.setMeId({});
        // Changing who is signed in changes which entry is left out, and it resets the model
        // exactly once.
        QCOMPARE(reset.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TransferCandidatesTest)
#include "TransferCandidatesTest.moc"
