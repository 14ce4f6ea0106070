/*
 * Tests for StoredSetting, a preference tied to a key in the Settings file whose kind, flag or
 * text, follows its fallback. writeFile gives each row its own INI file and points Settings at it,
 * so each row starts from its own file. The tests check reading raw stored text in either order of
 * setting key and fallback, writing with one change signal and refusal of the other kind,
 * persistence into a new instance, and that toggle turns over flags only.
 */
#include "StoredSetting.h"

#include "data/Settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using kq::Settings;
using kq::ui::StoredSetting;

// The settings file as a user or an earlier version left it, read by a preference of either
// kind, and what a change writes back.
class StoredSettingTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Starts a settings file with `line` under [General] (nothing when empty).
    void writeFile(const QByteArray& line)
    {
        // Naming the file after the test function and data tag keeps rows from reading each
        // other's files.
        const QString path =
            m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                           QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n" + line + "\n");
        file.close();
        // Settings must point at the file before any StoredSetting reads it.
        Settings::setFilePath(path);
    }

private slots:
    void reads_data()
    {
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariant>("expected");
        const QVariant off(false);
        const QVariant on(true);
        // A null QString fallback makes the preference a text one.
        const QVariant none{QString()};
        QTest::newRow("flag, nothing stored") << off << QByteArray() << off;
        QTest::newRow("flag on by default, nothing stored") << on << QByteArray() << on;
        // For a flag, only true or false in any case count; other text such as yes leaves the
        // fallback.
        QTest::newRow("flag stored as text") << off << QByteArray("k=true") << on;
        QTest::newRow("flag in capitals") << on << QByteArray("k=FALSE") << off;
        QTest::newRow("flag neither true nor false") << on << QByteArray("k=yes") << on;
        QTest::newRow("text, nothing stored") << none << QByteArray() << none;
        QTest::newRow("text stored")
            << none << QByteArray("k=recents") << QVariant(QStringLiteral("recents"));
        // Unquoted text with a comma is read from the INI file as a list, which a text preference
        // refuses, keeping its fallback.
        QTest::newRow("text that reads as a list") << none << QByteArray("k=a, b") << none;
        QTest::newRow("text with its own fallback")
            << QVariant(QStringLiteral("keypad")) << QByteArray()
            << QVariant(QStringLiteral("keypad"));
    }
    void reads()
    {
        QFETCH(QVariant, fallback);
        QFETCH(QByteArray, line);
        QFETCH(QVariant, expected);
        QVERIFY(m_dir.isValid());
        writeFile(line);
        // Both orders must give the same value, so the result cannot hinge on whether key or
        // fallback arrives first.
        for (const bool keyFirst : {true, false}) {
            StoredSetting setting;
            if (keyFirst)
                setting.setKey(QStringLiteral("k"));
            setting.setFallback(fallback);
            if (!keyFirst)
                setting.setKey(QStringLiteral("k"));
            QCOMPARE(setting.value(), expected);
            // The type is checked too, since QVariant equality alone could match true against the
            // text true.
            QCOMPARE(setting.value().typeId(), expected.typeId());
        }
    }

    // A change is written at once and read back by the next launch; a value of the other kind
    // is refused and writes nothing.
    void writes_data()
    {
        QTest::addColumn<QVariant>("fallback");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QVariant>("refused");
        QTest::newRow("flag") << QVariant(false) << QVariant(true)
                              << QVariant(QStringLiteral("true"));
        QTest::newRow("text") << QVariant(QString()) << QVariant(QStringLiteral("voicemail"))
                              << QVariant(true);
    }
    void writes()
    {
        QFETCH(QVariant, fallback);
        QFETCH(QVariant, written);
        QFETCH(QVariant, refused);
        QVERIFY(m_dir.isValid());
        writeFile({});
        {
            StoredSetting setting;
            setting.setFallback(fallback);
            setting.setKey(QStringLiteral("k"));
            QSignalSpy changed(&setting, &StoredSetting::valueChanged);
            setting.setValue(written);
            // Writing the same value again must not signal a second time.
            setting.setValue(written);
            QCOMPARE(changed.size(), 1);
            // Text for a flag, or a flag for text, is refused: the value and the signal count stay
            // as they were.
            setting.setValue(refused);
            QCOMPARE(setting.value(), written);
            QCOMPARE(changed.size(), 1);
        }
        StoredSetting later;
        later.setFallback(fallback);
        later.setKey(QStringLiteral("k"));
        QCOMPARE(later.value(), written);
    }

    void toggleTurnsAFlagOverOnly()
    {
        QVERIFY(m_dir.isValid());
        writeFile("flag=true\ntext=recents");
        StoredSetting flag;
        flag.setFallback(false);
        flag.setKey(QStringLiteral("flag"));
        flag.toggle();
        QCOMPARE(flag.value(), QVariant(false));
        // Reading through Settings with a default of true shows toggle wrote false to the file; a
        // missing key would give true.
        QCOMPARE(Settings().boolean(QStringLiteral("flag"), true), false);
        StoredSetting text;
        text.setKey(QStringLiteral("text"));
        // A text preference, with no fallback set, stays as stored when toggled.
        text.toggle();
        QCOMPARE(text.value(), QVariant(QStringLiteral("recents")));
    }
};

QTEST_GUILESS_MAIN(StoredSettingTest)
#include "StoredSettingTest.moc"
