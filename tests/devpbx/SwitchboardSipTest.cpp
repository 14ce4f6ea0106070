// The dev PBX carrying real calls: Kamailio as its SIP edge, baresip as the app's phone (201,
// answering by hand), as the colleague Chloé (203) and as an outside number (1002) with the
// voicemail system, all answering at once. What the edge carries must show as a hosted phone
// system shows it: the call log, the user's calls on the live feed, presence, and the routing
// rules of the company's users.
#include "FarEnd.h"
#include "SipEdge.h"

#include "devpbx/DevPbx.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace kq;
using devpbx::FarEnd;
using devpbx::SipEdge;

namespace {

// Bounds, in milliseconds, every QTRY wait and every HTTP reply in send; a reply slower than 20
// seconds makes send return 0, which no expected status matches.
constexpr int kTimeout = 20000;

QString uri(const QString& user)
{
    return QStringLiteral("sip:%1@127.0.0.1").arg(user);
}

// Forgets the events of earlier cases.
void drain(FarEnd& end)
{
    // Each event type is polled with a zero wait until it yields an empty object. Otherwise a
    // CALL_CLOSED left over from an earlier case would satisfy a later waitEvent at once.
    for (const char* type : {"CALL_INCOMING", "CALL_RINGING", "CALL_PROGRESS", "CALL_ESTABLISHED",
                             "CALL_CLOSED", "CALL_OUTGOING"})
        while (!end.waitEvent(type, 0).isEmpty())
            ;
}

} // namespace

// One PBX, one SIP edge and three far ends serve every case of the run. Each case starts from the
// fixture company and from far ends with no pending events.
class SwitchboardSipTest : public QObject {
    Q_OBJECT

private slots:
    // The PBX starts first because the edge's callbacks reach its switchboard. The edge starts
    // before the far ends because they register on its UDP port.
    void initTestCase()
    {
        // Requests to the PBX's local URL go straight to it, never through a system proxy.
        m_net.setProxy(QNetworkProxy::NoProxy);
        m_pbx = std::make_unique<devpbx::DevPbx>();
        QVERIFY(m_pbx->start());
        // The edge knows the four accounts that the far ends below register: 201, 203, 1002 and
        // voicemail.
        m_edge = std::make_unique<SipEdge>(QList<SipEdge::User>{
            {"201", "app"}, {"203", "chloe"}, {"1002", "outside"}, {"voicemail", "vm"}});
        // The switchboard drives the edge through two callbacks, one to set a route and one to end
        // a dialog by its Call-ID and tags. A false return fails the running case with the edge's
        // error.
        m_pbx->switchboard().attach(
            {[this](const QString& key, const QString& value) {
                 QVERIFY2(m_edge->setRoute(key, value), qPrintable(m_edge->error()));
             },
             [this](const QString& callId, const QString& fromTag, const QString& toTag) {
                 QVERIFY2(m_edge->endDialog(callId, fromTag, toTag), qPrintable(m_edge->error()));
             }});
        // Every event the edge reports reaches the switchboard as its list of fields.
        m_edge->setEventHandler(
            [this](const QStringList& fields) { m_pbx->switchboard().report(fields); });
        QVERIFY2(m_edge->start(), qPrintable(m_edge->error()));
        // A one-second message lets the "caller stays" row end quickly, with the mailbox closing
        // the call and the call being logged.
        m_pbx->switchboard().setMessageLength(std::chrono::seconds(1));
        const quint16 port = m_edge->port(SipEdge::Transport::Udp);
        // Only the app's account passes a third field (false); the other accounts leave it at its
        // default.
        m_app = std::make_unique<FarEnd>(QList<FarEnd::Account>{{"201", "app", false}}, port);
        m_colleague = std::make_unique<FarEnd>(QList<FarEnd::Account>{{"203", "chloe"}}, port);
        // A single process answers both the outside number and the mailbox, so voicemail and
        // forwarding rows both reach this far end.
        m_far = std::make_unique<FarEnd>(
            QList<FarEnd::Account>{{"1002", "outside"}, {"voicemail", "vm"}}, port);
        for (FarEnd* end : {m_app.get(), m_colleague.get(), m_far.get()})
            QVERIFY2(end->start(), qPrintable(end->error()));
    }
    // Teardown runs in reverse order of startup, so the edge, whose handler reaches m_pbx, is gone
    // before the PBX.
    void cleanupTestCase()
    {
        m_app.reset();
        m_colleague.reset();
        m_far.reset();
        m_edge.reset();
        m_pbx.reset();
    }

