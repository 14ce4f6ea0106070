#include "platform/SingleInstance.h"

#include "fakes/FileModes.h"
#include "platform/CacheFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kq;
using Transport = SingleInstance::Transport;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Transport)

namespace {

// An environment variable of this process and the launches it starts, set or unset, as it was
// again when it goes.
class Variable {
public:
    Variable(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_was(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~Variable()
    {
        if (m_had)
            qputenv(m_name, m_was);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_was;
};

// A process of another user (nobody) at the socket `path`: it listens there, having taken the
// name first, or it connects to the app listening there and asks it to activate. It writes to
// `report` what it read from the other end, then "#" when it is done ("!" when it could not do
// its part); a listener writes a byte to `ready` once it listens. Only system calls between
// fork and exit.
pid_t otherUser(bool listens, const QByteArray& path, int report, int ready)
{
    if (const pid_t pid = ::fork(); pid != 0)
        return pid;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min<std::size_t>(path.size(), sizeof address.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto becomeNobody = [] {
        return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
    };
    const auto fail = [report] {
        (void)!::write(report, "!", 1);
        ::_exit(1);
    };
    char buffer[512];
    ssize_t got = 0;
    if (listens) {
        // Bound as root in the user's folder (as another user's process would where it could),
        // listening as nobody: the socket's owner is the listener.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            !becomeNobody() || ::listen(fd, 1) != 0 || ::write(ready, "r", 1) != 1)
            fail();
        const int peer = ::accept(fd, nullptr, nullptr);
        got = ::read(peer, buffer, sizeof buffer);
        // What a primary answers; the app may have gone already.
        ::send(peer, "ok\n", 3, MSG_NOSIGNAL);
    } else {
        if (!becomeNobody() ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::write(fd, "activate\n", 9) != 9)
            fail();
        got = ::read(fd, buffer, sizeof buffer);
    }
    if ((got > 0 && ::write(report, buffer, size_t(got)) != got) || ::write(report, "#", 1) != 1)
        ::_exit(1);
    ::_exit(0);
}

// What the other user's process reported once it ended (its end of the pipe closed), reading
// while the event loop runs; nothing until then.
std::optional<QByteArray> reportOf(int report, QByteArray& read)
{
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(report, buffer, sizeof buffer);
        if (got > 0) {
            read.append(buffer, got);
            continue;
        }
        if (got == 0)
            return read;
        return std::nullopt;
    }
}

} // namespace

// The running app is this test; the second launch is the real palvox-kq binary.
class SingleInstanceTest : public QObject {
    Q_OBJECT

    static QString appPath() { return qEnvironmentVariable("KQ_APP"); }

private slots:
    void acceptsOnlyKqmobileUrls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("redirect") << "kqmobile://oauth/callback?code=a%2Bb&state=x" << true;
        QTest::newRow("bare scheme") << "kqmobile:x" << true;
        QTest::newRow("upper-case scheme") << "KQMOBILE://oauth/callback" << false;
        QTest::newRow("leading space") << " kqmobile://oauth/callback" << false;
        QTest::newRow("embedded newline") << "kqmobile://oauth/callback\nactivate" << false;
        QTest::newRow("longer scheme") << "kqmobile-x://oauth/callback" << false;
        QTest::newRow("file") << "file:///home/user/kqmobile:" << false;
        QTest::newRow("https") << "https://pbx.example/?kqmobile:" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("huge") << "kqmobile://oauth/callback?code=" + QString(9000, u'a') << false;
    }
    void acceptsOnlyKqmobileUrls()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(SingleInstance::isAcceptedUrl(text), accepted);
        const auto argument = SingleInstance::urlArgument({"palvox-kq", "--flag", text});
        QCOMPARE(argument, accepted ? std::optional(text) : std::nullopt);
    }

