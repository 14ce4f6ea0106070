#include "data/Settings.h"
#include "data/StoredFile.h"
#include "fakes/StderrCapture.h"

#include <QCoreApplication>
#include <QDir>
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

    // A file grown far past what settings take (a value edited by hand) would be read whole at
    // start and written whole at every change: before it is first read, its largest values are
    // dropped until it fits, and the values beside them stay. The file as it was is set aside.
    void oversizedValuesDropped_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<bool>("newlineAtEnd");
        QTest::addColumn<QStringList>("dropped");
        const QByteArray huge = "big=" + QByteArray(Settings::largestFile, 'x');
        const QByteArray half = QByteArray(Settings::largestFile / 2, 'y');
        QTest::newRow("one huge value among others")
            << QByteArrayList{"[General]", "appearance.scheme=dark", huge, "account.realm=pbx.test",
                              "[section]", "browse=voicemail"}
            << true << QStringList{"big"};
        QTest::newRow("the huge value last, without a newline")
            << QByteArrayList{"[General]", "appearance.scheme=dark", huge} << false
            << QStringList{"big"};
        QTest::newRow("two values that fit alone, not together")
            << QByteArrayList{"[General]", "appearance.scheme=dark", "a=" + half,
                              "account.realm=pbx.test", "b=" + half + 'y'}
            << true << QStringList{"b"};
    }
    void oversizedValuesDropped()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(bool, newlineAtEnd);
        QFETCH(QStringList, dropped);
        const QByteArray text = lines.join('\n') + (newlineAtEnd ? "\n" : "");
        {
            QFile file(Settings::filePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        fakes::StderrCapture stderrCapture;
        Settings settings;
        const QByteArray log = stderrCapture.read();
        QVERIFY2(log.contains("the settings file set aside as"), log.left(500));
        QVERIFY2(log.contains(("without those of " + dropped.join(", ")).toUtf8()), log.left(500));
        // Every other value is there, in its section.
        QString section;
        for (const QByteArray& line : lines) {
            if (line.startsWith('[')) {
                section = QString::fromUtf8(line.mid(1, line.size() - 2));
                continue;
            }
            const QString key = QString::fromUtf8(line.left(line.indexOf('=')));
            const QString inSection = section == "General" ? key : section + '/' + key;
            QCOMPARE(settings.contains(inSection), !dropped.contains(key));
        }
        QCOMPARE(settings.string(QStringLiteral("appearance.scheme")), QStringLiteral("dark"));
        settings.setValue(QStringLiteral("a.change"), 1);
        QVERIFY(QFileInfo(Settings::filePath()).size() <= Settings::largestFile);
        QCOMPARE(QFileInfo(StoredFile::asidePath(Settings::filePath())).size(),
                 qint64(text.size()));
    }

    // Not a file at all: set aside whole.
    void folderInTheFilesPlaceSetAside()
    {
        QVERIFY(QDir().mkpath(Settings::filePath()));
        fakes::StderrCapture stderrCapture;
        Settings settings;
        QVERIFY(stderrCapture.read().contains("the settings file set aside as"));
        settings.setValue(QStringLiteral("a"), 1);
        QVERIFY(QFileInfo(Settings::filePath()).isFile());
        QVERIFY(QFileInfo(StoredFile::asidePath(Settings::filePath())).isDir());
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
