// The switchboard without a real edge: the routing entries it derives from the company, and
// what it makes of reports that the SIP tests cannot easily provoke.
#include "devpbx/DevPbx.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace kq;

using Routes = QHash<QString, QString>;

// Each test drives a fresh DevPbx's switchboard the way its edge would: reports go in as string
// lists of an event name, the SIP call id, then fields of that event. The test then checks what
// the switchboard derived: routes, live calls, presence, conferences and the callLogged signal.
class SwitchboardTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test row, so no row sees another's routes, calls or recordings.
    void init()
    {
        m_pbx = std::make_unique<devpbx::DevPbx>();
        m_sent.clear();
        m_ended.clear();
        // The first callback collects each routing entry the switchboard sends to the edge as a
        // key/value pair. The second collects the SIP call id of each dialog it ends; its two
        // other strings are not checked here.
        m_pbx->switchboard().attach({[this](const QString& key, const QString& value) {
                                         m_sent.append({key, value});
                                     },
                                     [this](const QString& callId, const QString&, const QString&) {
                                         m_ended.append(callId);
                                     }});
    }

    void routesFollowTheUsersRules_data()
    {
        QTest::addColumn<QJsonObject>("change"); // keys set on the signed-in user (201)
        QTest::addColumn<Routes>("routes");      // its entries

        // The entries the fixture gives 201 before any change. Rows that insert "forwarding"
        // replace the fixture's whole forwarding object, so busy, noanswer and offline entries
        // disappear there, while known::201 is in every row.
        const Routes fixture{{"known::201", "1"},
                             {"busy::201", "voicemail"},
                             {"noanswer::201", "202"},
                             {"noanswerS::201", "20"},
                             {"offline::201", "+4917012345678"}};
        QTest::newRow("as the fixture has them") << QJsonObject() << fixture;
        Routes dnd = fixture;
        dnd.insert("dnd::201", "1");
        QTest::newRow("do-not-disturb") << QJsonObject{{"dnd", true}} << dnd;
        // The user target u-chloe is expected to come out as extension 203.
        QTest::newRow("always to a colleague, nothing else")
            << QJsonObject{{"forwarding", QJsonObject{{"always", QJsonObject{{"type", "user"},
                                                                             {"id", "u-chloe"}}}}}}
            << Routes{{"known::201", "1"}, {"always::201", "203"}};
        // afterS 5 becomes noanswerS::201 = "5", and the group g-sales is expected to come out as
        // 600.
        QTest::newRow("no answer to a group after 5 s")
            << QJsonObject{{"forwarding",
                            QJsonObject{{"noAnswer",
                                         QJsonObject{{"afterS", 5},
                                                     {"target", QJsonObject{{"type", "group"},
                                                                            {"id", "g-sales"}}}}}}}}
            << Routes{{"known::201", "1"}, {"noanswer::201", "600"}, {"noanswerS::201", "5"}};
        QTest::newRow("no rules") << QJsonObject{{"forwarding", QJsonObject()}}
                                  << Routes{{"known::201", "1"}};
    }

    void routesFollowTheUsersRules()
    {
        QFETCH(QJsonObject, change);
        QFETCH(Routes, routes);
        // Emptied again so m_sent holds only what this row's change sends to the edge.
        m_sent.clear();
        // Each top-level key of change replaces the user's value under that key rather than
        // merging into it.
        m_pbx->company().update("users", "u-anna", [&](QJsonObject& user) {
            for (auto it = change.begin(); it != change.end(); ++it)
                user.insert(it.key(), it.value());
        });
        // Tells the switchboard the company changed, so routes() below reflects the update.
        m_pbx->switchboard().companyChanged();

        const Routes all = m_pbx->switchboard().routes();
        Routes mine;
        // Only 201's entries are compared, since other users' entries come from the fixture
        // unchanged.
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (it.key().endsWith("::201"))
                mine.insert(it.key(), it.value());
        QCOMPARE(mine, routes);
        // Others keep theirs: Ben (202) is in do-not-disturb in the fixture.
        QCOMPARE(all.value("dnd::202"), "1");
        // The edge is told what changed only, removals as empty values.
        for (const auto& [key, value] : std::as_const(m_sent)) {
            // A key absent from the expected routes must arrive with an empty value, which
            // routes.value(key) returns for a missing key. For example, in the "always" row
            // busy::201 is sent as "".
            QVERIFY2(key.endsWith("::201"), qPrintable(key));
            QCOMPARE(value, routes.value(key));
        }
    }

    void reportsMakeCallLogEntries_data()
    {
        // Each row is a sequence of reports for the call c1, an invite from 201 to 203; the
        // expected result is the logged entry's "result" field.
        QTest::addColumn<QList<QStringList>>("reports");
        QTest::addColumn<QString>("result");

        const QStringList invite{"invite", "c1", "201", "203", "ft", "<null>"};
        const QStringList answer{"reply", "c1", "200", "tt"};
        // A REFER from 201 before the BYE turns an answered call into "transferred".
        QTest::newRow("transferred by the app")
            << QList<QStringList>{invite,
                                  answer,
                                  {"refer", "c1", "201", "<sip:1002@x>"},
                                  {"bye", "c1", "201"}}
            << "transferred";
        // Final responses to a ringing invite: 603 logs as declined.
        QTest::newRow("declined with 603")
            << QList<QStringList>{invite, {"final", "c1", "603"}} << "declined";
        // 480 logs as missed.
        QTest::newRow("timed out")
            << QList<QStringList>{invite, {"final", "c1", "480"}} << "missed";
        // Hold and resume leave the result "answered", even though the far end 203 sends the BYE.
        QTest::newRow("held and resumed, then hung up")
            << QList<QStringList>{invite,
                                  answer,
                                  {"hold", "c1", "201"},
                                  {"resume", "c1", "201"},
                                  {"bye", "c1", "203"}}
            << "answered";
    }

    void reportsMakeCallLogEntries()
    {
        QFETCH(QList<QStringList>, reports);
        QFETCH(QString, result);
        // Exactly one callLogged emission per call is expected, however many reports made it up.
        QSignalSpy logged(&m_pbx->switchboard(), &devpbx::Switchboard::callLogged);
        for (const QStringList& report : reports)
            m_pbx->switchboard().report(report);
        QCOMPARE(logged.size(), 1);
        // The first signal argument is the log entry as a JSON object.
        QCOMPARE(logged.at(0).at(0).toJsonObject().value("result").toString(), result);
        // Logging the call also removes it from the live calls.
        QVERIFY(m_pbx->live().calls().isEmpty());
        // Reports of a call that has ended change nothing.
        m_pbx->switchboard().report({"bye", "c1", "201"});
        QCOMPARE(logged.size(), 1);
    }

    void registrationsDecideOffline()
    {
        // Reads the "state" of u-anna, the user behind 201, from the live presence map.
        auto presence = [this] {
            return m_pbx->live().presence().value("u-anna").toObject().value("state").toString();
        };
        QCOMPARE(presence(), "offline");
        // A register report for 201 with "1" and "3600" makes the user idle; one with "0" and "0"
        // makes the user offline again.
        m_pbx->switchboard().report({"register", "201", "1", "3600"});
        QCOMPARE(presence(), "idle");
        m_pbx->switchboard().report({"register", "201", "0", "0"});
        QCOMPARE(presence(), "offline");
    }

    void hangingUpEndsTheDialogAndLogsTheCall()
    {
        QSignalSpy logged(&m_pbx->switchboard(), &devpbx::Switchboard::callLogged);
        // An invite carrying a display name; the call starts ringing.
        m_pbx->switchboard().report({"invite", "c9", "201", "203", "ft", "\"Anna\""});
        // callIdOf maps the SIP call id to the switchboard's own call id, and is empty once the
        // call has ended.
        const QString id = *m_pbx->switchboard().callIdOf("c9");
        // Not before it is answered: a ringing call has no dialog to end.
        QVERIFY(!m_pbx->switchboard().hangUp(id));
        m_pbx->switchboard().report({"reply", "c9", "200", "tt"});
        // The edge can end a dialog only once it is confirmed: then it is.
        QVERIFY(m_pbx->switchboard().hangUp(id));
        // hangUp only starts ending the dialog: nothing is reported ended yet.
        QCOMPARE(m_ended, QStringList());
        // Only with the ACK for c9 is the dialog ended, the call logged once, and c9 forgotten.
        m_pbx->switchboard().report({"ack", "c9"});
        QCOMPARE(m_ended, QStringList{"c9"});
        QCOMPARE(logged.size(), 1);
        QVERIFY(!m_pbx->switchboard().callIdOf("c9"));
    }

    // Two calls of the user merged into one conference (as the merge request leaves them);
    // then one of them ends: by its far end's BYE, the far end leaves the conference; as the
    // leg the conference no longer needs, the far end stays. The conference ends with its
    // last call.
    void aMergedCallThatEnds_data()
    {
        QTest::addColumn<bool>("mergedAway");
        QTest::newRow("far end hangs up") << false;
        QTest::newRow("leg merged away") << true;
    }
    void aMergedCallThatEnds()
    {
        QFETCH(bool, mergedAway);
        // Two calls of 201, "a" to 203 and "b" to 1002, both answered below.
        for (const char* sip : {"a", "b"})
            m_pbx->switchboard().report(
                {"invite", sip, "201", sip == QString("a") ? "203" : "1002", "ft", "<null>"});
        for (const char* sip : {"a", "b"})
            m_pbx->switchboard().report({"reply", sip, "200", "tt"});
        QJsonArray roster;
        // The conference roster holds the user and both far ends, one participant per number.
        for (const char* number : {"201", "203", "1002"})
            roster.append(QJsonObject{{"id", QString("p-") + number},
                                      {"party", QJsonObject{{"number", number}}},
                                      {"muted", false},
                                      {"talking", false}});
        m_pbx->live().setConference({{"id", "conf"}, {"locked", false}, {"participants", roster}});
        // Marks every live call as part of "conf", as a merge would leave them.
        for (const QJsonValue& value : m_pbx->live().calls()) {
            QJsonObject call = value.toObject();
            call.insert("conferenceId", "conf");
            m_pbx->live().upsertCall(call);
        }
        auto numbers = [this] {
            QStringList out;
            for (const QJsonValue& p :
                 m_pbx->live().conferences().value("conf")["participants"].toArray())
                out << p["party"]["number"].toString();
            return out;
        };

        if (mergedAway) {
            // The leg is acknowledged first, since the edge can end only a confirmed dialog; the
            // switchboard then ends "b", but 1002 stays in the roster.
            m_pbx->switchboard().report({"ack", "b"});
            QVERIFY(m_pbx->switchboard().endMergedLeg(*m_pbx->switchboard().callIdOf("b")));
            QCOMPARE(m_ended, QStringList{"b"});
            QCOMPARE(numbers(), QStringList({"201", "203", "1002"}));
        } else {
            // A BYE from 1002 removes 1002 from the roster and ends call "b".
            m_pbx->switchboard().report({"bye", "b", "1002"});
            QCOMPARE(numbers(), QStringList({"201", "203"}));
        }
        QVERIFY(!m_pbx->switchboard().callIdOf("b"));
        // When the last call of the conference ends, "conf" is removed from the live conferences.
        m_pbx->switchboard().report({"bye", "a", "203"});
        QVERIFY(!m_pbx->live().conferences().contains("conf"));
    }

private:
    // Recreated by init for every row.
    std::unique_ptr<devpbx::DevPbx> m_pbx;
    // Routing entries sent to the edge, in order.
    QList<std::pair<QString, QString>> m_sent;
    // SIP call ids of dialogs the switchboard ended.
    QStringList m_ended;
};

QTEST_GUILESS_MAIN(SwitchboardTest)
#include "SwitchboardTest.moc"
