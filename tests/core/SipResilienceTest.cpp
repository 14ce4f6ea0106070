#include "CoreEvents.h"
#include "ScriptedSip.h"
#include "SipEdge.h"

#include "core/LibreClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // the sanitizer's runtime
#endif

#include <atomic>
#include <thread>

using kq::core::LibreClient;
using kq::core::LibreSettings;
using kq::core::RegistrationState;
using kq::core::SipAccount;
using kq::devpbx::SipEdge;
using scriptedSip::ScriptedRegistrar;
using Kind = RegistrationState::Kind;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SipEdge::Transport)

namespace {

// One account's agent and what it reported.
struct Agent {
    std::shared_ptr<RecordingDelegate> events = std::make_shared<RecordingDelegate>();
    std::unique_ptr<LibreClient> agent;

    // Started at once.
    Agent(const SipAccount& account, const LibreSettings& settings)
        : agent(std::make_unique<LibreClient>(account, events, settings))
    {
        agent->start();
    }
    Agent(Agent&&) = default;
    ~Agent()
    {
        if (agent)
            agent->stop();
    }
    int waitFor(Kind kind, int from = 0, int timeoutMs = 30000) const
    {
        return events->waitRegistration(kind, from, timeoutMs);
    }
    QString text(int at) const { return at < 0 ? QString() : events->at(at).registration.text; }
};

int openFds()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

// Heap bytes in use: what a leak grows, unlike the resident size, which the sanitizer's
// quarantine of freed memory inflates.
qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<qint64>(mallinfo2().uordblks);
#endif
}

} // namespace