    void init()
    {
        // The fixture company as it ships: the user 201 with a busy rule to voicemail, Ben
        // (202) in do-not-disturb and unregistered.
        m_pbx->setCompany(devpbx::Company::builtIn());
        // Draining each far end means this case's waitEvent calls see only this case's events.
        for (FarEnd* end : {m_app.get(), m_colleague.get(), m_far.get()})
            drain(*end);
    }

    // Thirteen rows in all: four outgoing and nine incoming. Direction and role come from the list
    // a row sits in, not from the row itself.
    void everyCallBecomesACallLogEntry_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("answeredByMe");
        QTest::addColumn<QString>("answeredBy");
        QTest::addColumn<bool>("voicemail");

        // Fields follow the column order. Trailing fields default to unanswered, no answering
        // party and no voicemail, so a row such as "no such number" sets only its target 999,
        // status 404 and result "failed".
        struct Row {
            const char* name;
            QString setup, script, to, status, result;
            bool answered = false, answeredByMe = false;
            QString answeredBy{};
            bool voicemail = false;
        };
        // Outgoing rows are the app's (201) calls, incoming ones Chloé's (203) to it.
        const QList<Row> outgoing{
            {"answered", "", "app calls", "203", "", "answered", true, false, "u-chloe"},
            {"colleague in do-not-disturb", "", "app is refused", "202", "486", "busy"},
            {"colleague not registered", "", "app is refused", "204", "480", "missed"},
            {"no such number", "", "app is refused", "999", "404", "failed"},
        };
        const QList<Row> incoming{
            {"answered by the app", "", "app answers", "201", "", "answered", true, true, "u-anna"},
            {"caller gives up", "", "caller gives up", "201", "", "missed"},
            {"declined by the app", "no rules", "app declines", "201", "", "declined"},
            {"declined, busy rule to voicemail", "", "app declines", "201", "", "voicemail", true,
             false, "", true},
            {"do-not-disturb sends it to voicemail", "dnd", "answered elsewhere", "201", "",
             "voicemail", true, false, "", true},
            // A caller who never hangs up: the mailbox ends the message, and the call is logged.
            {"do-not-disturb, the caller stays on the line", "dnd", "caller stays", "201", "",
             "voicemail", true, false, "", true},
            {"forwarded always", "forward always to 1002", "answered elsewhere", "201", "",
             "answered", true, false, "1002"},
            {"unanswered, to voicemail after a second", "no answer to voicemail",
             "answered elsewhere", "201", "", "voicemail", true, false, "", true},
            {"do-not-disturb without a busy rule", "dnd, no rules", "caller is refused", "201",
             "486", "busy"},
        };
        // Tags come out as "outgoing, answered", "incoming, caller gives up" and so on. Outbound
        // rows get the role "caller" and inbound rows "callee".
        for (const auto& [rows, direction] :
             {std::pair(outgoing, "outbound"), std::pair(incoming, "inbound")}) {
            // direction is a const char*, so it is compared as text; comparing the pointers
            // directly would compare addresses.
            const bool out = QLatin1String(direction) == QLatin1String("outbound");
            for (const Row& r : rows)
                QTest::addRow("%s, %s", out ? "outgoing" : "incoming", r.name)
                    << r.setup << r.script << r.to << r.status << r.result << QString(direction)
                    << QString(out ? "caller" : "callee") << r.answered << r.answeredByMe
                    << r.answeredBy << r.voicemail;
        }
    }

    // Each row edits the user 201 as its setup asks, plays its script over SIP, waits for exactly
    // one callLogged and then checks that entry, the user's call log page and the empty live feed.
    void everyCallBecomesACallLogEntry()
    {
        QFETCH(QString, setup);
        QFETCH(QString, script);
        QFETCH(QString, to);
        QFETCH(QString, status);
        // Setups are matched by prefix and suffix, so "dnd, no rules" takes both branches:
        // do-not-disturb is set and the forwarding rules are removed.
        if (setup.startsWith("dnd"))
            editMe([](QJsonObject& me) { me.insert("dnd", true); });
        if (setup.endsWith("no rules"))
            editMe([](QJsonObject& me) { me.remove("forwarding"); });
        // Always forwarding to the external 1002 leaves that number as answeredBy in the
        // "forwarded always" row.
        if (setup == "forward always to 1002")
            editMe([](QJsonObject& me) {
                me.insert("forwarding", QJsonObject{{"always", QJsonObject{{"type", "external"},
                                                                           {"number", "1002"}}}});
            });
        // After one second unanswered, the call goes to the mailbox vm-201; the row expects the
        // result "voicemail".
        if (setup == "no answer to voicemail")
            editMe([](QJsonObject& me) {
                me.insert("forwarding",
                          QJsonObject{{"noAnswer",
                                       QJsonObject{{"afterS", 1},
                                                   {"target", QJsonObject{{"type", "voicemail"},
                                                                          {"id", "vm-201"}}}}}});
            });
        // The spy exists before any dial, so no emission of this call can be missed.
        QSignalSpy logged(&m_pbx->switchboard(), &devpbx::Switchboard::callLogged);

        // "app calls" and "app is refused" are dialed by the app. "app answers" and "app declines"
        // are Chloé's calls, and the app must see CALL_INCOMING before it acts on them.
        if (script.startsWith("app")) {
            if (script == "app calls" || script == "app is refused") {
                QVERIFY(m_app->command("dial", uri(to)).value("ok").toBool());
            } else {
                QVERIFY(m_colleague->command("dial", uri(to)).value("ok").toBool());
                QVERIFY(!m_app->waitEvent("CALL_INCOMING").isEmpty());
            }
            if (script == "app calls") {
                QVERIFY(!m_app->waitEvent("CALL_ESTABLISHED").isEmpty());
                m_app->command("hangup");
            } else if (script == "app answers") {
                m_app->command("accept");
                QVERIFY(!m_colleague->waitEvent("CALL_ESTABLISHED").isEmpty());
                m_colleague->command("hangup");
            } else if (script == "app declines") {
                // Declining a ringing call is a hangup on the app's side.
                m_app->command("hangup");
                // A busy rule takes the caller to voicemail, which answers.
                if (QString(QTest::currentDataTag()).contains("voicemail")) {
                    QVERIFY(!m_colleague->waitEvent("CALL_ESTABLISHED").isEmpty());
                    m_colleague->command("hangup");
                }
            } else if (script == "app is refused") {
                // The closing reason must carry the row's SIP status, for example "404" for the
                // number 999.
                const QString reason = m_app->waitEvent("CALL_CLOSED").value("param").toString();
                QVERIFY2(reason.contains(status), qPrintable(reason));
            }
        } else {
            QVERIFY(m_colleague->command("dial", uri(to)).value("ok").toBool());
            // Waiting for the app to ring makes the call reach 201 before Chloé gives up, which is
            // what makes it "missed".
            if (script == "caller gives up") {
                QVERIFY(!m_app->waitEvent("CALL_INCOMING").isEmpty());
                m_colleague->command("hangup");
            } else if (script == "answered elsewhere") {
                QVERIFY(!m_colleague->waitEvent("CALL_ESTABLISHED").isEmpty());
                m_colleague->command("hangup");
            } else if (script == "caller stays") {
                // Chloé never hangs up: the CALL_CLOSED comes from the far side, once the
                // one-second message set in initTestCase is over.
                QVERIFY(!m_colleague->waitEvent("CALL_ESTABLISHED").isEmpty());
                QVERIFY(!m_colleague->waitEvent("CALL_CLOSED").isEmpty());
            } else if (script == "caller is refused") {
                const QString reason =
                    m_colleague->waitEvent("CALL_CLOSED").value("param").toString();
                QVERIFY2(reason.contains(status), qPrintable(reason));
            }
        }
        // Polls until exactly one entry is logged, failing after kTimeout.
        QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 1, kTimeout);

        // The entry is the first argument of the first emission.
        const QJsonObject entry = logged.at(0).at(0).toJsonObject();
        // The compact JSON of the entry serves as the failure message for the answerAt check.
        const QByteArray shown = QJsonDocument(entry).toJson(QJsonDocument::Compact);
        QFETCH(QString, result);
        QFETCH(QString, direction);
        QFETCH(QString, role);
        QFETCH(bool, answered);
        QFETCH(bool, answeredByMe);
        QFETCH(QString, answeredBy);
        QFETCH(bool, voicemail);
        QCOMPARE(entry.value("result").toString(), result);
        QCOMPARE(entry.value("direction").toString(), direction);
        // Outbound rows are the app's calls (201); inbound rows all come from Chloé (203).
        QCOMPARE(entry.value("from").toString(), direction == "outbound" ? "201" : "203");
        QCOMPARE(entry.value("to").toString(), to);
        QCOMPARE(entry.value("mine").toObject().value("role").toString(), role);
        QCOMPARE(entry.value("mine").toObject().value("answeredByMe").toBool(), answeredByMe);
        // answerAt must be present exactly when the row says the call was answered, whoever
        // answered it.
        QVERIFY2(entry.contains("answerAt") == answered, shown.constData());
        QCOMPARE(entry.value("answeredBy").toString(), answeredBy);
        QCOMPARE(entry.value("voicemail").toBool(), voicemail);
        // u-anna is the user 201, so every row, in either direction, lists her.
        QVERIFY(entry.value("users").toArray().contains(QJsonValue("u-anna")));
        // A missing or malformed timestamp parses to an invalid QDateTime, which fails the check
        // below.
        const QDateTime start =
            QDateTime::fromString(entry.value("startAt").toString(), Qt::ISODateWithMs);
        const QDateTime end =
            QDateTime::fromString(entry.value("endAt").toString(), Qt::ISODateWithMs);
        QVERIFY(start.isValid() && end.isValid() && start <= end);
        if (answered) {
            const QDateTime answer =
                QDateTime::fromString(entry.value("answerAt").toString(), Qt::ISODateWithMs);
            QVERIFY(start <= answer && answer <= end);
        }
        if (direction == "inbound")
            QCOMPARE(entry.value("fromName").toString(), "Chloé Dubois");

        // The user's call log answers it first, newest first, as the app reads it.
        const QJsonObject page = get("api/calls?mine=1&limit=50");
        const QJsonArray rows = page.value("calls").toArray();
        QVERIFY(!rows.isEmpty());
        // get returns an empty object on any status but 200, which leaves rows empty and fails the
        // check above.
        QCOMPARE(rows.first().toObject().value("callUuid"), entry.value("callUuid"));
        // The signal's entry carries users, but the rows the API returns do not.
        QVERIFY(!rows.first().toObject().contains("users"));
        // And nothing of it is left on the live feed.
        QVERIFY(m_pbx->live().calls().isEmpty());
    }

    // The far ends reach nothing but this computer: every UDP socket of theirs, the media of a
    // call between them among them, is bound to loopback.
    void farEndsBindLoopbackOnly()
    {
        // Chloé's call to 1002 is kept up while the addresses are read, so media sockets exist.
        // The app stays idle and is checked all the same.
        QSignalSpy logged(&m_pbx->switchboard(), &devpbx::Switchboard::callLogged);
        QVERIFY(m_colleague->command("dial", uri("1002")).value("ok").toBool());
        QVERIFY(!m_colleague->waitEvent("CALL_ESTABLISHED").isEmpty());
        for (FarEnd* end : {m_app.get(), m_colleague.get(), m_far.get()}) {
            const QList<QHostAddress> addresses = end->udpAddresses();
            QVERIFY(!addresses.isEmpty());
            for (const QHostAddress& address : addresses)
                QVERIFY2(address.isLoopback(), qPrintable(address.toString()));
        }
        m_colleague->command("hangup");
        QVERIFY(!m_colleague->waitEvent("CALL_CLOSED").isEmpty());
        // The edge reports the hang-up to the switchboard on its own time: the call is logged
        // here, not as if it were the next case's.
        QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 1, kTimeout);
    }

    // A call from the app to Chloé is followed on the live feed through connected, held and
    // connected again, and through recording on and off. Once logged, it leaves the feed, and its
    // id answers 404.
    void myCallIsOnTheLiveFeedWithItsLegsAndStates()
    {
        QSignalSpy logged(&m_pbx->switchboard(), &devpbx::Switchboard::callLogged);
        QVERIFY(m_app->command("dial", uri("203")).value("ok").toBool());
        const QJsonObject established = m_app->waitEvent("CALL_ESTABLISHED");
        QVERIFY(!established.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_pbx->live().calls().size(), 1, kTimeout);
        // With exactly one call on the feed, its only key is this call's id.
        const QString id = m_pbx->live().calls().keys().first();
        // Re-reads the feed on each use, so the QTRY loops below see new states.
        auto call = [&] { return m_pbx->live().calls().value(id).toObject(); };
        QTRY_COMPARE_WITH_TIMEOUT(call().value("state").toString(), "connected", kTimeout);
        QCOMPARE(call().value("direction").toString(), "outbound");
        QCOMPARE(call().value("to").toObject().value("userId").toString(), "u-chloe");
        // A default of true makes a missing field fail: recording must be present and false.
        QCOMPARE(call().value("recording").toBool(true), false);
        QVERIFY(call().contains("answeredAt"));
        // The app finds its call by the SIP Call-ID of its own leg.
        const QString sipCallId =
            call().value("myLegs").toArray().first().toObject().value("sipCallId").toString();
        // Maps the SIP Call-ID of the app's leg back to the live call id; the same Call-ID is the
        // id of the app's CALL_ESTABLISHED event.
        QCOMPARE(m_pbx->switchboard().callIdOf(sipCallId), std::optional(id));
        QCOMPARE(sipCallId, established.value("id").toString());

        // Both legs, with the quality figures the call statistics show.
        const QJsonArray legs = m_pbx->live().legs(id);
        // One leg is the app's and one is Chloé's.
        QCOMPARE(legs.size(), 2);
        for (const QJsonValue& leg : legs) {
            const QJsonObject quality = leg.toObject().value("quality").toObject();
            QCOMPARE(quality.value("level").toString(), "good");
            for (const char* figure : {"mos", "jitterMs", "lossPct", "rttMs"})
                QVERIFY2(quality.value(figure).isDouble(), figure);
        }

        m_app->command("hold");
        QTRY_COMPARE_WITH_TIMEOUT(call().value("state").toString(), "held", kTimeout);
        m_app->command("resume");
        QTRY_COMPARE_WITH_TIMEOUT(call().value("state").toString(), "connected", kTimeout);

        // Recording, as the app asks for it.
        QCOMPARE(send("POST", "api/calls/" + id + "/recording", R"({"recording":true})"), 204);
        QCOMPARE(call().value("recording").toBool(), true);
        QCOMPARE(send("POST", "api/calls/" + id + "/recording", R"({"recording":false})"), 204);
        QCOMPARE(call().value("recording").toBool(true), false);

        m_app->command("hangup");
        QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 1, kTimeout);
        QVERIFY(m_pbx->live().calls().isEmpty());
        // Once the call is logged and gone from the feed, its id is unknown to the API.
        QCOMPARE(send("POST", "api/calls/" + id + "/recording", R"({"recording":true})"), 404);
    }

    // The app holds two calls, to 203 and then to 1002, merges them into one conference, acts on
    // the conference's roster and then ends the conference.
    void aMergedConferenceActsOnItsCalls()
    {
        QSignalSpy logged(&m_pbx->switchboard(), &devpbx::Switchboard::callLogged);
        QVERIFY(m_app->command("dial", uri("203")).value("ok").toBool());
        QVERIFY(!m_app->waitEvent("CALL_ESTABLISHED").isEmpty());
        QVERIFY(m_app->command("dial", uri("1002")).value("ok").toBool());
        QVERIFY(!m_app->waitEvent("CALL_ESTABLISHED").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_pbx->live().calls().size(), 2, kTimeout);
        QString toChloe;
        QString toOutside;
        // The call whose target number is 203 is Chloé's; the other one is the call to 1002.
        for (const QJsonValue& value : m_pbx->live().calls()) {
            const QJsonObject call = value.toObject();
            (call.value("to").toObject().value("number") == "203" ? toChloe : toOutside) =
                call.value("id").toString();
        }

        QCOMPARE(send("POST", "api/calls/" + toChloe + "/merge",
                      QStringLiteral(R"({"with":"%1"})").arg(toOutside).toUtf8()),
                 200);
        QCOMPARE(m_pbx->live().conferences().size(), 1);
        const QJsonObject conference = m_pbx->live().conferences().begin()->toObject();
        const QString conferenceId = conference.value("id").toString();
        const QJsonArray roster = conference.value("participants").toArray();
        // The roster holds the app, Chloé and the outside number.
        QCOMPARE(roster.size(), 3);
        QString outsideParticipant;
        for (const QJsonValue& p : roster)
            if (p.toObject().value("party").toObject().value("number") == "1002")
                outsideParticipant = p.toObject().value("id").toString();
        // Re-reads the live conference each time it is called, so counts taken after API calls are
        // current.
        auto rosterSize = [&] {
            return m_pbx->live()
                .conferences()
                .value(conferenceId)
                .toObject()
                .value("participants")
                .toArray()
                .size();
        };

        // The conference keeps the user's leg of the call merged into (to Chloé); the other leg
        // ends with a BYE, its far end staying in the roster.
        QVERIFY2(!m_far->waitEvent("CALL_CLOSED").isEmpty(), reports().constData());
        // The app's CALL_CLOSED here is for its leg to 1002, the leg that the merge ended.
        QVERIFY2(!m_app->waitEvent("CALL_CLOSED").isEmpty(), reports().constData());
        QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 1, kTimeout);
        // The first entry logged is the call to 1002; Chloé's call is still live.
        QCOMPARE(logged.at(0).at(0).toJsonObject().value("to").toString(), "1002");
        QCOMPARE(m_pbx->live().calls().keys(), QStringList{toChloe});
        QCOMPARE(m_pbx->live().calls().value(toChloe).toObject().value("conferenceId").toString(),
                 conferenceId);
        // The outside party is still in the roster although its leg has ended.
        QCOMPARE(rosterSize(), 3);

        // Muting and locking change the roster; removing the participant whose leg is gone
        // changes the roster alone.
        QCOMPARE(send("POST",
                      "api/conferences/" + conferenceId + "/participants/" + outsideParticipant +
                          "/mute",
                      R"({"muted":true})"),
                 204);
        // The lock shows on the live conference as soon as the 204 arrives.
        QCOMPARE(send("PATCH", "api/conferences/" + conferenceId, R"({"locked":true})"), 204);
        QVERIFY(
            m_pbx->live().conferences().value(conferenceId).toObject().value("locked").toBool());
        // Removing the outside party takes the roster from 3 to 2. Chloé's call stays live and
        // nothing new is logged.
        QCOMPARE(send("DELETE",
                      "api/conferences/" + conferenceId + "/participants/" + outsideParticipant),
                 204);
        QCOMPARE(rosterSize(), 2);
        QVERIFY(m_pbx->live().calls().contains(toChloe));
        QCOMPARE(logged.size(), 1);

        // Ended for everyone: every call of it is hung up.
        QCOMPARE(send("DELETE", "api/conferences/" + conferenceId), 204);
        // Ending the conference closes Chloé's side, and her call becomes the second entry logged.
        QVERIFY2(!m_colleague->waitEvent("CALL_CLOSED").isEmpty(), reports().constData());
        QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 2, kTimeout);
        QVERIFY(m_pbx->live().calls().isEmpty());
        QVERIFY(m_pbx->live().conferences().isEmpty());
        // The app also sees its remaining leg close.
        QCOMPARE(m_app->waitEvent("CALL_CLOSED").isEmpty(), false);
    }

    // Presence starts from the fixture's users and their registrations, then follows one call from
    // Chloé to the app through ringing and busy and back to idle.
    void presenceFollowsRegistrationsAndCalls()
    {
        auto presence = [this](const char* userId) {
            return m_pbx->live().presence().value(userId).toObject().value("state").toString();
        };
        QCOMPARE(presence("u-anna"), "idle");      // 201, registered
        QCOMPARE(presence("u-chloe"), "idle");     // 203, registered
        QCOMPARE(presence("u-ben"), "dnd");        // 202, do-not-disturb
        QCOMPARE(presence("u-jurgen"), "offline"); // 204, no device

        QSignalSpy logged(&m_pbx->switchboard(), &devpbx::Switchboard::callLogged);
        QVERIFY(m_colleague->command("dial", uri("201")).value("ok").toBool());
        QVERIFY(!m_app->waitEvent("CALL_INCOMING").isEmpty());
        // While 201 rings, the caller 203 already shows as busy.
        QTRY_COMPARE_WITH_TIMEOUT(presence("u-anna"), "ringing", kTimeout);
        QCOMPARE(presence("u-chloe"), "busy");
        m_app->command("accept");
        QTRY_COMPARE_WITH_TIMEOUT(presence("u-anna"), "busy", kTimeout);
        m_app->command("hangup");
        QTRY_COMPARE_WITH_TIMEOUT(logged.size(), 1, kTimeout);
        // Both users are idle again by the time the call is logged.
        QCOMPARE(presence("u-anna"), "idle");
        QCOMPARE(presence("u-chloe"), "idle");
    }

