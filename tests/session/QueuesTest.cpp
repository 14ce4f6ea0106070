/*
 * Tests Queues, which loads the user's queue memberships, watches a live board for each queue,
 * exposes the memberships as a list model and sends agent log-in and pause changes. Each test gets
 * a fresh SessionRig, a Queues over its scope and live feed, and a QAbstractItemModelTester. The
 * tester checks the membership model's signals throughout every test. The checks cover load order,
 * which queue topics are watched, the waiting-caller total, optimistic agent changes and their
 * undoing, and answers that come after a reset being dropped.
 */
#include "session/Queues.h"
#include "fakes/AwaitTask.h"
#include "fakes/StderrCapture.h"
#include "session/SessionTestSupport.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace kq;
using namespace kq::test;
using devpbx::Fault;

namespace {

// Long enough for live board updates to travel through the feed in the QTRY waits.
constexpr int kTimeout = 10000;

// Keeps only the "queue:" topics and sorts them, so comparisons do not depend on the order the
// feed lists them in.
QStringList queueTopics(const Live& live)
{
    QStringList topics;
    for (const QString& topic : live.topics())
        if (topic.startsWith(QLatin1String("queue:")))
            topics.append(topic);
    topics.sort();
    return topics;
}

// A board agent entry whose name repeats its user id.
QJsonObject agent(const QString& userId, const QString& state)
{
    return {{"userId", userId}, {"name", userId}, {"state", state}};
}

} // namespace

class QueuesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_session = std::make_unique<SessionRig>();
        QVERIFY(m_session->start(true));
        m_queues = std::make_unique<Queues>(m_session->scope, *m_session->live);
        // The tester watches the membership model from its first row, and cleanup removes it
        // before the Queues that owns the model.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_queues->memberships(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    void cleanup()
    {
        m_tester.reset();
        m_queues.reset();
        m_session.reset();
    }

    void loadWatchesTheBoardsOfTheMemberships()
    {
        QVERIFY(await(m_queues->loadQueues()).done);
        QCOMPARE(m_queues->queues().size(), 2);
        QCOMPARE(m_queues->queues().at(0).id, "q-support");
        // Loading subscribes one topic per membership: "q-sales" and "q-support" here.
        QCOMPARE(queueTopics(*m_session->live), QStringList({"queue:q-sales", "queue:q-support"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_session->live->boards().size(), 2, kTimeout);
        // The support board has the fixture's 2 callers waiting, sales none.
        QTRY_COMPARE_WITH_TIMEOUT(m_queues->waitingCallerCount(), 2, kTimeout);
        const QModelIndex first = m_queues->memberships()->index(0);
        QCOMPARE(first.data(QueueMembershipModel::NameRole).toString(), "Support queue");
        QCOMPARE(first.data(QueueMembershipModel::LoggedInRole).toBool(), true);
        QCOMPARE(first.data(QueueMembershipModel::WaitingRole).toLongLong(), 2);
    }

    // The screen's reload starts a load and does not wait for it.
    void reloadLoadsTheMemberships()
    {
        // reload returns nothing to await. It shows loading at once, and the memberships come
        // later from a single GET.
        m_queues->reload();
        QVERIFY(m_queues->loading());
        QTRY_COMPARE_WITH_TIMEOUT(m_queues->queues().size(), 2, kTimeout);
        QCOMPARE(m_session->pbx().requests("GET", "api/me/queues").size(), 1);
    }

    void failedLoads_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<bool>("logged");
        // A 404 means the user is in no queue: memberships, topics, boards and counts are emptied,
        // and nothing is logged. A 500 keeps the previous memberships and writes one "[api]
        // queues:" line naming the status. Neither case emits failed or sets error().
        QTest::newRow("404: in no queue") << 404 << true << false;
        QTest::newRow("500: kept, logged") << 500 << false << true;
    }
    void failedLoads()
    {
        QFETCH(int, status);
        QFETCH(bool, emptied);
        QFETCH(bool, logged);
        await(m_queues->loadQueues());
        // The first load succeeds and its two boards arrive, so the failing load has something to
        // keep or to empty.
        QTRY_COMPARE_WITH_TIMEOUT(m_session->live->boards().size(), 2, kTimeout);
        const auto before = m_queues->queues();
        QSignalSpy failed(m_queues.get(), &Queues::failed);

        m_session->pbx().setFault("GET", "api/me/queues", Fault::status(status, "trouble"));
        // The capture covers only the failing load, so the line counted below is that load's own.
        fakes::StderrCapture log;
        QVERIFY(await(m_queues->loadQueues()).done);
        const QString written = QString::fromUtf8(log.read());

        QCOMPARE(m_queues->queues().isEmpty(), emptied);
        if (!emptied)
            QCOMPARE(m_queues->queues(), before);
        // The previous queues' boards go with them: nothing of them is watched or counted.
        QCOMPARE(queueTopics(*m_session->live).isEmpty(), emptied);
        QCOMPARE(m_session->live->boards().isEmpty(), emptied);
        QCOMPARE(m_queues->waitingCallerCount(), emptied ? 0 : 2);
        QCOMPARE(m_queues->memberships()->rowCount(), emptied ? 0 : 2);
        QCOMPARE(written.count("[api] queues: "), logged ? 1 : 0);
        if (logged)
            QVERIFY2(written.contains("500"), qPrintable(written));
        QCOMPARE(failed.count(), 0);
        QVERIFY(m_queues->error().isEmpty());
    }

    void agentChangeBodies_data()
    {
        // An invalid QVariant means the field is not sent: toOptional maps it to nullopt, and the
        // body leaves the key out. In "log out", paused is not sent, so the pause is cleared
        // locally, but the server keeps it and the reload shows paused again.
        QTest::addColumn<QVariant>("loggedIn");
        QTest::addColumn<QVariant>("paused");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("localLoggedIn");
        QTest::addColumn<bool>("localPaused");
        QTest::addColumn<bool>("serverPaused");
        // This server keeps a pause across a log-out; the reload shows its word.
        QTest::newRow("log out") << QVariant(false) << QVariant()
                                 << QByteArray(R"({"loggedIn":false})") << false << false << true;
        QTest::newRow("pause") << QVariant() << QVariant(true) << QByteArray(R"({"paused":true})")
                               << true << true << true;
        QTest::newRow("both") << QVariant(true) << QVariant(false)
                              << QByteArray(R"({"loggedIn":true,"paused":false})") << true << false
                              << false;
    }
    void agentChangeBodies()
    {
        QFETCH(QVariant, loggedIn);
        QFETCH(QVariant, paused);
        QFETCH(QByteArray, body);
        QFETCH(bool, localLoggedIn);
        QFETCH(bool, localPaused);
        QFETCH(bool, serverPaused);
        // Support starts logged in and paused, so logging out has a pause to clear.
        m_session->pbx().company().update("queues", "q-support", [](QJsonObject& queue) {
            QJsonArray agents = queue["agents"].toArray();
            QJsonObject anna = agents[0].toObject();
            anna["paused"] = true;
            agents[0] = anna;
            queue["agents"] = agents;
        });
        await(m_queues->loadQueues());
        QVERIFY(m_queues->queues().at(0).paused);
        const auto toOptional = [](const QVariant& v) {
            return v.isValid() ? std::optional(v.toBool()) : std::nullopt;
        };

        // Started without awaiting, so the local state can be read before the server answers.
        auto change = start(m_queues->setQueueAgent(m_queues->queues().at(0), toOptional(loggedIn),
                                                    toOptional(paused)));
        // Changed here before the server answers.
        QCOMPARE(m_queues->queues().at(0).loggedIn, localLoggedIn);
        QCOMPARE(m_queues->queues().at(0).paused, localPaused);
        QVERIFY(QTest::qWaitFor([&] { return change->done; }, kTimeout));

        const auto sent = m_session->pbx().requests("POST", "api/queues/q-support/agent");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).body, body);
        // Then the reload brings the server's state.
        QCOMPARE(m_queues->queues().at(0).loggedIn, localLoggedIn);
        QCOMPARE(m_queues->queues().at(0).paused, serverPaused);
        // Two GETs: the first load and the reload that follows the change.
        QCOMPARE(m_session->pbx().requests("GET", "api/me/queues").size(), 2);
    }

    void refusedAgentChangeIsUndone_data()
    {
        QTest::addColumn<bool>("reloadFails");
        QTest::newRow("reload works") << false;
        QTest::newRow("reload fails too") << true;
    }
    // A 403 comes back as "The server did not allow this.", both through one failed signal and in
    // error(). The membership goes back to exactly what it was, whether or not the reload then
    // fails with 503.
    void refusedAgentChangeIsUndone()
    {
        QFETCH(bool, reloadFails);
        await(m_queues->loadQueues());
        const QueueMembership support = m_queues->queues().at(0);
        QVERIFY(support.loggedIn);
        QSignalSpy failed(m_queues.get(), &Queues::failed);
        m_session->pbx().setFault("POST", "api/queues/q-support/agent",
                                  Fault::status(403, "not allowed"));
        if (reloadFails)
            m_session->pbx().setFault("GET", "api/me/queues", Fault::status(503, "down"));

        QVERIFY(await(m_queues->setQueueAgent(support, false, std::nullopt)).done);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), "The server did not allow this.");
        QCOMPARE(m_queues->error(), "The server did not allow this.");
        // The whole membership is compared, so every field is shown to be restored.
        QCOMPARE(m_queues->queues().at(0), support);
    }

    void agentStateFromTheBoard_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("ownEntry");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("paused");
        // State names are matched exactly. "logged_out" means neither logged in nor paused,
        // "paused" means both, and any other state, "PAUSED" included, means logged in and not
        // paused. Without the user's own entry, the membership's own flags (logged out, in sales)
        // are used.
        QTest::newRow("logged_out") << "logged_out" << true << false << false;
        QTest::newRow("paused") << "paused" << true << true << true;
        QTest::newRow("PAUSED is not paused") << "PAUSED" << true << true << false;
        QTest::newRow("on_call") << "on_call" << true << true << false;
        // Only another agent on the board: the membership's own flags (logged out in sales).
        QTest::newRow("no entry of mine") << "paused" << false << false << false;
    }
    void agentStateFromTheBoard()
    {
        QFETCH(QString, state);
        QFETCH(bool, ownEntry);
        QFETCH(bool, loggedIn);
        QFETCH(bool, paused);
        await(m_queues->loadQueues());
        const QueueMembership sales = m_queues->queues().at(1);
        QCOMPARE(sales.id, "q-sales");
        // The sales board must already be watched, or replacing it would not reach the session.
        QTRY_VERIFY_WITH_TIMEOUT(m_session->live->boards().contains("q-sales"), kTimeout);

        m_session->pbx().live().setQueueBoard(
            "q-sales", {{"id", "q-sales"},
                        {"name", "Sales queue"},
                        {"waiting", QJsonArray()},
                        {"agents", QJsonArray{agent(ownEntry ? "u-anna" : "u-jurgen", state)}}});
        // Wait until the session's copy of the board shows the new state before reading the agent
        // state from it.
        QTRY_COMPARE_WITH_TIMEOUT(m_session->live->boards().value("q-sales").agents.at(0).state,
                                  state, kTimeout);
        const Queues::AgentState expected{loggedIn, paused};
        QCOMPARE(m_queues->agentState(sales), expected);
        const QModelIndex row = m_queues->memberships()->index(1);
        QCOMPARE(row.data(QueueMembershipModel::LoggedInRole).toBool(), loggedIn);
        QCOMPARE(row.data(QueueMembershipModel::PausedRole).toBool(), paused);

        // Signed out: nobody to look for on the board.
        m_session->scope.user.reset();
        const Queues::AgentState own{sales.loggedIn, sales.paused};
        QCOMPARE(m_queues->agentState(sales), own);
    }

    void waitingCountOverSeveralQueues()
    {
        // Support: a board with 3 waiting. Sales: no board, the membership says 2. Billing: no
        // board and no count.
        devpbx::Company company = m_session->pbx().company();
        company.update("queues", "q-support", [](QJsonObject& q) { q["waiting"] = 3; });
        company.update("queues", "q-sales", [](QJsonObject& q) { q["waiting"] = 2; });
        company.update("queues", "q-billing", [](QJsonObject& q) {
            q.remove("waiting");
            // Billing is given an agent entry for the user so it stays one of the user's
            // memberships, with no waiting count.
            q["agents"] =
                QJsonArray{QJsonObject{{"user", "u-anna"}, {"loggedIn", true}, {"paused", false}}};
        });
        m_session->pbx().setCompany(company);
        m_session->pbx().live().endQueue("q-sales");
        m_session->pbx().live().endQueue("q-billing");
        QSignalSpy changed(m_queues.get(), &Queues::waitingCallerCountChanged);

        await(m_queues->loadQueues());
        QCOMPARE(m_queues->queues().size(), 3);
        // The total adds what each queue gives: support's board has 3 callers, sales has no board
        // so its membership's 2 counts, and billing has neither, so 3 + 2 + 0 = 5.
        QTRY_COMPARE_WITH_TIMEOUT(m_queues->waitingCallerCount(), 5, kTimeout);
        // The total may reach 5 in more than one step, so at least one notification is expected.
        QVERIFY(changed.count() >= 1);

        // A board whose queue empties counts 0, whatever the membership said.
        QJsonObject board = m_session->pbx().live().queueBoards().value("q-support").toObject();
        board["waiting"] = QJsonArray();
        m_session->pbx().live().setQueueBoard("q-support", board);
        // Emptying support's board gives 0 + 2 + 0 = 2: a board's count wins over the
        // membership's.
        QTRY_COMPARE_WITH_TIMEOUT(m_queues->waitingCallerCount(), 2, kTimeout);

        // reset drops the count to 0 at once and stops watching every queue topic.
        m_queues->reset();
        QCOMPARE(m_queues->waitingCallerCount(), 0);
        QVERIFY(queueTopics(*m_session->live).isEmpty());
    }

    void lateAnswersAfterResetAreDropped()
    {
        m_session->pbx().setFault("GET", "api/me/queues",
                                  Fault::delayed(std::chrono::milliseconds(300)));
        auto load = start(m_queues->loadQueues());
        QVERIFY(m_queues->loading());
        // Bumping the scope's generation before reset stands for a sign-out. The load's answer,
        // 300 ms later, must leave loading off and fill in neither memberships nor topics.
        ++m_session->scope.gen;
        m_queues->reset();
        QVERIFY(QTest::qWaitFor([&] { return load->done; }, kTimeout));
        QVERIFY(!m_queues->loading());
        QVERIFY(m_queues->queues().isEmpty());
        QVERIFY(queueTopics(*m_session->live).isEmpty());

        // An agent change answered after the reset reports nothing and reloads nothing.
        await(m_queues->loadQueues());
        const QueueMembership support = m_queues->queues().at(0);
        Fault slowRefusal = Fault::status(500, "late");
        slowRefusal.delay = std::chrono::milliseconds(300);
        m_session->pbx().setFault("POST", "api/queues/q-support/agent", slowRefusal);
        QSignalSpy failed(m_queues.get(), &Queues::failed);
        // Baseline for the GET count: a change answered after reset must add no reload.
        const auto loads = m_session->pbx().requests("GET", "api/me/queues").size();
        // The refusal takes 300 ms, so reset happens while the change is still in flight.
        auto change = start(m_queues->setQueueAgent(support, false, std::nullopt));
        ++m_session->scope.gen;
        m_queues->reset();
        QVERIFY(QTest::qWaitFor([&] { return change->done; }, kTimeout));
        QCOMPARE(failed.count(), 0);
        QVERIFY(m_queues->queues().isEmpty());
        QCOMPARE(m_session->pbx().requests("GET", "api/me/queues").size(), loads);
    }

private:
    std::unique_ptr<SessionRig> m_session;
    std::unique_ptr<Queues> m_queues;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

QTEST_GUILESS_MAIN(QueuesTest)
#include "QueuesTest.moc"
