#include "data/DirectoryCache.h"
#include "app/SearchProvider.h"
#include "fakes/PrivateBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <signal.h>

// Desktop search while the app is not running: a private bus whose only service folder holds
// our service file starts the palvox-kq of this build for the search, and the app answers it.
class SearchActivationTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    kq::PrivateBus bus;
    QString address;
    qint64 appPid = 0;

    // The bus daemon's standard error, which the app it starts writes to as well.
    QString busOutput() { return bus.errorOutput(); }

    // What `gdbus call` on the private bus prints; nothing when it fails.
    std::optional<QString> gdbus(const QStringList& args)
    {
        QProcess process;
        process.start(QStringLiteral("gdbus"),
                      QStringList{"call", "--address", address, "--timeout", "120"} + args);
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 150000))
            process.kill();
        process.waitForFinished();
        if (process.error() != QProcess::UnknownError || process.exitCode() != 0) {
            qWarning() << "gdbus failed:" << process.errorString() << process.readAllStandardError()
                       << "bus:" << busOutput();
            return std::nullopt;
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    std::optional<QString> callBus(const QString& method, const QString& name)
    {
        return gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                      "--method", "org.freedesktop.DBus." + method, '\'' + name + '\''});
    }

    std::optional<QString> callSearch(const QString& method, const QStringList& args)
    {
        return gdbus(QStringList{"--dest", kq::SearchProvider::serviceName, "--object-path",
                                 kq::SearchProvider::objectPath, "--method",
                                 "org.gnome.Shell.SearchProvider2." + method} +
                     args);
    }

    // The PID of the bus name's owner when it runs the palvox-kq of this build, else 0.
    qint64 startedApp()
    {
        const std::optional<QString> owner =
            callBus(QStringLiteral("GetConnectionUnixProcessID"), kq::SearchProvider::serviceName);
        if (!owner)
            return 0;
        const qint64 pid = QRegularExpression(QStringLiteral(R"(^\(uint32 (\d+),\)$)"))
                               .match(*owner)
                               .captured(1)
                               .toLongLong();
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
        if (pid <= 0 || exe != QFileInfo(qEnvironmentVariable("KQ_APP")).canonicalFilePath())
            return 0;
        return pid;
    }

    // Stops the app the bus started (known by its PID once it was seen to be ours) and waits for
    // it to be gone; true when nothing of it is left.
    bool stopApp()
    {
        if (appPid == 0)
            return true;
        const auto running = [pid = pid_t(appPid)] { return ::kill(pid, 0) == 0; };
        if (running())
            ::kill(pid_t(appPid), SIGTERM);
        if (!QTest::qWaitFor([&] { return !running(); }, 20000))
            return false;
        appPid = 0;
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("services")));
        QVERIFY(QFile::copy(qEnvironmentVariable("KQ_SEARCH_SERVICE"),
                            dir.filePath(QStringLiteral("services/net.palvox.kq.service"))));
        // A session bus that knows no service but ours.
        QVERIFY(bus.start(dir.filePath(QStringLiteral("services"))));
        address = bus.address();

        // The copy the app reads: its cache folder, under this test's throwaway home.
        QCoreApplication::setApplicationName(QStringLiteral("palvox-kq"));
        kq::Directory directory;
        kq::Directory::Entry anna;
        anna.id = QStringLiteral("u1");
        anna.name = QStringLiteral("Änna Lindqvist");
        anna.extension_ = QStringLiteral("201");
        directory.users = {anna};
        kq::DirectoryCache::save(directory);
    }

    void cleanupTestCase()
    {
        // Also when the test failed before it saw the app.
        if (appPid == 0 && !address.isEmpty())
            appPid = startedApp();
        QVERIFY(stopApp());
    }

    void searchStartsTheApp()
    {
        QCOMPARE(callBus(QStringLiteral("NameHasOwner"), kq::SearchProvider::serviceName),
                 QStringLiteral("(false,)"));

        QCOMPARE(callSearch(QStringLiteral("GetInitialResultSet"), {"['anna']"}),
                 QStringLiteral("(['201'],)"));

        // The name's owner is the app this build made, started by the bus for the search.
        appPid = startedApp();
        QVERIFY2(appPid > 0, qPrintable(busOutput()));

        // Started for the search only: no window pops up while the user types in the shell.
        QTRY_VERIFY_WITH_TIMEOUT(
            busOutput().contains(QStringLiteral("started by the session bus; window hidden")),
            10000);
        QCOMPARE(callSearch(QStringLiteral("ActivateResult"), {"'201'", "['anna']", "0"}),
                 QStringLiteral("()"));
        QTRY_VERIFY_WITH_TIMEOUT(
            busOutput().contains(QStringLiteral("[siri] call Änna Lindqvist (201)")), 10000);

        QVERIFY(stopApp());
    }
};

QTEST_GUILESS_MAIN(SearchActivationTest)
#include "SearchActivationTest.moc"
