#include "platform/PrivateFiles.h"

#include "fakes/FileModes.h"
#include "platform/CacheFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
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
