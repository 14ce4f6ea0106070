/*
 * Tests the directory cache and the queries answered from it. Before each test slot, init saves a
 * directory of three users, one group and one call flow. The slots then check several things: the
 * file written to disk and its access rights; the order and kinds of the contacts loaded back;
 * matching by extension and by name; look-ups by identifier; answering from memory once the file
 * is gone; preloading a copy already on disk; and a broken or cleared cache reading as empty.
 */
#include "data/DirectoryCache.h"
#include "data/DirectoryContactQuery.h"
#include "fakes/FileModes.h"
#include "platform/PrivateFiles.h"

#include <QFile>
#include <QTest>

using namespace kq;

class DirectoryCacheTest : public QObject {
    Q_OBJECT

    static Directory::Entry entry(const QString& id, const QString& name,
                                  std::optional<QString> extension)
    {
        Directory::Entry e;
        e.id = id;
        e.name = name;
        e.extension_ = std::move(extension);
        return e;
    }

private slots:
    void init()
    {
        Directory directory;
        // u2 has no extension and appears in none of the expected lists, so entries without a
        // number are left out of what the cache offers.
        directory.users = {entry("u1", QStringLiteral("Änna Lindqvist"), "201"),
                           entry("u2", "No Phone", std::nullopt), entry("u3", "Ben", "202")};
        // The group shares extension 201 with the first user, so a search for "201" finds both.
        directory.groups = {entry("g1", "Sales", "201")};
        directory.flows = {entry("f1", "Main line", "600")};
        // QtTest runs init before every slot, so each slot starts from this saved directory, even
        // after an earlier slot removed the file or cleared the cache.
        DirectoryCache::save(directory);
    }

    void storesUsersGroupsFlows()
    {
        QFile file(DirectoryCache::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved copy is a single line with no line break.
        QVERIFY(!file.readAll().contains('\n'));
        // Colleagues' names and numbers are the user's alone.
        QVERIFY(fakes::othersLockedOut(DirectoryCache::path()));
        QVERIFY(fakes::othersLockedOut(QFileInfo(DirectoryCache::path()).path()));
        // Users come first in their saved order, then groups, then flows. The user without an
        // extension is dropped, and each contact is labelled by its kind.
        const QList<DirectoryContact> expected{
            {"201", QStringLiteral("Änna Lindqvist"), "Colleague"},
            {"202", "Ben", "Colleague"},
            {"201", "Sales", "Group"},
            {"600", "Main line", "Call flow"}};
        QCOMPARE(DirectoryCache::load(), expected);
        QCOMPARE(DirectoryContactQuery::suggestedEntities(), expected);
        // The subtitle joins the kind and the extension with a middle dot, for example "Call flow
        // · 600".
        QCOMPARE(DirectoryCache::load().last().subtitle(), QStringLiteral("Call flow \u00B7 600"));
    }

    void queries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("extension exactly") << "201" << QStringList{"Änna Lindqvist", "Sales"};
        // Extensions match only when equal, and no name contains "20", so a prefix of an extension
        // finds nothing.
        QTest::newRow("extension prefix matches no name") << "20" << QStringList{};
        // Matching ignores case and accents, so "anna" finds "Änna".
        QTest::newRow("case and accents") << "anna" << QStringList{"Änna Lindqvist"};
        // Text found anywhere inside a name matches, regardless of case.
        QTest::newRow("inner part") << "LINE" << QStringList{"Main line"};
    }
    void queries()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QStringList found;
        for (const DirectoryContact& contact : DirectoryContactQuery::entitiesMatching(text))
            found.append(contact.name);
        QCOMPARE(found, names);
    }

    void byIdentifier()
    {
        // Unknown "999" gives nothing, and each repeat of "600" gives the flow again. "201" yields
        // only the user, though the group shares it. So the result is Main line, Änna Lindqvist,
        // Main line, which is 3 entries.
        const auto found = DirectoryContactQuery::entitiesFor({"600", "999", "201", "600"});
        QCOMPARE(found.size(), 3);
        QCOMPARE(found.at(1).kind, QStringLiteral("Colleague")); // the user, written first
        QCOMPARE(found.at(2), found.at(0));
    }

    // Look-ups answer from the copy held in memory: the file is not read again for them, so a
    // copy that is gone from the disk since it was kept still answers.
    void answersFromMemory()
    {
        QVERIFY(QFile::remove(DirectoryCache::path()));
        QCOMPARE(DirectoryContactQuery::entitiesFor({"202"}).size(), 1);
        QCOMPARE(DirectoryContactQuery::entitiesMatching("anna").size(), 1);
    }

    // The copy an earlier run left is read once, off the calling thread, and then answers.
    void preloadReadsTheCopyOnDisk()
    {
        QFile file(DirectoryCache::path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        // The file's text is kept before clearing, so that the same copy can be written back
        // afterwards.
        DirectoryCache::clear();
        QVERIFY(DirectoryContactQuery::suggestedEntities().isEmpty());
        QVERIFY(PrivateFiles::write(DirectoryCache::path(), text));
        // Waiting makes sure the background read has finished before the checks run.
        DirectoryCache::preload().waitForFinished();
        // Four contacts: two users with extensions, the group and the flow.
        QCOMPARE(DirectoryContactQuery::suggestedEntities().size(), 4);
        QCOMPARE(DirectoryContactQuery::entitiesFor({"600"}).value(0).name,
                 QStringLiteral("Main line"));
        // A copy kept since wins over the file, and a held copy is not read again.
        Directory other;
        other.users = {entry("u9", "Zed", "209")};
        // Saving puts the new directory in memory. The preload that follows must not replace it
        // with the file's copy, so only Zed remains.
        DirectoryCache::save(other);
        DirectoryCache::preload().waitForFinished();
        QCOMPARE(DirectoryContactQuery::suggestedEntities().size(), 1);
    }

    void clearedOrBrokenIsEmpty()
    {
        QFile file(DirectoryCache::path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A bare array of entries is not the form that save writes, so load gives an empty list
        // instead of failing.
        file.write(R"([{"id":"201","name":"A"}])");
        file.close();
        QVERIFY(DirectoryCache::load().isEmpty());
        DirectoryCache::clear();
        QVERIFY(DirectoryContactQuery::suggestedEntities().isEmpty());
        QVERIFY(DirectoryContactQuery::entitiesMatching("201").isEmpty());
        // Clearing a cache that is already empty is done too, and is expected to pass without
        // trouble.
        DirectoryCache::clear();
    }
};

// Runs the tests with a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(DirectoryCacheTest)
#include "DirectoryCacheTest.moc"