private:
    // What the edge reported, for failure messages.
    QByteArray reports() const
    {
        QByteArray lines;
        for (const QByteArray& line : m_edge->log().split('\n'))
            if (line.contains("KQEV|") || line.contains("ERROR") || line.contains("WARN") ||
                line.contains("dlg") || line.contains("KQ BYE"))
                lines += line + '\n';
        return lines;
    }

    // Rewrites the record of the user returned by meId with the given edit, then tells the
    // switchboard that the company changed.
    void editMe(const std::function<void(QJsonObject&)>& edit)
    {
        m_pbx->company().update("users", m_pbx->company().meId(), edit);
        m_pbx->switchboard().companyChanged();
    }

    // Sends an authorized request with a new bearer token each time. The JSON type is set only
    // when there is a body. The reply is deleted on return. Returns the HTTP status, or 0 on
    // timeout, and keeps the body in m_lastBody.
    int send(const QByteArray& method, const QString& route, const QByteArray& body = {})
    {
        QNetworkRequest request(m_pbx->url(route));
        request.setRawHeader("Authorization",
                             "Bearer " + m_pbx->oauth().grantAccessToken().toUtf8());
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(m_net.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(kTimeout))
            return 0;
        m_lastBody = reply->readAll();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    // Returns the parsed body of a 200 reply, or an empty object for any other status.
    QJsonObject get(const QString& route)
    {
        if (send("GET", route) != 200)
            return {};
        return QJsonDocument::fromJson(m_lastBody).object();
    }

    std::unique_ptr<devpbx::DevPbx> m_pbx;
    std::unique_ptr<SipEdge> m_edge;
    std::unique_ptr<FarEnd> m_app;
    std::unique_ptr<FarEnd> m_colleague;
    std::unique_ptr<FarEnd> m_far;
    // A single manager carries every API request, with no proxy, as set in initTestCase.
    QNetworkAccessManager m_net;
    // The body of the last finished reply, read by get.
    QByteArray m_lastBody;
};

// Runs the cases with a non-GUI application object, since the test needs no windows.
QTEST_GUILESS_MAIN(SwitchboardSipTest)
#include "SwitchboardSipTest.moc"