    void secondLaunchHandsOver_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("url"); // none: a plain activation
        QTest::addColumn<bool>("busy");                  // the running app answers late
        QTest::addColumn<bool>("runtimeFolder");         // false: the session has no usable one
        const QString redirect = QStringLiteral("kqmobile://oauth/callback?code=c&state=s");
        for (const Transport transport : {Transport::Auto, Transport::LocalSocket}) {
            const char* name = transport == Transport::Auto ? "bus" : "socket";
            QTest::addRow("%s: url", name)
                << transport << QStringList{redirect} << std::optional(redirect) << false << true;
            QTest::addRow("%s: url, running app busy", name)
                << transport << QStringList{redirect} << std::optional(redirect) << true << true;
            QTest::addRow("%s: no url", name)
                << transport << QStringList{} << std::optional<QString>() << false << true;
            QTest::addRow("%s: other url", name) << transport << QStringList{"file:///etc/passwd"}
                                                 << std::optional<QString>() << false << true;
        }
        // The socket then lies in a folder of the user's alone, never in a shared temporary one.
        QTest::addRow("socket without a runtime folder: url")
            << Transport::LocalSocket << QStringList{redirect} << std::optional(redirect) << false
            << false;
        QTest::addRow("socket without a runtime folder: no url")
            << Transport::LocalSocket << QStringList{} << std::optional<QString>() << false
            << false;
    }
    void secondLaunchHandsOver()
    {
        QFETCH(Transport, transport);
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<QString>, url);
        QFETCH(bool, busy);
        QFETCH(bool, runtimeFolder);
        // No runtime folder given, and the one Qt would make in the temporary folder taken first
        // by another user (here: a file in its place), so Qt has none.
        QTemporaryDir temporary;
        std::optional<Variable> runtime;
        std::optional<Variable> tmp;
        if (!runtimeFolder) {
            runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
            tmp.emplace("TMPDIR", QFile::encodeName(temporary.path()));
        }
        if (!runtimeFolder) {
            QVERIFY(QFile(temporary.filePath("runtime-" + QString::fromLocal8Bit(
                                                              ::getpwuid(::geteuid())->pw_name)))
                        .open(QIODevice::WriteOnly));
            const QString folder = QFileInfo(SingleInstance::socketPath()).path();
            QVERIFY2(!folder.startsWith(QDir::tempPath()), qPrintable(folder));
            QCOMPARE(folder, cacheFolder());
        }
        if (transport == Transport::LocalSocket) {
            // A socket file left by a crashed instance must not block the new one.
            QVERIFY(QDir().mkpath(QFileInfo(SingleInstance::socketPath()).path()));
            QFile stale(SingleInstance::socketPath());
            QVERIFY(stale.open(QIODevice::WriteOnly));
        }
        SingleInstance primary(transport);
        QStringList urls;
        int activations = 0;
        connect(&primary, &SingleInstance::urlReceived, this,
                [&](const QString& received) { urls.append(received); });
        connect(&primary, &SingleInstance::activated, this, [&] { ++activations; });
        QCOMPARE(primary.start(std::nullopt), SingleInstance::Outcome::Primary);
        if (transport == Transport::LocalSocket)
            QVERIFY(fakes::othersLockedOut(QFileInfo(SingleInstance::socketPath()).path()));

        QProcess second;
        if (transport == Transport::LocalSocket) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/bus"));
            second.setProcessEnvironment(env);
        }
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        second.start(appPath(), arguments);
        // A running app busy for a few seconds (a loaded machine) answers late, but answers.
        if (busy)
            std::this_thread::sleep_for(std::chrono::seconds(5));
        // The event loop must run while the second launch waits for this process's answer.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        if (url) {
            QTRY_COMPARE(urls, QStringList{*url});
            QCOMPARE(activations, 0);
        } else {
            QTRY_COMPARE(activations, 1);
            QVERIFY(urls.isEmpty());
        }
    }

    // The socket hands the sign-in's link and the activation only to the user's own app: a
    // listener of another user in its place gets neither (the launch does not hand over), and
    // another user's process connecting to the app is not answered.
    void otherUsersAreRefused_data()
    {
        QTest::addColumn<bool>("otherListens");
        QTest::newRow("another user listens") << true;
        QTest::newRow("another user connects") << false;
    }
    void otherUsersAreRefused()
    {
        QFETCH(bool, otherListens);
        if (::geteuid() != 0)
            QSKIP("acting as another user needs root");
        QTemporaryDir runtimeDir;
        const Variable runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
        const QByteArray path = QFile::encodeName(SingleInstance::socketPath());
        QVERIFY(path.startsWith(QFile::encodeName(runtimeDir.path())));
        int report[2];
        int ready[2];
        QVERIFY(::pipe2(report, O_NONBLOCK | O_CLOEXEC) == 0 && ::pipe2(ready, O_CLOEXEC) == 0);
        const auto closePipes = qScopeGuard([&] {
            for (const int fd : {report[0], report[1], ready[0], ready[1]})
                ::close(fd);
        });

        SingleInstance instance(Transport::LocalSocket);
        int activations = 0;
        connect(&instance, &SingleInstance::activated, this, [&] { ++activations; });
        pid_t other = -1;
        if (otherListens) {
            other = otherUser(true, path, report[1], ready[1]);
            ::close(std::exchange(ready[1], -1)); // a listener that failed ends the read
            char listening = 0;
            QCOMPARE(::read(ready[0], &listening, 1), ssize_t(1));
            QCOMPARE(instance.start(QStringLiteral("kqmobile://oauth/callback?code=c")),
                     SingleInstance::Outcome::Failed);
        } else {
            QCOMPARE(instance.start(std::nullopt), SingleInstance::Outcome::Primary);
            // Reachable by others, as a runtime folder never should be.
            QVERIFY(::chmod(QFile::encodeName(runtimeDir.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(path.constData(), 0777) == 0);
            other = otherUser(false, path, report[1], ready[1]);
        }
        ::close(std::exchange(report[1], -1));
        QByteArray read;
        std::optional<QByteArray> reported;
        QTRY_VERIFY((reported = reportOf(report[0], read)).has_value());
        // The other user's process read nothing from this user's app.
        ::waitpid(other, nullptr, 0);
        QCOMPARE(*reported, QByteArray("#"));
        QCOMPARE(activations, 0);
    }
};

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
