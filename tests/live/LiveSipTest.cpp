// The live feed following a real call: the core calls baresip through a Kamailio edge on
// loopback, the devpbx publishes that call on its feed with our leg's SIP Call-ID, and Live
// picks it out by the Call-ID the core reports.
#include "CoreEvents.h"
#include "FarEnd.h"
#include "SipEdge.h"

#include "core/CreateSipClient.h"
#include "core/SipAccount.h"
#include "core/SipClient.h"
#include "devpbx/DevPbx.h"
#include "devpbx/LiveFeed.h"
#include "devpbx/OAuthServer.h"
#include "live/Live.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <algorithm>

using namespace kq;
using devpbx::FarEnd;
using devpbx::SipEdge;
using CallKind = core::CallState::Kind;

namespace {

// Milliseconds that each QTRY or qWaitFor wait in this test allows; the registration and
// call-state waits go through RecordingDelegate and do not use it.
constexpr int kTimeout = 20000;

// Hands back the fixed connection at once, because Live's provider must return a task; the
// requested validity is ignored, so every fetch gets the same token and expiry.
QCoro::Task<Live::Connection> ready(Live::Connection connection)
{
    co_return connection;
}

QJsonObject party(const QString& number)
{
    return {{"number", number}};
}

} // namespace

class LiveSipTest : public QObject {
    Q_OBJECT

private slots:
    // The edge starts first because the far end registers at its UDP port; the far end holds
    // account 202 so that the core's call to 202 has someone to answer it. A failed QVERIFY here
    // stops the whole test case.
    void initTestCase()
    {
        m_edge = std::make_unique<SipEdge>(
            QList<SipEdge::User>{{"201", "ours-secret"}, {"202", "far-secret"}});
        QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
        m_far = std::make_unique<FarEnd>(QList<FarEnd::Account>{{"202", "far-secret"}},
                                         m_edge->port(SipEdge::Transport::Udp));
        QVERIFY2(m_far->start(), qPrintable(m_far->error()));
        m_pbx = std::make_unique<devpbx::DevPbx>();
        QVERIFY(m_pbx->start());
    }
    // Torn down in reverse order of start, so the far end goes before the edge it registered with.
    void cleanupTestCase()
    {
        m_pbx.reset();
        m_far.reset();
        m_edge.reset();
    }

    void followsARealCallUntilItsHangUp()
    {
        auto events = std::make_shared<RecordingDelegate>();
        // The core registers as 201 over TCP, while the far end uses the edge's UDP port.
        const core::SipAccount account{
            m_edge->server(SipEdge::Transport::Tcp), {}, "201", "ours-secret", false, {}, false};
        auto client = core::createSipClient(account, events);
        client->start();
        QVERIFY(events->waitRegistration(core::RegistrationState::Kind::Registered) >= 0);

        QUrl url = m_pbx->url("api/live");
        // The PBX hands out an http URL, but the feed is a websocket, so only the scheme changes.
        url.setScheme("ws");
        // The expiry is an hour ahead, so it stays in the future for the whole test.
        const Live::Connection connection{url, m_pbx->oauth().grantAccessToken(),
                                          QDateTime::currentDateTimeUtc().addSecs(3600)};
        Live live([connection](std::chrono::seconds) { return ready(connection); });
        live.subscribe("calls:mine");
        live.start();
        QTRY_VERIFY_WITH_TIMEOUT(live.connected(), kTimeout);

        auto call = client->call("202");
        const QString sipCallId = placedId(*call);
        // Without a Call-ID there is nothing for follow() or for the myLegs match to go by.
        QVERIFY(!sipCallId.isEmpty());
        QVERIFY(events->waitCallState(sipCallId, CallKind::Connected) >= 0);
        // Live is told what to follow before the PBX publishes anything, so it has to pick the
        // call out when it arrives.
        live.follow(sipCallId);

        // The PBX's view of the call: another call of ours first, so the pick is by Call-ID.
        auto& feed = m_pbx->live();
        feed.upsertCall(QJsonObject{{"id", "c-other"},
                                    {"direction", "inbound"},
                                    {"state", "answered"},
                                    {"from", party("203")},
                                    {"to", party("201")},
                                    {"myLegs", QJsonArray{QJsonObject{{"sipCallId", "x@other"}}}}});
        // The legs are set before the call is upserted, so they are already on the feed when
        // c-real appears.
        feed.setLegs("c-real", QJsonArray{QJsonObject{{"id", "l-ours"}, {"party", party("201")}},
                                          QJsonObject{{"id", "l-far"}, {"party", party("202")}}});
        feed.upsertCall(QJsonObject{{"id", "c-real"},
                                    {"direction", "outbound"},
                                    {"state", "answered"},
                                    {"from", party("201")},
                                    {"to", party("202")},
                                    {"myLegs", QJsonArray{QJsonObject{{"sipCallId", sipCallId}}}}});

        // c-other was published first, but only c-real's myLegs carries the followed Call-ID, so
        // c-real is the one Live must pick.
        QTRY_VERIFY_WITH_TIMEOUT(live.currentCall().has_value(), kTimeout);
        QCOMPARE(live.currentCall()->id, QString("c-real"));
        QTRY_COMPARE_WITH_TIMEOUT(live.currentLegs().size(), 2, kTimeout);
        QCOMPARE(live.currentLegs().at(0).id, QString("l-ours"));
        // No leg has had a quality reported yet.
        QVERIFY(!live.currentLegs().at(0).quality);

        // Quality goes only to l-far, which is row 1; l-ours at row 0 must stay without it.
        feed.setLegQuality("c-real", "l-far", QJsonObject{{"level", "fair"}, {"mos", 3.6}});
        QTRY_VERIFY_WITH_TIMEOUT(live.currentLegs().at(1).quality.has_value(), kTimeout);
        QCOMPARE(live.currentLegs().at(1).quality->level, live::Quality::Level::Fair);
        QCOMPARE(live.currentLegs().at(1).quality->mos, std::optional(3.6));
        QVERIFY(!live.currentLegs().at(0).quality);

        // Hanging up: the far end sees the call end, and the PBX takes it off the feed.
        const qsizetype closedBefore = farClosed();
        call->hangUp();
        QVERIFY(events->waitCallState(sipCallId, CallKind::Ended) >= 0);
        QVERIFY(QTest::qWaitFor([&] { return farClosed() > closedBefore; }, kTimeout));
        // The PBX side is ended by hand, and only once the far end has seen the close.
        feed.endCall("c-real");
        QTRY_VERIFY_WITH_TIMEOUT(!live.currentCall().has_value(), kTimeout);
        QVERIFY(live.currentLegs().isEmpty());
        // c-other is still ours, so it is the single call left in myCalls.
        QCOMPARE(live.myCalls().size(), 1);

        live.stop();
        client->stop();
        // c-other is ended so that it does not stay on the PBX's feed, which lives for the whole
        // test case.
        feed.endCall("c-other");
    }

private:
    // Counts the CALL_CLOSED events among all the events the far end has recorded so far.
    qsizetype farClosed() const
    {
        const auto events = m_far->events();
        return std::count_if(events.begin(), events.end(), [](const QJsonObject& e) {
            return e.value("type").toString() == "CALL_CLOSED";
        });
    }

    std::unique_ptr<SipEdge> m_edge;
    std::unique_ptr<FarEnd> m_far;
    std::unique_ptr<devpbx::DevPbx> m_pbx;
};

QTEST_GUILESS_MAIN(LiveSipTest)
#include "LiveSipTest.moc"
