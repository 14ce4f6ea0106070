#include "CoreEvents.h"
#include "ScriptedSip.h"
#include "SipEdge.h"

#include "core/CreateSipClient.h"
#include "core/LibreClient.h"
#include "core/NetworkWatch.h"
#include "core/ReLoop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

using kq::core::NetworkWatch;
using kq::core::ReLoop;

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The reports of one watcher, as they come on the loop thread.
class Reports {
public:
    void add(unsigned changes)
    {
        std::lock_guard lock(m_mutex);
        m_list.append(changes);
    }
    QList<unsigned> list() const
    {
        std::lock_guard lock(m_mutex);
        return m_list;
    }
    qsizetype size() const { return list().size(); }

private:
    mutable std::mutex m_mutex;
    QList<unsigned> m_list;
};

// A watcher on a loop of its own, made and destroyed on that loop as the core does.
class RunningWatch {
public:
    explicit RunningWatch(NetworkWatch::Options options)
    {
        m_loop.start(QStringLiteral("kq-test-watch"));
        m_loop.invoke<bool>([this, options] {
            m_watch = std::make_unique<NetworkWatch>(
                options, [this](unsigned changes) { reports.add(changes); });
            m_watch->start();
            return true;
        });
    }
    ~RunningWatch()
    {
        m_loop.stop([this] {
            m_watch.reset();
            m_loop.finish();
        });
    }
    template <typename T> T query(std::function<T(const NetworkWatch&)> fn)
    {
        return *m_loop.invoke<T>([this, fn] { return fn(*m_watch); });
    }
    // Hands rtnetlink messages to the watch on its loop, as if the kernel had sent them.
    void inject(const QByteArray& messages)
    {
        m_loop.invoke<bool>([this, messages] {
            m_watch->takeNetlink(messages.constData(), std::size_t(messages.size()));
            return true;
        });
    }
    // Keeps the loop busy until `release` is ready, as a loaded machine would.
    void hold(std::shared_future<void> release)
    {
        m_loop.post([release] { release.wait(); });
    }
    // Returns once the loop has finished what it was doing when called.
    void settleLoop()
    {
        m_loop.invoke<bool>([] { return true; });
    }

    Reports reports;

private:
    ReLoop m_loop;
    std::unique_ptr<NetworkWatch> m_watch;
};

// An rtnetlink message about interface `index`: RTM_NEWLINK with these flags (and the
// operational state, unless negative), or RTM_DELLINK.
QByteArray linkMessage(int index, unsigned flags, int operstate = -1, bool removed = false)
{
    QByteArray attributes;
    if (operstate >= 0) {
        struct {
            struct rtattr header;
            std::uint8_t state;
            std::uint8_t pad[3];
        } attribute{};
        attribute.header.rta_len = RTA_LENGTH(1);
        attribute.header.rta_type = IFLA_OPERSTATE;
        attribute.state = std::uint8_t(operstate);
        attributes = QByteArray(reinterpret_cast<const char*>(&attribute), RTA_SPACE(1));
    }
    struct {
        struct nlmsghdr header;
        struct ifinfomsg link;
    } message{};
    message.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct ifinfomsg)) + attributes.size();
    message.header.nlmsg_type = removed ? RTM_DELLINK : RTM_NEWLINK;
    message.link.ifi_index = index;
    message.link.ifi_flags = flags;
    return QByteArray(reinterpret_cast<const char*>(&message), sizeof message) + attributes;
}

