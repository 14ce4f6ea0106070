/*
 * Tests Autostart against a throwaway config home. Each test gets a fresh temporary folder whose
 * config subfolder is exported as XDG_CONFIG_HOME, so entry files land there and not in the real
 * user config. The tests check where the entry goes, that switching on and off can repeat, which
 * entry contents count as off, that failed writes and deletes are reported while the previous
 * state stays, and how a program path is quoted into Exec. ReadOnlyFolder makes a folder
 * unwritable for one scope so the failure paths can be forced.
 */
#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kq;

namespace {

// A folder nobody may write into, root included (root ignores the mode bits, so it also gets
// the immutable flag). Undone on destruction, so the temporary folder can go.
class ReadOnlyFolder {
public:
    // The owner keeps read and execute only, so the folder stays listable but nothing in it can be
    // created or removed. For a non-root user the mode bits are enough, so it counts as read-only
    // at once. For root it counts only if setting the immutable flag worked.
    explicit ReadOnlyFolder(const QString& path) : m_path(path)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        if (geteuid() != 0) {
            m_done = true;
            return;
        }
        m_immutable = setImmutable(true);
        m_done = m_immutable;
    }
    // Clears the immutable flag first, because while it is set the permission change is refused as
    // well. It then restores owner read, write and execute so QTemporaryDir can delete the tree.
    ~ReadOnlyFolder()
    {
        if (m_immutable)
            setImmutable(false);
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool isReadOnly() const { return m_done; }

private:
    // Reads the inode flags with FS_IOC_GETFLAGS, sets or clears only FS_IMMUTABLE_FL, and writes
    // them back so the other flags survive. Returns false if the folder cannot be opened or either
    // ioctl fails, for example on a file system without these flags.
    bool setImmutable(bool on)
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString m_path;
    // Records whether the flag was actually set, so the destructor clears only what this object
    // set. m_done is what isReadOnly reports.
    bool m_immutable = false;
    bool m_done = false;
};

// An unopenable file yields an empty array, so a missing entry fails the content checks instead of
// aborting the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class AutostartTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test and each data row, so an entry written by one test never makes the
        // next one see autostart as enabled.
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
        m_configHome = m_home->filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(m_configHome));
        // The filePath comparison below shows Autostart resolves its folder from this variable, so
        // every later entry goes into the temporary tree.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_configHome));
    }

    // On writes the entry in $XDG_CONFIG_HOME/autostart, off deletes it; both can repeat.
    void onAndOffInTheUsersConfigFolder()
    {
        const Autostart autostart(QStringLiteral("/opt/palvox/bin/palvox-kq"));
        const QString path = m_configHome + QStringLiteral("/autostart/net.palvox.kq.desktop");
        // The file name is fixed and does not come from the program's path.
        QCOMPARE(autostart.filePath(), path);
        QVERIFY(!autostart.isEnabled());

        // std::nullopt means success; a value would carry the failure message.
        QCOMPARE(autostart.setEnabled(true), std::nullopt);
        QVERIFY(autostart.isEnabled());
        const QByteArray text = readAll(path);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=/opt/palvox/bin/palvox-kq\n"));
        // Switching on again over an existing entry still succeeds.
        QCOMPARE(autostart.setEnabled(true), std::nullopt);

        QCOMPARE(autostart.setEnabled(false), std::nullopt);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!autostart.isEnabled());
        // Switching off with no entry left to remove is not an error.
        QCOMPARE(autostart.setEnabled(false), std::nullopt);
    }

    // An entry the desktop's own settings switched off counts as off.
    void disabledEntries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nExec=palvox-kq\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=palvox-kq\nHidden=true\n")
                                << false;
        QTest::newRow("switched off in GNOME")
            << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
        // Hidden counts only inside the [Desktop Entry] group; the same key under an action group
        // leaves the entry on.
        QTest::newRow("hidden in another group only")
            << QByteArray("[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n") << true;
    }
    void disabledEntries()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, enabled);
        const Autostart autostart(QStringLiteral("palvox-kq"));
        // The fresh config home has no autostart subfolder yet, and the raw entry is written
        // directly, bypassing setEnabled.
        QVERIFY(QDir().mkpath(m_configHome + QStringLiteral("/autostart")));
        QFile file(autostart.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QCOMPARE(autostart.isEnabled(), enabled);
    }

    // Switching on where nothing can be written reports why and stays off; switching off an
    // entry that cannot be removed reports why and stays on.
    void readOnlyConfigFolder()
    {
        const Autostart autostart(QStringLiteral("palvox-kq"));
        {
            // With the config home locked, even the autostart subfolder cannot be created. If the
            // flag cannot be set for root, the test is skipped instead of failed.
            ReadOnlyFolder readOnly(m_configHome);
            if (!readOnly.isReadOnly())
                QSKIP("this file system cannot make a folder read-only for root");
            const std::optional<QString> failure = autostart.setEnabled(true);
            QVERIFY(failure.has_value());
            QVERIFY2(failure->contains(QStringLiteral("autostart")), qPrintable(*failure));
            QVERIFY(!autostart.isEnabled());
        }
        // With the folder writable again, the same object switches on, so the failed attempt left
        // nothing in the way.
        QCOMPARE(autostart.setEnabled(true), std::nullopt);
        {
            // Asserted rather than skipped: getting this far means locking already worked on this
            // file system.
            ReadOnlyFolder readOnly(m_configHome + QStringLiteral("/autostart"));
            QVERIFY(readOnly.isReadOnly());
            const std::optional<QString> failure = autostart.setEnabled(false);
            QVERIFY(failure.has_value());
            QVERIFY(autostart.isEnabled());
            // Rewriting the entry fails too, and leaves the old one whole.
            QVERIFY(autostart.setEnabled(true).has_value());
            QVERIFY(autostart.isEnabled());
        }
        QCOMPARE(autostart.setEnabled(false), std::nullopt);
    }

    // The program path becomes one argument of Exec, never a second command.
    void execArgument_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/palvox-kq"
                               << "/usr/bin/palvox-kq";
        // A space forces the whole path into double quotes; inside them a semicolon or tilde needs
        // nothing more.
        QTest::newRow("space") << "/opt/my apps/palvox-kq"
                               << "\"/opt/my apps/palvox-kq\"";
        QTest::newRow("command separator") << "/tmp/x;rm -rf ~/palvox-kq"
                                           << "\"/tmp/x;rm -rf ~/palvox-kq\"";
        // Inside the quotes, $ and backtick each get a backslash, and each backslash is then
        // doubled by the entry's string escaping. So /tmp/$(id) is stored as "/tmp/\\$(id)".
        QTest::newRow("dollar and backtick") << "/tmp/$(id)`id`"
                                             << "\"/tmp/\\\\$(id)\\\\`id\\\\`\"";
        QTest::newRow("quote and backslash") << "/tmp/a\"b\\c"
                                             << "\"/tmp/a\\\\\"b\\\\\\\\c\"";
        // A % is doubled so %u is not taken for a field code; with nothing else special, the path
        // stays unquoted.
        QTest::newRow("field code") << "/tmp/100%u"
                                    << "/tmp/100%%u";
    }
    void execArgument()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(Autostart::execArgument(program), exec);
    }

private:
    // Reset in init, which deletes the previous test's folder.
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_configHome;
};

QTEST_GUILESS_MAIN(AutostartTest)
#include "AutostartTest.moc"
