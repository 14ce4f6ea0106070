#include "data/Settings.h"
#include "data/StoredFile.h"
#include "fakes/StderrCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace kq;

class SettingsTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_run = 0;

    // A fresh file per case, so nothing cached from an earlier case is read back.
    QString freshPath() { return m_dir.filePath(QStringLiteral("kq-%1.ini").arg(++m_run)); }

private slots:
    void initTestCase()
    {
        // Qt's default settings file of the application, where some preferences were kept once.
        QCoreApplication::setOrganizationDomain(QStringLiteral("palvox.net"));
        QCoreApplication::setApplicationName(QStringLiteral("palvox-kq-settings-test"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("former")));
    }
    void init() { Settings::setFilePath(freshPath()); }
    void cleanupTestCase() { Settings::setFilePath({}); }

    // What a later run reads from the INI file, written as the file's own text.
    void booleanFromFile_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");
        QTest::newRow("false text beats true fallback")
            << QByteArray("mac.menuBar=false") << true << false;
        QTest::newRow("true text") << QByteArray("mac.menuBar=true") << false << true;
        QTest::newRow("upper case") << QByteArray("mac.menuBar=FALSE") << true << false;
        QTest::newRow("garbage is the fallback") << QByteArray("mac.menuBar=yes") << true << true;
        QTest::newRow("number is the fallback") << QByteArray("mac.menuBar=0") << true << true;
        QTest::newRow("absent is the fallback") << QByteArray("other=false") << true << true;
    }
    void booleanFromFile()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        QFile file(Settings::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n" + line + "\n");
        file.close();
        QCOMPARE(Settings().boolean(QStringLiteral("mac.menuBar"), fallback), expected);
    }

    // A switched-off preference stays off in the same run and after a restart.
    void booleanRoundTrip_data()
    {
        QTest::addColumn<bool>("value");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void booleanRoundTrip()
    {
        QFETCH(bool, value);
        Settings().setValue(QStringLiteral("call.miniBar"), value);
        QCOMPARE(Settings().boolean(QStringLiteral("call.miniBar"), !value), value);

        QFile file(Settings::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY2(text.contains(value ? "call.miniBar=true" : "call.miniBar=false"), text);
    }

    // A value kept in the former file is copied over once; one already here wins.
    void carryOver_data()
    {
        QTest::addColumn<QVariant>("former"); // invalid: nothing kept there
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("only in the former file")
            << QVariant("recents") << QVariant() << QVariant("recents");
        QTest::newRow("in both") << QVariant("recents") << QVariant("voicemail")
                                 << QVariant("voicemail");
        QTest::newRow("only here") << QVariant() << QVariant("queues") << QVariant("queues");
        QTest::newRow("in neither") << QVariant() << QVariant() << QVariant();
    }
    void carryOver()
    {
        QFETCH(QVariant, former);
        QFETCH(QVariant, current);
        QFETCH(QVariant, expected);
        const QString key = QStringLiteral("section.") + QString::number(m_run);
        if (former.isValid())
            QSettings().setValue(key, former);
        if (current.isValid())
            Settings().setValue(key, current);

        Settings().carryOver(key);
        QCOMPARE(Settings().value(key), expected);
        // Copied for good: what happens to the former file later does not matter.
        QSettings().setValue(key, QStringLiteral("keypad"));
        Settings().carryOver(key);
        if (expected.isValid())
            QCOMPARE(Settings().value(key), expected);
        QSettings().remove(key);
    }

    // A file grown far past what settings take (edited by hand) would be read whole at start
    // and written whole at every change: it is set aside before it is first read.
    void oversizedFileSetAside()
    {
        {
            QFile file(Settings::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nkq.deviceId=kept\nbig=");
            file.write(QByteArray(Settings::largestFile, 'x'));
            file.write("\n");
        }
        fakes::StderrCapture stderrCapture;
        Settings settings;
        QVERIFY(!settings.contains(QStringLiteral("big")));
        QVERIFY(stderrCapture.read().contains("the settings file set aside as"));
        settings.setValue(QStringLiteral("a"), 1);
        QVERIFY(QFileInfo(Settings::filePath()).size() < 1024);
        QVERIFY(QFileInfo(StoredFile::asidePath(Settings::filePath())).size() >
                Settings::largestFile);
    }

    void valuesAreSharedAndFlushed()
    {
        const QByteArray json = R"([{"id":"A","remote":"+41 44"}])";
        {
            Settings writer;
            writer.setValue(QStringLiteral("account.server"), QStringLiteral("edge.example:5061"));
            writer.setValue(QStringLiteral("recents.v1"), json);
            Settings reader; // another instance sees the write at once
            QCOMPARE(reader.string(QStringLiteral("account.server")),
                     QStringLiteral("edge.example:5061"));
        }
        QVERIFY(QFile::exists(Settings::filePath()));
        Settings later;
        QCOMPARE(later.bytes(QStringLiteral("recents.v1")), json);
        QCOMPARE(later.string(QStringLiteral("account.realm"), QStringLiteral("kq.local")),
                 QStringLiteral("kq.local"));
        later.remove(QStringLiteral("account.server"));
        QVERIFY(!Settings().contains(QStringLiteral("account.server")));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "SettingsTest.moc"