// Runs ip's commands, one a line; with `force`, failing lines are passed over.
bool ip(const QString& commands, bool force = false)
{
    if (commands.isEmpty())
        return true;
    QProcess process;
    QStringList arguments{QStringLiteral("-batch"), QStringLiteral("-")};
    if (force)
        arguments.prepend(QStringLiteral("-force"));
    process.start(QStringLiteral("ip"), arguments);
    process.write((commands + '\n').toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || (process.exitCode() != 0 && !force)) {
        qWarning() << "ip failed:" << commands << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(NetworkWatch::Change)

// The network watch in a network namespace of the test's own (so the host's network cannot
// disturb it, and the test may change addresses and routes), and logind's sleep signal from a
// stand-in on a private bus.
class NetworkWatchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY2(!m_bus.isEmpty(), "the test runs with a private bus");
        // The core's own watch finds the stand-in logind there.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus);
        m_logind.emplace(QDBusConnection::connectToBus(QString::fromUtf8(m_bus),
                                                       QStringLiteral("kq-fake-logind")));
        QVERIFY(m_logind->isConnected());
        QVERIFY(m_logind->registerService(QStringLiteral("org.freedesktop.login1")));

        // Only this thread moves; threads started from it later (the loops, ip) follow it.
        if (::unshare(CLONE_NEWNET) != 0) {
            m_noNamespace = QStringLiteral("no network namespace of our own (%1)")
                                .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        QVERIFY(ip(QStringLiteral("link set lo up")));
    }

    void cleanup()
    {
        if (m_noNamespace.isEmpty())
            ip(resetCommands(), true);
    }

    void reportsChanges_data()
    {
        QTest::addColumn<QString>("before"); // state when the watch starts
        QTest::addColumn<QString>("change");
        QTest::addColumn<unsigned>("expected"); // 0: nothing is reported
        // A change of another kind afterwards: its report must come alone, so a late or
        // extra report of the change itself shows.
        QTest::addColumn<unsigned>("marker");

        const QString address = QStringLiteral("addr add 10.123.0.1/24 dev lo");
        const QString route = QStringLiteral("route add default via 10.123.0.2");
        const unsigned a = NetworkWatch::Addresses;
        const unsigned r = NetworkWatch::Routes;
        QTest::newRow("nothing changes") << address + '\n' + route << "" << 0u << a;
        QTest::newRow("address added") << ""
                                       << "addr add 10.123.0.1/32 dev lo" << a << r;
        QTest::newRow("address removed") << "addr add 10.123.0.1/32 dev lo"
                                         << "addr del 10.123.0.1/32 dev lo" << a << r;
        QTest::newRow("IPv6 address added") << ""
                                            << "addr add fd00:123::1/128 dev lo" << a << r;
        QTest::newRow("default route added") << address << route << r << a;
        QTest::newRow("default route removed")
            << address + '\n' + route << "route del default" << r << a;
        QTest::newRow("default route replaced")
            << address + '\n' + route << "route replace default via 10.123.0.3" << r << a;
        QTest::newRow("default route in another table")
            << address << "route add default via 10.123.0.2 table 77" << r << a;
        // nodad: otherwise the address may become usable (a change) only after the watch starts.
        QTest::newRow("IPv6 default route added") << "addr add fd00:123::1/64 dev lo nodad"
                                                  << "route add ::/0 dev lo" << r << a;
        QTest::newRow("several at once")
            << "" << address + "\naddr add 10.123.0.9/32 dev lo\n" + route << (a | r) << a;
        QTest::newRow("other routes") << address
                                      << "route add 10.124.0.0/16 via 10.123.0.2\n"
                                         "route add 10.125.0.0/16 dev lo table 77"
                                      << 0u << r;
        QTest::newRow("host address, lifetime refreshed")
            << "addr add 10.123.0.1/24 dev lo valid_lft 1000 preferred_lft 1000"
            << "addr add 10.126.0.1/32 dev lo scope host\n"
               "addr change 10.123.0.1/24 dev lo valid_lft 2000 preferred_lft 2000"
            << 0u << r;
    }
    void reportsChanges()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(unsigned, expected);
        QFETCH(unsigned, marker);
        QVERIFY(ip(before));

        NetworkWatch::Options options;
        options.watchSleep = false;
        RunningWatch watch(options);
        QVERIFY(watch.query<bool>([](const NetworkWatch& w) { return w.watchingNetwork(); }));

        QVERIFY(ip(change));
        QList<unsigned> want;
        if (expected) {
            want << expected;
            QTRY_COMPARE_WITH_TIMEOUT(watch.reports.size(), 1, 10000);
            QCOMPARE(watch.reports.list(), want);
        }
        QVERIFY(ip(marker == NetworkWatch::Addresses
                       ? QStringLiteral("addr add 10.78.0.1/32 dev lo")
                       : QStringLiteral("route add default dev lo "
                                        "table 78")));
        want << marker;
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports.size(), want.size(), 10000);
        QCOMPARE(watch.reports.list(), want);
        QVERIFY(!watch.query<bool>([](const NetworkWatch& w) { return w.timerArmed(); }));
    }

    // When the kernel had to drop messages (the socket was full), the watch reads the tables
    // anew: the burst is reported, and what it missed is known afterwards.
    void recoversFromOverflow()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        NetworkWatch::Options options;
        options.watchSleep = false;
        options.receiveBuffer = 1; // the kernel's smallest: a few messages
        RunningWatch watch(options);
        std::promise<void> release;
        watch.hold(release.get_future().share());
        QString burst;
        for (int i = 1; i <= 200; ++i)
            burst += QStringLiteral("addr add 10.123.0.%1/32 dev lo\n").arg(i);
        const bool added = ip(burst);
        release.set_value();
        QVERIFY(added);
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports.size(), 1, 10000);
        QCOMPARE(watch.reports.list().first(), unsigned(NetworkWatch::Addresses));

        // The last addresses' messages were the ones dropped.
        QVERIFY(ip(QStringLiteral("addr del 10.123.0.200/32 dev lo")));
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports.size(), 2, 10000);
        QCOMPARE(watch.reports.list().last(), unsigned(NetworkWatch::Addresses));
        QVERIFY(watch.query<bool>([](const NetworkWatch& w) { return w.watchingNetwork(); }));
    }

    // The carrier of each interface, from the kernel's link messages: a report when one loses
    // it or gets it back, none for the many other news about links, none for loopback.
    void reportsCarrier_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<unsigned>("expected"); // the report; 0: none
        QTest::addColumn<int>("carrier");       // of interface 907 afterwards; -1: not known
        const unsigned up = IFF_UP | IFF_RUNNING;
        const unsigned live = up | IFF_LOWER_UP;
        const unsigned down = NetworkWatch::LinkDown;
        const unsigned back = NetworkWatch::LinkUp;
        QTest::newRow("carrier lost")
            << linkMessage(907, live) << linkMessage(907, up) << down << 0;
        QTest::newRow("carrier back")
            << linkMessage(907, up) << linkMessage(907, live) << back << 1;
        QTest::newRow("set down") << linkMessage(907, live) << linkMessage(907, 0) << down << 0;
        QTest::newRow("lower layer down")
            << linkMessage(907, live, IF_OPER_UP) << linkMessage(907, live, IF_OPER_LOWERLAYERDOWN)
            << down << 0;
        QTest::newRow("state unknown, as tunnels have it")
            << QByteArray() << linkMessage(907, live, IF_OPER_UNKNOWN) << back << 1;
        QTest::newRow("other news of a live link")
            << linkMessage(907, live) << linkMessage(907, live, IF_OPER_UP) << 0u << 1;
        QTest::newRow("other news of a dead link")
            << linkMessage(907, up) << linkMessage(907, up) << 0u << 0;
        QTest::newRow("removed") << linkMessage(907, live) << linkMessage(907, live, -1, true)
                                 << down << -1;
        QTest::newRow("several in one batch")
            << linkMessage(907, live) + linkMessage(908, up)
            << linkMessage(907, up) + linkMessage(908, live) << (down | back) << 0;
        QTest::newRow("loopback") << linkMessage(907, IFF_LOOPBACK | live)
                                  << linkMessage(907, IFF_LOOPBACK) << 0u << -1;
        QTest::newRow("cut short")
            << linkMessage(907, live) << linkMessage(907, up).left(sizeof(struct nlmsghdr) + 4)
            << 0u << 1;
    }
    void reportsCarrier()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, change);
        QFETCH(unsigned, expected);
        QFETCH(int, carrier);
        NetworkWatch::Options options;
        options.watchSleep = false;
        options.lookupFiles.clear();
        options.settle = std::chrono::milliseconds(0);
        RunningWatch watch(options);
        watch.inject(before);
        const qsizetype from = watch.reports.size();
        watch.inject(change);
        const QList<unsigned> reports = watch.reports.list().mid(from);
        QCOMPARE(reports, expected ? QList<unsigned>{expected} : QList<unsigned>());
        const auto now =
            watch.query<std::optional<bool>>([](const NetworkWatch& w) { return w.carrier(907); });
        QCOMPARE(now ? int(*now) : -1, carrier);
    }

    // The carrier of the link under the SIP flow goes (its peer went down): the phone is offline
    // at once, not when a refresh finds out; and registers at once when it comes back, with a
    // back-off so long that nothing else could.
    void linkUnderTheFlow()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        QVERIFY(ip(QStringLiteral("link add kq0 type veth peer name kq1\n"
                                  "addr add 10.123.0.1/24 dev kq0\n"
                                  "link set kq0 up\nlink set kq1 up")));
        scriptedSip::ScriptedRegistrar registrar(QHostAddress(QStringLiteral("10.123.0.1")));
        registrar.scripts["alice"] = {"200 OK"};
        kq::core::LibreSettings settings;
        settings.timing.retryFirst = std::chrono::seconds(600);
        settings.timing.retryMax = settings.timing.retryFirst;
        auto events = std::make_shared<RecordingDelegate>();
        kq::core::LibreClient client(
            {registrar.server(), {}, "alice", "x", false, std::nullopt, false}, events, settings);
        client.start();
        using Kind = kq::core::RegistrationState::Kind;
        int registered = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (registered = events->waitRegistration(Kind::Registered, 0, 0)) >= 0, 10000);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(ip(QStringLiteral("link set kq1 down")));
        const int lost = events->waitRegistration(Kind::Failed, registered + 1, 10000);
        QVERIFY2(lost > 0, qPrintable(events->at(events->size() - 1).registration.text));
        qInfo("offline %lld ms after the carrier went", clock.elapsed());
        QCOMPARE(events->at(lost).registration.text,
                 QStringLiteral("The network connection is down"));

        const int sent = registrar.received.value("alice");
        clock.restart();
        QVERIFY(ip(QStringLiteral("link set kq1 up")));
        int back = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (back = events->waitRegistration(Kind::Registered, lost + 1, 0)) > 0, 10000);
        qInfo("registered %lld ms after the carrier came back", clock.elapsed());
        QVERIFY(registrar.received.value("alice") > sent);
        client.stop();
    }

    // Writing a name lookup file (in place, replaced by a rename, or the file a link of it
    // points to) is reported.
    void reportsLookupChanges_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("renamed");
        QTest::newRow("written in place") << false << false;
        QTest::newRow("replaced by a rename") << false << true;
        QTest::newRow("written where its link points") << true << false;
    }
    void reportsLookupChanges()
    {
        QFETCH(bool, linked);
        QFETCH(bool, renamed);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("run")));
        const QString target = dir.filePath(linked ? QStringLiteral("run/resolv.conf")
                                                   : QStringLiteral("resolv.conf"));
        const QString watched = dir.filePath(QStringLiteral("resolv.conf"));
        QVERIFY(writeFile(target, "nameserver 127.0.0.1\n"));
        if (linked)
            QVERIFY(QFile::link(target, watched));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("hosts")), "127.0.0.1 localhost\n"));

        NetworkWatch::Options options;
        options.watchSleep = false;
        options.lookupFiles = {watched.toLocal8Bit(), dir.filePath("hosts").toLocal8Bit()};
        options.settle = std::chrono::milliseconds(0);
        RunningWatch watch(options);
        QVERIFY(watch.query<bool>([](const NetworkWatch& w) { return w.watchingLookup(); }));
        // Another file in the same folder is not one of them.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("other")), "x"));
        if (renamed) {
            QVERIFY(writeFile(target + ".new", "nameserver 127.0.0.2\n"));
            QVERIFY(std::rename(qPrintable(target + ".new"), qPrintable(target)) == 0);
        } else {
            QVERIFY(writeFile(target, "nameserver 127.0.0.2\n"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(watch.reports.size() > 0, 10000);
        watch.settleLoop();
        for (unsigned changes : watch.reports.list())
            QCOMPARE(changes, unsigned(NetworkWatch::NameLookup));
    }

    // A registered client registers anew as soon as an address comes or the computer wakes up,
    // without waiting for its refresh ten minutes later.
    void reregistersOnChange_data()
    {
        QTest::addColumn<bool>("wake");
        QTest::newRow("address added") << false;
        QTest::newRow("woke up") << true;
    }
    void reregistersOnChange()
    {
        QFETCH(bool, wake);
        if (!wake && !m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        kq::devpbx::SipEdge edge(QList<kq::devpbx::SipEdge::User>{{"alice", "alice-secret"}});
        QVERIFY2(edge.start(), qPrintable(edge.error()));
        auto delegate = std::make_shared<RecordingDelegate>();
        auto client = kq::core::createSipClient({edge.server(kq::devpbx::SipEdge::Transport::Tcp),
                                                 {},
                                                 "alice",
                                                 "alice-secret",
                                                 false,
                                                 std::nullopt,
                                                 false},
                                                delegate);
        client->start();
        QVERIFY(delegate->waitRegistration(kq::core::RegistrationState::Kind::Registered) >= 0);
        const int registers = edge.requestCount("REGISTER", "alice");

        if (wake)
            QVERIFY(prepareForSleep(*m_logind, false));
        else
            QVERIFY(ip(QStringLiteral("addr add 10.123.0.1/32 dev lo")));
        QTRY_VERIFY_WITH_TIMEOUT(edge.requestCount("REGISTER", "alice") > registers, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(delegate->at(delegate->size() - 1).registration,
                                  kq::core::RegistrationState::registered(), 10000);
        client->stop();
    }

    void reportsWakingOnly()
    {
        QDBusConnection& logind = *m_logind;
        QDBusConnection other =
            QDBusConnection::connectToBus(QString::fromUtf8(m_bus), QStringLiteral("kq-other"));
        QVERIFY(other.isConnected());

        NetworkWatch::Options options;
        options.systemBus = m_bus;
        options.settle = std::chrono::milliseconds(0);
        RunningWatch watch(options);
        QVERIFY(watch.query<bool>([](const NetworkWatch& w) { return w.watchingSleep(); }));
        QVERIFY(!watch.query<bool>([](const NetworkWatch& w) { return w.timerArmed(); }));

        // The bus's other connections: the watcher's (and those of tests before, gone or idle).
        const auto watchers = [&] {
            QStringList found;
            const QStringList names = other.interface()->registeredServiceNames().value();
            for (const QString& name : names) {
                if (name.startsWith(':') && name != logind.baseService() &&
                    name != other.baseService())
                    found << name;
            }
            return found;
        };
        // Waits until the watcher has handled everything the bus sent it so far.
        const auto drained = [&] {
            for (const QString& name : watchers())
                other.call(QDBusMessage::createMethodCall(
                               name, QStringLiteral("/"),
                               QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
                           QDBus::Block, 5000);
            watch.settleLoop();
        };
        QVERIFY(prepareForSleep(logind, true));
        drained();
        QCOMPARE(watch.reports.size(), 0);

        QVERIFY(prepareForSleep(logind, false));
        QTRY_COMPARE_WITH_TIMEOUT(watch.reports.size(), 1, 10000);
        QCOMPARE(watch.reports.list().first(), unsigned(NetworkWatch::Resumed));

        // Anyone else on the bus cannot pretend to be logind, neither to all nor to the watcher
        // by its name (which the bus delivers whatever the watcher asked for).
        QVERIFY(prepareForSleep(other, false));
        for (const QString& name : watchers())
            QVERIFY(prepareForSleep(other, false, name));
        drained();
        QCOMPARE(watch.reports.size(), 1);
        QVERIFY(!watch.query<bool>([](const NetworkWatch& w) { return w.timerArmed(); }));

        QDBusConnection::disconnectFromBus(QStringLiteral("kq-other"));
    }

    void withoutSystemBus()
    {
        NetworkWatch::Options options;
        options.systemBus = QByteArray("unix:path=/nonexistent/kq-no-bus");
        RunningWatch watch(options);
        QVERIFY(!watch.query<bool>([](const NetworkWatch& w) { return w.watchingSleep(); }));
    }

private:
    // To every connection that listens, or to the one named `to` alone.
    static bool prepareForSleep(const QDBusConnection& from, bool sleeping, const QString& to = {})
    {
        QDBusMessage signal =
            to.isEmpty()
                ? QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                             QStringLiteral("PrepareForSleep"))
                : QDBusMessage::createTargetedSignal(
                      to, QStringLiteral("/org/freedesktop/login1"),
                      QStringLiteral("org.freedesktop.login1.Manager"),
                      QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return from.send(signal);
    }

    static QString resetCommands()
    {
        return QStringLiteral("link del kq0\n"
                              "addr flush dev lo scope global\n"
                              "route flush table main\n"
                              "route flush table 77\n"
                              "route flush table 78\n"
                              "route del ::/0\n"
                              "route del ::/0");
    }

    QString m_noNamespace;
    QByteArray m_bus; // private bus, standing in for the system bus too
    std::optional<QDBusConnection> m_logind;
};

QTEST_GUILESS_MAIN(NetworkWatchTest)
#include "NetworkWatchTest.moc"