// The registration survives a registrar that goes away and comes back, network changes and
// refusals, without retry storms and without leaking anything over many cycles.
class SipResilienceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_edge = std::make_unique<SipEdge>(QList<SipEdge::User>{
            {"alice", "alice-secret"}, {"bob", "bob-secret"}, {"carol", "carol-secret"}});
        QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
    }
    void init()
    {
        if (!m_edge->running())
            QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
        m_settings = {};
    }
    void cleanupTestCase() { m_edge.reset(); }

    void edgeComesBack_data()
    {
        QTest::addColumn<SipEdge::Transport>("transport");
        QTest::addColumn<bool>("downUntilARetryFails");
        QTest::newRow("tcp, restarted") << SipEdge::Transport::Tcp << false;
        QTest::newRow("tls, restarted") << SipEdge::Transport::Tls << false;
        QTest::newRow("tcp, down until a retry fails") << SipEdge::Transport::Tcp << true;
    }
    void edgeComesBack()
    {
        QFETCH(SipEdge::Transport, transport);
        QFETCH(bool, downUntilARetryFails);
        Agent a = make("alice", "alice-secret", transport);
        const int registered = a.waitFor(Kind::Registered);
        QVERIFY2(registered > 0, qPrintable(a.text(a.events->size() - 1)));
        const int before = m_edge->requestCount("REGISTER", "alice");

        int lost = -1;
        if (downUntilARetryFails) {
            m_edge->kill();
            lost = a.waitFor(Kind::Registering, registered + 1);
            QVERIFY(lost > 0);
            const int failed = a.waitFor(Kind::Failed, lost + 1);
            QVERIFY(failed > 0);
            QVERIFY2(a.text(failed).startsWith("Cannot reach the server"),
                     qPrintable(a.text(failed)));
            QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
        } else {
            QVERIFY2(m_edge->restart(), qPrintable(m_edge->error()));
            lost = a.waitFor(Kind::Registering, registered + 1);
            QVERIFY(lost > 0);
        }
        // The first retries come after 0.5-1 s and 1-2 s.
        const int back = a.waitFor(Kind::Registered, lost + 1, 10000);
        QVERIFY2(back > 0, qPrintable(a.text(a.events->size() - 1)));
        QVERIFY(m_edge->requestCount("REGISTER", "alice") > before);
        QCOMPARE(a.agent->diagnostics()->connections, 1);
        QVERIFY(!a.agent->diagnostics()->retryWaiting);
    }

    void startsWhileEdgeIsDown()
    {
        m_edge->kill();
        Agent a = make("alice", "alice-secret", SipEdge::Transport::Tcp);
        const int failed = a.waitFor(Kind::Failed);
        QVERIFY(failed > 0);
        QVERIFY2(a.text(failed).startsWith("Cannot reach the server"), qPrintable(a.text(failed)));
        QVERIFY(a.agent->diagnostics()->retryWaiting);
        QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
        QVERIFY(a.waitFor(Kind::Registered, failed + 1, 20000) > 0);
    }

    // Started before the network (the server's name not found yet): start() succeeds, the
    // registration fails and waits, and registers once the name can be found.
    void startsBeforeTheNetwork_data()
    {
        QTest::addColumn<bool>("networkComes"); // false: found again at the next retry
        QTest::newRow("network comes") << true;
        QTest::newRow("next retry") << false;
    }
    void startsBeforeTheNetwork()
    {
        QFETCH(bool, networkComes);
        // With the network's signal, a back-off so long that only the signal can register.
        m_settings.timing.retryFirst = networkComes ? 600s : 200ms;
        auto known = std::make_shared<std::atomic<bool>>(false);
        m_settings.resolver = [known](const QString& host, QString* error) -> QString {
            if (host == QLatin1String("edge.pbx.test") && *known)
                return QStringLiteral("127.0.0.1");
            *error = QStringLiteral("Name or service not known");
            return {};
        };
        const QString server =
            "edge.pbx.test:" + QString::number(m_edge->port(SipEdge::Transport::Tcp));
        Agent a({server, {}, "alice", "alice-secret", false, std::nullopt, false}, m_settings);
        const int failed = a.waitFor(Kind::Failed);
        QVERIFY(failed > 0);
        QVERIFY2(a.text(failed).contains("edge.pbx.test"), qPrintable(a.text(failed)));
        QVERIFY(a.agent->diagnostics()->retryWaiting);

        *known = true;
        if (networkComes)
            a.agent->networkChanged();
        const int registered = a.waitFor(Kind::Registered, failed + 1, 10000);
        QVERIFY2(registered > 0, qPrintable(a.text(a.events->size() - 1)));
        QCOMPARE(a.agent->diagnostics()->connections, 1);
    }

    void refusedPasswordIsNotRetried()
    {
        quickRetries();
        Agent a = make("bob", "wrong", SipEdge::Transport::Tcp);
        const int failed = a.waitFor(Kind::Failed);
        QVERIFY(failed > 0);
        QCOMPARE(a.text(failed), QStringLiteral("401 Unauthorized"));
        QCOMPARE(m_edge->requestCount("REGISTER", "bob"), 2); // the plain one, the answered one

        // Let a client with the same timing come back ten times, then count again.
        ScriptedRegistrar registrar;
        Agent control = registerAt(registrar, "control");
        QTRY_VERIFY_WITH_TIMEOUT(registrar.received.value("control") >= 10, 20000);
        QCOMPARE(m_edge->requestCount("REGISTER", "bob"), 2);
        QVERIFY(!a.agent->diagnostics()->retryWaiting);
        QCOMPARE(a.events->size(), failed + 1);

        // Asked again, it tries once more.
        a.agent->reregister();
        const int again = a.waitFor(Kind::Registering, failed + 1);
        QVERIFY(again > 0);
        QVERIFY(a.waitFor(Kind::Failed, again + 1) > 0);
        QCOMPARE(m_edge->requestCount("REGISTER", "bob"), 4);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("requests"); // -1: retried again and again
        QTest::addColumn<QString>("last"); // empty: registered
        QTest::newRow("503 is retried")
            << QStringList{"503 Service Unavailable"} << -1 << "503 Service Unavailable";
        QTest::newRow("500, then accepted")
            << QStringList{"500 Server Internal Error", "200 OK"} << 2 << "";
        QTest::newRow("408 is retried")
            << QStringList{"408 Request Timeout"} << -1 << "408 Request Timeout";
        QTest::newRow("404 is final") << QStringList{"404 Not Found"} << 1 << "404 Not Found";
        QTest::newRow("403 is final") << QStringList{"403 Forbidden"} << 1 << "403 Forbidden";
    }
    void refusals()
    {
        QFETCH(QStringList, script);
        QFETCH(int, requests);
        QFETCH(QString, last);
        quickRetries();
        ScriptedRegistrar registrar;
        registrar.scripts["dave"] = script;
        Agent a = registerAt(registrar, "dave");
        // The registrar answers from this thread's event loop.
        int at = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (at = a.waitFor(last.isEmpty() ? Kind::Registered : Kind::Failed, 0, 0)) > 0, 20000);
        QCOMPARE(a.text(at), last);
        Agent control = registerAt(registrar, "control");
        QTRY_VERIFY_WITH_TIMEOUT(registrar.received.value("control") >= 10, 20000);
        if (requests < 0)
            QVERIFY(registrar.received.value("dave") >= 5);
        else
            QCOMPARE(registrar.received.value("dave"), requests);
    }

    // A server that says when to come back (Retry-After) is not asked again before then, where
    // RFC 3261 lets an answer say so, while a client at a quick timing is refused again and
    // again; then it registers. Meanwhile the phone is offline and says why and till when.
    void retryAfterIsHonoured_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("503") << "503 Service Unavailable";
        QTest::newRow("500") << "500 Server Internal Error";
        QTest::newRow("480") << "480 Temporarily Unavailable";
        QTest::newRow("404, not for good") << "404 Not Found";
    }
    void retryAfterIsHonoured()
    {
        QFETCH(QString, status);
        m_settings.timing.retryFirst = 20ms;
        m_settings.timing.retryMax = 10s; // longer than the wait asked for
        ScriptedRegistrar registrar;
        registrar.scripts["dave"] = {status + "\r\nRetry-After: 3 (restarting)", "200 OK"};
        Agent a = registerAt(registrar, "dave");
        int waiting = -1;
        QTRY_VERIFY_WITH_TIMEOUT((waiting = a.waitFor(Kind::Failed, 1, 0)) > 0, 10000);
        QVERIFY2(a.text(waiting).contains(status), qPrintable(a.text(waiting)));
        QVERIFY2(a.text(waiting).contains(QRegularExpression("next try at \\d\\d:\\d\\d:\\d\\d")),
                 qPrintable(a.text(waiting)));
        quickRetries();
        Agent control = registerAt(registrar, "control");
        QTRY_VERIFY_WITH_TIMEOUT(registrar.received.value("control") >= 10, 20000);
        QCOMPARE(registrar.received.value("dave"), 1);
        a.agent->reregister(); // asked again: still not before the time
        QTRY_VERIFY_WITH_TIMEOUT(a.waitFor(Kind::Registered, waiting + 1, 0) > 0, 10000);
        QCOMPARE(registrar.received.value("dave"), 2);
        const QList<qint64> at = registrar.receivedAt.value("dave");
        QVERIFY2(at[1] - at[0] >= 2900, qPrintable(QString::number(at[1] - at[0])));
        qInfo("REGISTER after the refusal: %lld ms later", at[1] - at[0]);
    }

    // Whatever a server asks for, the wait stays within the back-off's bounds: a Retry-After
    // of 0 (or of a moment) does not bring the next REGISTER sooner than the back-off would,
    // and a huge one is cut to the back-off's longest step.
    void retryAfterWithinBounds_data()
    {
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<bool>("huge");
        QTest::newRow("0") << "0" << false;
        QTest::newRow("0 with a comment") << "0 (now)" << false;
        QTest::newRow("huge") << "99999999999" << true;
        QTest::newRow("an hour") << "3600" << true;
    }
    void retryAfterWithinBounds()
    {
        QFETCH(QString, retryAfter);
        QFETCH(bool, huge);
        m_settings.timing.retryFirst = 200ms;
        m_settings.timing.retryMax = 1s;
        ScriptedRegistrar registrar;
        const QString refusal = "503 Service Unavailable\r\nRetry-After: " + retryAfter;
        if (huge) {
            registrar.scripts["dave"] = {refusal, "200 OK"};
            Agent a = registerAt(registrar, "dave");
            QTRY_VERIFY_WITH_TIMEOUT(a.waitFor(Kind::Registered, 0, 0) > 0, 10000);
            const QList<qint64> at = registrar.receivedAt.value("dave");
            QVERIFY2(at[1] - at[0] <= 1500, qPrintable(QString::number(at[1] - at[0])));
            return;
        }
        // Compared with a client at the same timing refused without a Retry-After.
        registrar.scripts["dave"] = {refusal};
        Agent a = registerAt(registrar, "dave");
        Agent control = registerAt(registrar, "control");
        QTRY_VERIFY_WITH_TIMEOUT(registrar.received.value("control") >= 5, 20000);
        const int sent = registrar.received.value("dave");
        QVERIFY2(sent <= 6, qPrintable(QString::number(sent)));
        // Each wait at least half a back-off step.
        const QList<qint64> at = registrar.receivedAt.value("dave");
        for (qsizetype i = 1; i < at.size(); ++i)
            QVERIFY2(at[i] - at[i - 1] >= 90, qPrintable(QString::number(at[i] - at[i - 1])));
    }

    // The binding the server granted runs out while the phone waits for a refused refresh's
    // Retry-After: from then on the phone is not registered and says so, with the reason.
    void bindingRunsOutWhileWaiting()
    {
        m_settings.timing.retryMax = 600s; // the server's wait holds
        ScriptedRegistrar registrar;
        registrar.granted = 2;
        registrar.scripts["erin"] = {"200 OK", "503 Service Unavailable\r\nRetry-After: 300"};
        Agent a = registerAt(registrar, "erin");
        int registered = -1;
        QTRY_VERIFY_WITH_TIMEOUT((registered = a.waitFor(Kind::Registered, 0, 0)) > 0, 10000);
        // Refused at 1.8 s: still registered while the binding lasts.
        QTRY_VERIFY_WITH_TIMEOUT(registrar.received.value("erin") == 2, 10000);
        QElapsedTimer refused;
        refused.start();
        int lapsed = -1;
        QTRY_VERIFY_WITH_TIMEOUT((lapsed = a.waitFor(Kind::Failed, 0, 0)) > 0, 10000);
        qInfo("not registered %lld ms after the refusal", refused.elapsed());
        QVERIFY2(a.text(lapsed).contains("503 Service Unavailable"), qPrintable(a.text(lapsed)));
        QVERIFY2(a.text(lapsed).contains("next try at"), qPrintable(a.text(lapsed)));
        for (int i = registered; i < lapsed; ++i)
            QVERIFY(a.events->at(i).registration.kind != Kind::Failed);
        QCOMPARE(registrar.received.value("erin"), 2);
    }

    // However quickly the back-off is set to retry, the client keeps its pace: a few
    // REGISTERs at once, then about four a second.
    void requestsKeepTheirPace()
    {
        m_settings.timing.retryFirst = 1ms;
        m_settings.timing.retryMax = 1ms;
        ScriptedRegistrar registrar;
        registrar.scripts["dave"] = {"503 Service Unavailable\r\nRetry-After: 0"};
        Agent a = registerAt(registrar, "dave");
        QTRY_VERIFY_WITH_TIMEOUT(registrar.received.value("dave") >= 12, 20000);
        const QList<qint64> at = registrar.receivedAt.value("dave");
        // Four at once, then one each 250 ms.
        QVERIFY2(at[11] - at[0] >= 7 * 250 - 50, qPrintable(QString::number(at[11] - at[0])));
    }

    void refusedRefreshIsRetried()
    {
        m_settings.timing.retryFirst = 20ms;
        ScriptedRegistrar registrar;
        registrar.granted = 1; // refreshed after a second
        registrar.scripts["erin"] = {"200 OK", "503 Service Unavailable", "200 OK"};
        Agent a = registerAt(registrar, "erin");
        QTRY_VERIFY_WITH_TIMEOUT(a.waitFor(Kind::Registered, 2, 0) > 0, 20000);
        // Registering while the binding is renewed (the phone keeps showing registered), and
        // no failure, since the first retry got through.
        QList<Kind> kinds;
        for (const auto& e : a.events->events())
            kinds << e.registration.kind;
        QCOMPARE(kinds, (QList<Kind>{Kind::Registering, Kind::Registered, Kind::Registering,
                                     Kind::Registered}));
        QCOMPARE(registrar.received.value("erin"), 3);
    }

    void networkChangeRegistersAtOnce_data()
    {
        QTest::addColumn<SipEdge::Transport>("transport");
        QTest::newRow("tcp") << SipEdge::Transport::Tcp;
        QTest::newRow("tls") << SipEdge::Transport::Tls;
        QTest::newRow("udp") << SipEdge::Transport::Udp;
    }
    void networkChangeRegistersAtOnce()
    {
        QFETCH(SipEdge::Transport, transport);
        // Back-off so long that only the change itself can register again in time.
        m_settings.timing.retryFirst = 600s;
        Agent a = make("carol", "carol-secret", transport);
        const int registered = a.waitFor(Kind::Registered);
        QVERIFY(registered > 0);
        const int before = m_edge->requestCount("REGISTER", "carol");

        a.agent->networkChanged();
        const int renewing = a.waitFor(Kind::Registering, registered + 1);
        QVERIFY(renewing > 0);
        QVERIFY(a.waitFor(Kind::Registered, renewing + 1, 5000) > 0);
        QVERIFY(m_edge->requestCount("REGISTER", "carol") > before);
        // The old connection is gone, the new one carries the registration.
        QCOMPARE(a.agent->diagnostics()->connections, transport == SipEdge::Transport::Udp ? 0 : 1);
    }

    void networkChangeBurstIsOne()
    {
        m_settings.timing.networkSettle = 300ms;
        Agent a = make("carol", "carol-secret", SipEdge::Transport::Tcp);
        const int registered = a.waitFor(Kind::Registered);
        QVERIFY(registered > 0);
        const int before = m_edge->requestCount("REGISTER", "carol");

        // Netlink and sleep watchers call from their own threads, several times per change.
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([&a] {
                for (int j = 0; j < 10; ++j)
                    a.agent->networkChanged();
            });
        for (auto& t : callers)
            t.join();
        const int renewing = a.waitFor(Kind::Registering, registered + 1);
        QVERIFY(renewing > 0);
        QVERIFY(a.waitFor(Kind::Registered, renewing + 1, 5000) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!a.agent->diagnostics()->settling, 5000);
        // One renewal, and at most one more for the changes during the first (each may need
        // a REGISTER with a fresh challenge: two requests).
        int renewals = 0;
        for (const auto& e : a.events->events())
            renewals += e.registration.kind == Kind::Registering ? 1 : 0;
        QVERIFY2(renewals >= 2 && renewals <= 3, qPrintable(QString::number(renewals)));
        const int sent = m_edge->requestCount("REGISTER", "carol") - before;
        QVERIFY2(sent >= 1 && sent <= 4, qPrintable(QString::number(sent)));
        QCOMPARE(a.agent->diagnostics()->connections, 1);
    }

    void manyRestartsLeaveNothingBehind()
    {
        m_settings.timing.retryFirst = 20ms;
        m_settings.timing.retryMax = 100ms;
        m_settings.timing.registerAnswer = 2s;
        Agent a = make("alice", "alice-secret", SipEdge::Transport::Tcp);
        int at = a.waitFor(Kind::Registered);
        QVERIFY(at > 0);
        auto cycle = [&] {
            QVERIFY2(m_edge->restart(), qPrintable(m_edge->error()));
            const int lost = a.waitFor(Kind::Registering, at + 1);
            QVERIFY(lost > 0);
            at = a.waitFor(Kind::Registered, lost + 1, 10000);
            QVERIFY(at > 0);
        };
        // Warm up: the first rounds fill caches and pools for good.
        for (int i = 0; i < 5; ++i) {
            cycle();
            if (QTest::currentTestFailed())
                return;
        }
        const int fds = openFds();
        const kq::core::LoopDiagnostics held = *a.agent->diagnostics();
        const qint64 heap = heapInUse();
        for (int i = 0; i < 50; ++i) {
            cycle();
            if (QTest::currentTestFailed())
                return;
        }
        // A REGISTER given up on (its connection died, or no answer in time) keeps libre's
        // transaction timer for up to 32 s; anything else is left behind for good.
        QTRY_VERIFY_WITH_TIMEOUT(openFds() <= fds, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(a.agent->diagnostics()->timers <= held.timers, 40000);
        QCOMPARE(a.agent->diagnostics()->connections, 1);
        // The fixture keeps Kamailio's output (a few KiB per start); the core should add nothing.
        const qint64 grown = heapInUse() - heap;
        QVERIFY2(grown < 1024 * 1024, qPrintable(QString::number(grown)));
    }

private:
    // An agent whose registration is refused with "503" again and again, at the current
    // timing: its tries show how many back-off periods went by.
    Agent registerAt(ScriptedRegistrar& registrar, const QString& user) const
    {
        return Agent({registrar.server(), {}, user, "x", false, std::nullopt, false}, m_settings);
    }
    // Retries so quick that a storm would show at once.
    void quickRetries()
    {
        m_settings.timing.retryFirst = 20ms;
        m_settings.timing.retryMax = 20ms;
    }

    Agent make(const QString& user, const QString& password, SipEdge::Transport transport)
    {
        SipAccount account{m_edge->server(transport),
                           {},
                           user,
                           password,
                           transport == SipEdge::Transport::Tls,
                           std::nullopt,
                           false};
        if (transport == SipEdge::Transport::Tls)
            account.tlsTrust = {m_edge->caFile(), QString()};
        return Agent(account, m_settings);
    }

    std::unique_ptr<SipEdge> m_edge;
    LibreSettings m_settings; // for the next agent; each test starts from the app's
};

QTEST_GUILESS_MAIN(SipResilienceTest)
#include "SipResilienceTest.moc"
