#include "platform/PrivateFiles.h"

#include "fakes/FileModes.h"
#include "platform/CacheFolder.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

// The cache files written away from the window: in the order asked, the user's alone, and
// never brought back by a write that was waiting when the file was removed.
class PrivateFilesTest : public QObject {
    Q_OBJECT

    QString path() const { return cacheFolder() + QStringLiteral("/kept/file.json"); }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        PrivateFiles::finishWrites();
        QDir(cacheFolder()).removeRecursively();
    }

    void writesLandInOrderAndPrivately()
    {
        for (int i = 1; i <= 20; ++i)
            PrivateFiles::writeSoon(path(), QByteArray::number(i));
        PrivateFiles::finishWrites();
        QCOMPARE(contentOf(path()), QByteArray("20"));
        QVERIFY(fakes::othersLockedOut(path()));
        QVERIFY(fakes::othersLockedOut(QFileInfo(path()).path()));
        QVERIFY(fakes::othersLockedOut(cacheFolder()));
    }

    // Private files are opened and made without following links: a link in the place of a file
    // or of one of the app's folders never leads a write (or a removal, or a change of
    // permissions) to what it points to, another file or folder of the user's. A link in a
    // file's place is replaced by the file; a folder that is a link is refused.
    void linksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("link"); // what is a link to the user's other file or folder
        QTest::addColumn<QString>("path"); // the private file written
        QTest::addColumn<bool>("written");
        const QString file = cacheFolder() + QStringLiteral("/kept/file.json");
        QTest::newRow("the file") << file << file << true;
        QTest::newRow("its folder") << cacheFolder() + QStringLiteral("/kept") << file << false;
        QTest::newRow("the cache root") << cacheFolder() << file << false;
        QTest::newRow("the data folder")
            << dataFolder() << dataFolder() + QStringLiteral("/recents.v1.json") << false;
    }
    void linksAreNotFollowed()
    {
        QFETCH(QString, link);
        QFETCH(QString, path);
        QFETCH(bool, written);
        QTemporaryDir others;
        QDir(dataFolder()).removeRecursively();
        // The user's other file, a JSON list, and folder, open to all.
        const QString otherFile = others.filePath(QStringLiteral("list.json"));
        const QString otherFolder = others.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(otherFolder));
        QVERIFY(QFile::setPermissions(
            otherFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        {
            QFile list(otherFile);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write("[1,2]");
        }
        const auto modeOf = [](const QString& path) { return QFileInfo(path).permissions(); };
        const QFile::Permissions fileMode = modeOf(otherFile);
        const QFile::Permissions folderMode = modeOf(otherFolder);
        const bool linksFile = link == path;
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link(linksFile ? otherFile : otherFolder, link));
        const auto unlink = qScopeGuard([&] { QFile::remove(link); });
        QVERIFY(QFile(otherFolder + QStringLiteral("/untouched")).open(QIODevice::WriteOnly));

        QCOMPARE(PrivateFiles::write(path, "calls"), written);
        PrivateFiles::writeSoon(path, QByteArray("later calls"));
        PrivateFiles::finishWrites();
        QCOMPARE(contentOf(otherFile), QByteArray("[1,2]"));
        QCOMPARE(modeOf(otherFile), fileMode);
        QCOMPARE(modeOf(otherFolder), folderMode);
        QCOMPARE(
            QDir(otherFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"untouched"});
        if (written) {
            QVERIFY(!QFileInfo(path).isSymLink());
            QCOMPARE(contentOf(path), QByteArray("later calls"));
            QVERIFY(fakes::othersLockedOut(path));
        } else {
            QVERIFY(QFileInfo(link).isSymLink());
            // Nor is a removal carried through the link.
            QFile placed(otherFolder + path.mid(link.size()));
            QVERIFY(QDir().mkpath(QFileInfo(placed).path()));
            QVERIFY(placed.open(QIODevice::WriteOnly));
            placed.close();
            QVERIFY(!PrivateFiles::remove(path));
            QVERIFY(placed.exists());
        }
    }

    // A sign-out removes the copy of the user's calls while writes of it still wait behind a
    // slow disk: none of them may write it again afterwards. A write asked for after the
    // removal is the next user's, and lands.
    void removalDropsTheWritesWaiting()
    {
        const QByteArray big(512 * 1024, 'x');
        for (int i = 0; i < 30; ++i)
            PrivateFiles::writeSoon(path(), big + QByteArray::number(i));
        QVERIFY(PrivateFiles::remove(path()));
        PrivateFiles::finishWrites();
        QVERIFY(!QFile::exists(path()));

        PrivateFiles::writeSoon(path(), "after");
        PrivateFiles::finishWrites();
        QCOMPARE(contentOf(path()), QByteArray("after"));
        // Removing what is not there is no failure; another file's writes are not touched.
        const QString other = cacheFolder() + QStringLiteral("/kept/other.json");
        PrivateFiles::writeSoon(other, "other");
        QVERIFY(PrivateFiles::remove(path()));
        QVERIFY(PrivateFiles::remove(path()));
        PrivateFiles::finishWrites();
        QCOMPARE(contentOf(other), QByteArray("other"));
    }
};

QTEST_GUILESS_MAIN(PrivateFilesTest)
#include "PrivateFilesTest.moc"
