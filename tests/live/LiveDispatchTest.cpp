/*
 * Drives Live's frame dispatch without a socket. Each test builds JSON envelopes with the helpers
 * in the anonymous namespace and passes the bytes to Live::handle with no connection. It then
 * checks the published state, the subscribed topics, the signals counted by QSignalSpy and the
 * captured log lines. init builds a fresh Live and LogCapture for every test, so no state carries
 * over between rows. Data-driven tests pair a _data function of rows with a body that replays one
 * fixed starting state and then feeds the row's frame.
 */
#include "LiveTestSupport.h"
#include "live/Live.h"

#include "data/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace kq;
using namespace kq::test;
using Counts = QMap<QString, qint64>;

namespace {

// A party object carrying only a number; call, leg and participant use it for their parties.
QJsonObject party(const QString& number)
{
    return {{"number", number}};
}

// A call of "calls:mine"; `sipIds` absent leaves out "myLegs".
QJsonObject call(const QString& id, std::optional<QStringList> sipIds = QStringList{},
                 const QString& conferenceId = {}, const QString& state = "answered")
{
    // Base call: inbound from 100 to 200, with state answered unless the caller passes another.
    QJsonObject out{{"id", id},
                    {"direction", "inbound"},
                    {"from", party("100")},
                    {"to", party("200")},
                    {"state", state}};
    // An engaged optional writes myLegs even when its list is empty, so QStringList{} yields an
    // empty array while std::nullopt omits the key; the follow tests need both cases.
    if (sipIds) {
        QJsonArray legs;
        for (const QString& sip : *sipIds)
            legs.append(QJsonObject{{"sipCallId", sip}});
        out.insert("myLegs", legs);
    }
    // An empty conference id leaves the key out, which is how a call outside any conference is
    // written.
    if (!conferenceId.isEmpty())
        out.insert("conferenceId", conferenceId);
    return out;
}

// A non-empty level adds a quality object with that level and a fixed mos; an empty level leaves
// quality absent, which callFrames prints as "-".
QJsonObject leg(const QString& id, const QString& level = {})
{
    QJsonObject out{{"id", id}, {"party", party("100")}};
    if (!level.isEmpty())
        out.insert("quality", QJsonObject{{"level", level}, {"mos", 4.1}});
    return out;
}

// Each participant's party number is its own id, and it starts not talking.
QJsonObject participant(const QString& id, bool muted = false)
{
    return {{"id", id}, {"party", party(id)}, {"muted", muted}, {"talking", false}};
}

// The roster keeps the given order and duplicates, which the leave, mute and bound tests rely on.
QJsonObject conference(const QString& id, const QStringList& participants)
{
    QJsonArray roster;
    for (const QString& p : participants)
        roster.append(participant(p));
    return {{"id", id}, {"locked", false}, {"participants", roster}};
}

// An undefined data value omits the data key, which gives a snapshot without data; a null value is
// written as a JSON null.
QByteArray frame(const QString& type, const QString& topic, const QJsonValue& data)
{
    QJsonObject out{{"type", type}, {"topic", topic}};
    if (!data.isUndefined())
        out.insert("data", data);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

QByteArray callsSnapshot(const QList<QJsonObject>& calls)
{
    QJsonArray array;
    for (const QJsonObject& c : calls)
        array.append(c);
    return frame("snapshot", "calls:mine", QJsonObject{{"calls", array}});
}

// Ids in roster order, so comparisons check order and duplicates as well as membership.
QStringList ids(const QList<live::Participant>& roster)
{
    QStringList out;
    for (const auto& p : roster)
        out.append(p.id);
    return out;
}

// QSet has no stable order; sorting makes the topic comparisons deterministic.
QStringList sorted(const QSet<QString>& set)
{
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

// Connection provider that throws when awaited; no test here connects, since frames go straight to
// handle. The co_return only makes the function a coroutine.
QCoro::Task<Live::Connection> unused(std::chrono::seconds)
{
    throw std::runtime_error("not connected in this test");
    co_return {};
}

} // namespace

class LiveDispatchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LogCapture> logs;
    // Recreated for each test in init and released in cleanup before the log capture.
    std::unique_ptr<Live> live;

    // Hands raw bytes to Live::handle with a null connection; exceptions from handle propagate to
    // the test.
    void feed(const QByteArray& bytes) { live->handle(bytes, nullptr); }
    // Follows SIP call "sip-a" on call "c1", optionally in conference "f1".
    void followCall(const QString& conferenceId = {})
    {
        // The follow is set before any calls are known, so the match is made when the calls:mine
        // snapshot arrives.
        live->follow(QString("sip-a"));
        feed(callsSnapshot({call("c1", QStringList{"sip-a"}, conferenceId)}));
        QCOMPARE(live->currentCall()->id, "c1");
    }
    // Leaves the fixture following c1 in conference f1, with the conference held with the given
    // roster.
    void holdConference(const QStringList& roster)
    {
        followCall("f1");
        feed(frame("snapshot", "conference:f1", conference("f1", roster)));
        QVERIFY(live->conference());
    }

private slots:
    void init()
    {
        // Created before Live and released after it in cleanup, so the capture exists for Live's
        // whole lifetime.
        logs = std::make_unique<LogCapture>();
        live = std::make_unique<Live>(&unused);
    }
    void cleanup()
    {
        live.reset();
        logs.reset();
    }

    // A fresh Live subscribes to calls:mine and presence only. stop on a Live that never connected
    // must not emit connectedChanged, and every piece of published state starts empty.
    void aNewFeedHoldsTheInitialTopicsAndNothingElse()
    {
        QSignalSpy connected(live.get(), &Live::connectedChanged);
        QCOMPARE(sorted(live->topics()), (QStringList{"calls:mine", "presence"}));
        live->stop();
        QCOMPARE(connected.size(), 0);
        QVERIFY(live->myCalls().isEmpty() && live->boards().isEmpty() &&
                live->presence().isEmpty() && !live->currentCall() && !live->conference());
    }

    // The first matching entry wins, even where c1 lists sip-a second. An entry whose own id
    // equals the SIP call id does not match without myLegs. Matching is case sensitive, and an
    // empty myLegs matches nothing. An empty expected id means no call is followed.
    void followingPicksTheFirstEntryWithTheSipCallIdOnItsOwnLegs_data()
    {
        QTest::addColumn<QList<QJsonObject>>("calls");
        QTest::addColumn<QString>("followed");
        QTest::newRow("first of two with the same SIP call id")
            << QList<QJsonObject>{call("c1", QStringList{"x", "sip-a"}),
                                  call("c2", QStringList{"sip-a"})}
            << "c1";
        QTest::newRow("no myLegs never matches, even with that id")
            << QList<QJsonObject>{call("sip-a", std::nullopt), call("c2", QStringList{"sip-a"})}
            << "c2";
        QTest::newRow("case matters")
            << QList<QJsonObject>{call("c1", QStringList{"SIP-A"})} << QString();
        QTest::newRow("empty myLegs") << QList<QJsonObject>{call("c1", QStringList{})} << QString();
    }
    void followingPicksTheFirstEntryWithTheSipCallIdOnItsOwnLegs()
    {
        QFETCH(QList<QJsonObject>, calls);
        QFETCH(QString, followed);
        live->follow(QString("sip-a"));
        QVERIFY(!live->currentCall());
        feed(callsSnapshot(calls));
        // Without a match only the initial topics remain; with one, a call:<id> topic is added for
        // the followed call.
        if (followed.isEmpty()) {
            QVERIFY(!live->currentCall());
            QCOMPARE(sorted(live->topics()), (QStringList{"calls:mine", "presence"}));
        } else {
            QCOMPARE(live->currentCall()->id, followed);
            QVERIFY(live->topics().contains("call:" + followed));
        }
        // The follow is logged whatever the outcome of matching.
        QVERIFY(logs->messages().contains("follow SIP call sip-a"));
    }

    // A calls:mine upsert that adds a conference id to the followed call republishes the call
    // once. It keeps its legs and the call topic, and it adds the conference topic.
    void aCallJoiningAConferenceKeepsItsLegs()
    {
        followCall();
        // Prime the call topic with one leg, so that keeping the legs is observable.
        feed(frame("snapshot", "call:c1",
                   QJsonObject{{"call", call("c1")}, {"legs", QJsonArray{leg("l1", "good")}}}));
        QCOMPARE(live->currentLegs().size(), 1);
        QSignalSpy legs(live.get(), &Live::currentLegsChanged);
        QSignalSpy current(live.get(), &Live::currentCallChanged);

        feed(
            frame("delta", "calls:mine",
                  QJsonObject{{"op", "upsert"}, {"call", call("c1", QStringList{"sip-a"}, "f1")}}));
        // No currentLegsChanged: the legs survive the call record changing.
        QCOMPARE(legs.size(), 0);
        QCOMPARE(live->currentLegs().size(), 1);
        QCOMPARE(current.size(), 1);
        QVERIFY(live->topics().contains("call:c1"));
        QVERIFY(live->topics().contains("conference:f1"));
        QVERIFY(!live->conference()); // until its snapshot arrives

        // Leaving it drops the conference side only.
        feed(frame("snapshot", "conference:f1", conference("f1", {"p1"})));
        QVERIFY(live->conference());
        // The same call without conferenceId: the held conference and its topic go, but the legs
        // stay.
        feed(frame("delta", "calls:mine",
                   QJsonObject{{"op", "upsert"}, {"call", call("c1", QStringList{"sip-a"})}}));
        QVERIFY(!live->conference());
        QVERIFY(!live->topics().contains("conference:f1"));
        QCOMPARE(live->currentLegs().size(), 1);
    }

    // Switching the follow to another call in the same conference f1 keeps the held conference. It
    // drops c1's topic and legs; c2 has no legs until its own snapshot.
    void anotherCallInTheSameConferenceKeepsTheConference()
    {
        holdConference({"p1"});
        feed(callsSnapshot(
            {call("c1", QStringList{"sip-a"}, "f1"), call("c2", QStringList{"sip-b"}, "f1")}));
        live->follow(QString("sip-b"));
        QCOMPARE(live->currentCall()->id, "c2");
        QVERIFY(live->conference());
        QCOMPARE(sorted(live->topics()),
                 (QStringList{"call:c2", "calls:mine", "conference:f1", "presence"}));
        QVERIFY(live->currentLegs().isEmpty());
    }

    // follow(nullopt) drops the call, the conference, the legs and their topics, and the log names
    // the follow "none".
    void followingNoCallClearsEverything()
    {
        holdConference({"p1"});
        live->follow(std::nullopt);
        QVERIFY(!live->currentCall() && !live->conference() && live->currentLegs().isEmpty());
        QCOMPARE(sorted(live->topics()), (QStringList{"calls:mine", "presence"}));
        QVERIFY(logs->messages().contains("follow SIP call none"));
    }

    // A reset leaves nothing of the previous user: no followed call, no queue or call topic,
    // no published state.
    void resetClearsTopicsFollowAndState()
    {
        // Build up every kind of state first: followed call, held conference, a watched queue and
        // presence.
        holdConference({"p1"});
        live->watchQueues({"q1"});
        feed(frame("snapshot", "presence",
                   QJsonObject{{"users", QJsonObject{{"u1", QJsonObject{{"state", "busy"}}}}}}));
        QVERIFY(!live->presence().isEmpty());
        live->reset();
        QCOMPARE(live->followedSipCallId(), std::nullopt);
        QVERIFY(!live->currentCall() && !live->conference() && live->currentLegs().isEmpty());
        QVERIFY(live->myCalls().isEmpty() && live->presence().isEmpty() &&
                live->boards().isEmpty());
        // The queue topic from watchQueues is gone too; only the initial topics remain.
        QCOMPARE(sorted(live->topics()), (QStringList{"calls:mine", "presence"}));
    }

    // An error frame for call:c1 unsubscribes that topic. The topic returns only when the followed
    // call changes, not when the same call changes state.
    void aRefusedCallTopicStaysOutUntilTheFollowedCallChanges()
    {
        followCall();
        // An error envelope needs only type and topic.
        feed(R"({"type":"error","topic":"call:c1"})");
        QVERIFY(!live->topics().contains("call:c1"));
        // A change of state of the same call does not bring it back...
        feed(frame(
            "delta", "calls:mine",
            QJsonObject{{"op", "upsert"}, {"call", call("c1", QStringList{"sip-a"}, {}, "held")}}));
        QCOMPARE(live->currentCall()->state, "held");
        QVERIFY(!live->topics().contains("call:c1"));
        // ...following no call and then the same call again does.
        live->follow(std::nullopt);
        live->follow(QString("sip-a"));
        QVERIFY(live->topics().contains("call:c1"));
    }

    // Rows start from c1, c2, c1, with the id c1 twice. Upsert replaces only the first c1 in
    // place, and an unknown id is appended. End removes both c1 entries. End of an unknown id
    // changes nothing but still emits myCallsChanged once. An unknown op, or an upsert with no
    // call, emits nothing.
    void callsDeltas_data()
    {
        QTest::addColumn<QJsonObject>("delta");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<int>("notified");
        QTest::newRow("upsert replaces the first in place")
            << QJsonObject{{"op", "upsert"}, {"call", call("c1", {}, {}, "held")}}
            << QStringList{"c1:held", "c2:answered", "c1:answered"} << 1;
        QTest::newRow("upsert appends a new call")
            << QJsonObject{{"op", "upsert"}, {"call", call("c3")}}
            << QStringList{"c1:answered", "c2:answered", "c1:answered", "c3:answered"} << 1;
        QTest::newRow("end removes every call of that id")
            << QJsonObject{{"op", "end"}, {"id", "c1"}} << QStringList{"c2:answered"} << 1;
        QTest::newRow("end of an unknown id still notifies")
            << QJsonObject{{"op", "end"}, {"id", "c9"}}
            << QStringList{"c1:answered", "c2:answered", "c1:answered"} << 1;
        QTest::newRow("another op changes nothing")
            << QJsonObject{{"op", "replace"}, {"id", "c1"}}
            << QStringList{"c1:answered", "c2:answered", "c1:answered"} << 0;
        QTest::newRow("upsert without a call changes nothing")
            << QJsonObject{{"op", "upsert"}}
            << QStringList{"c1:answered", "c2:answered", "c1:answered"} << 0;
    }
    void callsDeltas()
    {
        QFETCH(QJsonObject, delta);
        QFETCH(QStringList, states);
        QFETCH(int, notified);
        feed(callsSnapshot({call("c1"), call("c2"), call("c1")}));
        QSignalSpy spy(live.get(), &Live::myCallsChanged);
        feed(frame("delta", "calls:mine", delta));
        QStringList got;
        // Render id:state pairs, so both the order and each entry's state are checked.
        for (const auto& c : live->myCalls())
            got.append(c.id + ":" + c.state);
        QCOMPARE(got, states);
        QCOMPARE(spy.size(), notified);
    }

    // A snapshot equal to the held one emits no change signal for calls or presence; one that
    // differs only in a call's state emits once.
    void anEqualSnapshotNotifiesNobody()
    {
        feed(callsSnapshot({call("c1")}));
        feed(frame("snapshot", "presence",
                   QJsonObject{{"users", QJsonObject{{"u1", QJsonObject{{"state", "busy"}}}}}}));
        QSignalSpy calls(live.get(), &Live::myCallsChanged);
        QSignalSpy presence(live.get(), &Live::presenceChanged);
        feed(callsSnapshot({call("c1")}));
        feed(frame("snapshot", "presence",
                   QJsonObject{{"users", QJsonObject{{"u1", QJsonObject{{"state", "busy"}}}}}}));
        QCOMPARE(calls.size(), 0);
        QCOMPARE(presence.size(), 0);
        feed(callsSnapshot({call("c1", {}, {}, "held")}));
        QCOMPARE(calls.size(), 1);
    }

    // Every row starts from u1 idle and group g1 ringing 2. A snapshot replaces both maps, so one
    // without groups empties the counts. A delta applies only the pairs it carries: a userId
    // without a state leaves u1 alone, and a ringing of 0 is stored rather than removed. An
    // unknown state value rejects the whole snapshot, and the prior state stays.
    void presence_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("u1");
        QTest::addColumn<Counts>("groups");
        const QJsonObject users{{"u1", QJsonObject{{"state", "dnd"}}}};
        QTest::newRow("snapshot without groups empties the counts")
            << frame("snapshot", "presence", QJsonObject{{"users", users}}) << "dnd" << Counts{};
        QTest::newRow("snapshot with groups")
            << frame("snapshot", "presence",
                     QJsonObject{{"users", users},
                                 {"groups", QJsonObject{{"g2", QJsonObject{{"ringing", 3}}}}}})
            << "dnd" << Counts{{"g2", 3}};
        QTest::newRow("delta with a user but no state")
            << frame("delta", "presence", QJsonObject{{"userId", "u1"}}) << "idle"
            << Counts{{"g1", 2}};
        QTest::newRow("delta storing a count of 0")
            << frame("delta", "presence", QJsonObject{{"groupId", "g1"}, {"ringing", 0}}) << "idle"
            << Counts{{"g1", 0}};
        QTest::newRow("delta with both pairs")
            << frame("delta", "presence",
                     QJsonObject{
                         {"userId", "u1"}, {"state", "offline"}, {"groupId", "g3"}, {"ringing", 1}})
            << "offline" << Counts{{"g1", 2}, {"g3", 1}};
        QTest::newRow("an unknown state fails the whole snapshot")
            << frame("snapshot", "presence",
                     QJsonObject{{"users", QJsonObject{{"u1", QJsonObject{{"state", "away"}}}}}})
            << "idle" << Counts{{"g1", 2}};
    }
    void presence()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, u1);
        QFETCH(Counts, groups);
        // ::frame names the helper, since the local QByteArray fetched as frame shadows it.
        feed(::frame("snapshot", "presence",
                     QJsonObject{{"users", QJsonObject{{"u1", QJsonObject{{"state", "idle"}}}}},
                                 {"groups", QJsonObject{{"g1", QJsonObject{{"ringing", 2}}}}}}));
        feed(frame);
        // presenceText turns the stored state back into the feed's string for the comparison.
        QCOMPARE(live::presenceText(live->presence().value("u1")), u1);
        QCOMPARE(live->groupsRinging(), groups);
    }

    // Every row starts from legs l1 good and l2 fair on the followed call c1. A legId without
    // quality clears that leg's quality, even alongside op end. op leg matches by the leg object's
    // own id, not by legId; it replaces in place or appends. op end without legId empties the
    // list. Frames for call:c2 are dropped because c2 is not followed.
    void callFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("legs");
        QTest::newRow("a leg id without quality clears that leg's quality")
            << frame("delta", "call:c1", QJsonObject{{"op", "end"}, {"legId", "l2"}})
            << QStringList{"l1:good", "l2:-"};
        QTest::newRow("a quality for a leg")
            << frame("delta", "call:c1",
                     QJsonObject{{"legId", "l1"}, {"quality", QJsonObject{{"level", "poor"}}}})
            << QStringList{"l1:poor", "l2:fair"};
        QTest::newRow("an unknown leg id with op leg appends")
            << frame("delta", "call:c1",
                     QJsonObject{{"op", "leg"}, {"legId", "l9"}, {"leg", leg("l3")}})
            << QStringList{"l1:good", "l2:fair", "l3:-"};
        QTest::newRow("op leg replaces in place")
            << frame("delta", "call:c1", QJsonObject{{"op", "leg"}, {"leg", leg("l1", "fair")}})
            << QStringList{"l1:fair", "l2:fair"};
        QTest::newRow("op end empties the legs")
            << frame("delta", "call:c1", QJsonObject{{"op", "end"}}) << QStringList{};
        QTest::newRow("a snapshot of another call is dropped")
            << frame("snapshot", "call:c2",
                     QJsonObject{{"call", call("c2")}, {"legs", QJsonArray{}}})
            << QStringList{"l1:good", "l2:fair"};
        QTest::newRow("a delta of another call is dropped")
            << frame("delta", "call:c2", QJsonObject{{"op", "end"}})
            << QStringList{"l1:good", "l2:fair"};
    }
    void callFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, legs);
        followCall();
        feed(::frame("snapshot", "call:c1",
                     QJsonObject{{"call", call("c1")},
                                 {"legs", QJsonArray{leg("l1", "good"), leg("l2", "fair")}}}));
        feed(frame);
        QStringList got;
        for (const auto& l : live->currentLegs())
            got.append(l.id + ":" +
                       (l.quality ? live::Quality::levelText(l.quality->level) : QString("-")));
        QCOMPARE(got, legs);
    }

    // With no call followed, a well-formed call snapshot is discarded without error. One missing
    // its call key still sets lastDecodeError, prefixed by type and topic.
    void callFramesWhileNoCallIsFollowedAreDroppedButStillReported()
    {
        feed(frame("snapshot", "call:c1",
                   QJsonObject{{"call", call("c1")}, {"legs", QJsonArray{leg("l1")}}}));
        QVERIFY(live->currentLegs().isEmpty());
        QCOMPARE(live->lastDecodeError(), std::nullopt);
        feed(frame("snapshot", "call:c1", QJsonObject{{"legs", QJsonArray{leg("l1")}}}));
        QVERIFY(live->lastDecodeError());
        QVERIFY(live->lastDecodeError()->startsWith("snapshot call:c1: "));
    }

    // The topic's queue id, not the board's own id "other", keys the stored board, and a queue:q2
    // delta stores a board even though only q1 is watched.
    void queueBoards()
    {
        const QJsonObject board{{"id", "other"},
                                {"name", "Sales"},
                                {"waiting", QJsonArray{}},
                                {"agents", QJsonArray{}}};
        live->watchQueues({"q1"});
        QSignalSpy boards(live.get(), &Live::boardsChanged);
        feed(frame("snapshot", "queue:q1", board));
        QCOMPARE(live->boards().keys(), QStringList{"q1"});
        QCOMPARE(live->boards().value("q1").name, "Sales");
        feed(frame("delta", "queue:q2", QJsonObject{{"op", "board"}, {"board", board}}));
        QCOMPARE(live->boards().keys(), (QStringList{"q1", "q2"}));
        feed(frame("delta", "queue:q3", QJsonObject{{"op", "end"}}));
        feed(frame("delta", "queue:q2", QJsonObject{{"op", "rename"}}));
        QCOMPARE(boards.size(), 3);
        // Dropping a queue whose board never came still notifies.
        live->watchQueues({"q1", "q4"});
        live->watchQueues({"q1"});
        QCOMPARE(boards.size(), 4);
        QCOMPARE(live->boards().keys(), (QStringList{"q1", "q2"}));
        // Only boards of queues dropped from the watch list are removed; q2 came from a frame
        // without being watched, so it stays.
        live->watchQueues({});
        QCOMPARE(live->boards().keys(), QStringList{"q2"});
    }

    // A conference:f1 snapshot whose body names f2 is ignored; of two identical f1 snapshots only
    // the first emits conferenceChanged.
    void conferenceSnapshots()
    {
        followCall("f1");
        QSignalSpy spy(live.get(), &Live::conferenceChanged);
        feed(frame("snapshot", "conference:f1", conference("f2", {"p1"})));
        QVERIFY(!live->conference());
        feed(frame("snapshot", "conference:f1", conference("f1", {"p1"})));
        feed(frame("snapshot", "conference:f1", conference("f1", {"p1"})));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(ids(live->conference()->participants), QStringList{"p1"});
    }

    // Every row starts from p1, p2, p3, p2. join of a present id removes it and appends the new
    // entry at the end. leave removes every entry with that id. Deltas that lack a needed field or
    // an op, name an unknown id, or carry an incomplete participant change nothing and emit
    // nothing.
    void conferenceDeltas_data()
    {
        QTest::addColumn<QJsonObject>("delta");
        QTest::addColumn<QStringList>("roster");
        QTest::addColumn<bool>("notified");
        QTest::newRow("join moves an existing participant to the end")
            << QJsonObject{{"op", "join"}, {"participant", participant("p1", true)}}
            << QStringList{"p2", "p3", "p2", "p1"} << true;
        QTest::newRow("join without a participant")
            << QJsonObject{{"op", "join"}} << QStringList{"p1", "p2", "p3", "p2"} << false;
        QTest::newRow("leave removes duplicates")
            << QJsonObject{{"op", "leave"}, {"id", "p2"}} << QStringList{"p1", "p3"} << true;
        QTest::newRow("leave without an id")
            << QJsonObject{{"op", "leave"}} << QStringList{"p1", "p2", "p3", "p2"} << false;
        QTest::newRow("mute of an unknown id")
            << QJsonObject{{"op", "mute"}, {"id", "p9"}, {"muted", true}}
            << QStringList{"p1", "p2", "p3", "p2"} << false;
        QTest::newRow("talking without its value") << QJsonObject{{"op", "talking"}, {"id", "p1"}}
                                                   << QStringList{"p1", "p2", "p3", "p2"} << false;
        QTest::newRow("a malformed delta is silent")
            << QJsonObject{{"op", "join"}, {"participant", QJsonObject{{"id", "p4"}}}}
            << QStringList{"p1", "p2", "p3", "p2"} << false;
        QTest::newRow("an op without an op")
            << QJsonObject{{"id", "p1"}} << QStringList{"p1", "p2", "p3", "p2"} << false;
        QTest::newRow("lock without locked")
            << QJsonObject{{"op", "lock"}} << QStringList{"p1", "p2", "p3", "p2"} << false;
    }
    void conferenceDeltas()
    {
        QFETCH(QJsonObject, delta);
        QFETCH(QStringList, roster);
        QFETCH(bool, notified);
        holdConference({"p1", "p2", "p3", "p2"});
        QSignalSpy spy(live.get(), &Live::conferenceChanged);
        // Applies to the conference held, whatever the topic's id.
        feed(frame("delta", "conference:other", delta));
        QCOMPARE(ids(live->conference()->participants), roster);
        QCOMPARE(spy.size(), notified ? 1 : 0);
        // Malformed conference deltas are dropped quietly: no lastDecodeError and no decode log
        // line.
        QCOMPARE(live->lastDecodeError(), std::nullopt);
        QCOMPARE(logs->messages().filter("decode "), QStringList());
    }

    // The roster holds p1 twice. mute and talking touch only the first entry with the id; lock
    // sets and clears locked; op end drops the conference.
    void conferenceFlagsAndEnd()
    {
        holdConference({"p1", "p2", "p1"});
        feed(frame("delta", "conference:f1",
                   QJsonObject{{"op", "mute"}, {"id", "p1"}, {"muted", true}}));
        feed(frame("delta", "conference:f1",
                   QJsonObject{{"op", "talking"}, {"id", "p2"}, {"talking", true}}));
        feed(frame("delta", "conference:f1", QJsonObject{{"op", "lock"}, {"locked", true}}));
        const auto& roster = live->conference()->participants;
        // Index 2 is the second p1, which stays unmuted.
        QCOMPARE(QList<bool>({roster[0].muted, roster[1].muted, roster[2].muted}),
                 (QList<bool>{true, false, false}));
        QVERIFY(roster[1].talking);
        QVERIFY(live->conference()->locked);
        feed(frame("delta", "conference:f1", QJsonObject{{"op", "lock"}, {"locked", false}}));
        QVERIFY(!live->conference()->locked);
        feed(frame("delta", "conference:f1", QJsonObject{{"op", "end"}}));
        QVERIFY(!live->conference());
        // Ignored until a snapshot sets a conference again, malformed or not.
        feed(frame("delta", "conference:f1",
                   QJsonObject{{"op", "join"}, {"participant", participant("p5")}}));
        // A data value of 7 is not an object, yet with no conference held it is dropped without a
        // report.
        feed(frame("delta", "conference:f1", QJsonValue(7)));
        QVERIFY(!live->conference());
        QCOMPARE(live->lastDecodeError(), std::nullopt);
    }

    // A roster past its bound keeps its first participants; a newcomer to a full roster is left
    // out, while one who joins again still moves to the end.
    void conferenceRosterIsBounded()
    {
        // Builds maxParticipants + 1 ids, one more than the roster keeps.
        QStringList everyone;
        for (qsizetype i = 0; i <= live::Conference::maxParticipants; ++i)
            everyone.append(QStringLiteral("p%1").arg(i));
        holdConference(everyone);
        // The snapshot is cut to its first maxParticipants entries.
        QStringList kept = everyone.first(live::Conference::maxParticipants);
        QCOMPARE(ids(live->conference()->participants), kept);

        QSignalSpy spy(live.get(), &Live::conferenceChanged);
        const auto join = [this](const QString& id) {
            feed(frame("delta", "conference:f1",
                       QJsonObject{{"op", "join"}, {"participant", participant(id)}}));
        };
        // A newcomer to a full roster is dropped without notifying.
        join("new");
        QCOMPARE(spy.size(), 0);
        // p0 is already present, so joining moves it to the end: for example p0, p1, …, pN becomes
        // p1, …, pN, p0.
        join("p0");
        kept.append(kept.takeFirst());
        QCOMPARE(ids(live->conference()->participants), kept);
        // With p1 gone there is room, so "new" is appended. The three notifications are p0 moving,
        // p1 leaving and new joining.
        feed(frame("delta", "conference:f1", QJsonObject{{"op", "leave"}, {"id", "p1"}}));
        join("new");
        kept.removeOne("p1");
        kept.append("new");
        QCOMPARE(ids(live->conference()->participants), kept);
        QCOMPARE(spy.size(), 3);
    }

    void conferenceSkipsAParticipantWithAnOverLongId()
    {
        // Only the participant whose id exceeds JsonReader::maxIdLength is skipped, not the whole
        // snapshot.
        holdConference({"a", QString(JsonReader::maxIdLength + 1, u'x'), "b"});
        QCOMPARE(ids(live->conference()->participants), QStringList({"a", "b"}));
    }

    // Each frame parses as an envelope, but its data fails to decode. lastDecodeError starts with
    // "type topic: " and ends with a separator and the raw frame; in the first row, that frame
    // ends with its keys in the order QJsonDocument wrote them.
    void decodeReports_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("tail");
        QTest::newRow("snapshot without data")
            << frame("snapshot", "presence", QJsonValue(QJsonValue::Undefined))
            << "snapshot presence: "
            << QString::fromUtf8(" \u00B7 {\"topic\":\"presence\",\"type\":\"snapshot\"}");
        // Null data fails too; its tail is the end of the raw frame, which ends with the type key.
        QTest::newRow("null data") << frame("snapshot", "calls:mine", QJsonValue(QJsonValue::Null))
                                   << "snapshot calls:mine: " << QString("\"type\":\"snapshot\"}");
        // The three-byte euro sign starts at byte 300 - 1: only its first byte is kept.
        const QByteArray head = "{\"type\":\"delta\",\"topic\":\"queue:q1\",\"data\":{\"op\":"
                                "\"board\",\"board\":5,\"pad\":\"";
        // The board value 5 is not an object, so the delta fails to decode; the pad string only
        // sets how many bytes come before the euro sign.
        const QByteArray pad(299 - head.size(), 'x');
        QTest::newRow("a character cut at byte 300")
            << head + pad + "\xE2\x82\xAC\"}}"
            << "delta queue:q1: " << QString::fromLatin1(pad) + QChar(0xFFFD);
    }
    void decodeReports()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, prefix);
        QFETCH(QString, tail);
        // A prior calls snapshot shows that the failing frame leaves the held calls untouched.
        feed(callsSnapshot({call("c1")}));
        QSignalSpy calls(live.get(), &Live::myCallsChanged);
        feed(frame);
        QVERIFY2(live->lastDecodeError()->startsWith(prefix), qPrintable(*live->lastDecodeError()));
        QVERIFY2(live->lastDecodeError()->endsWith(tail), qPrintable(*live->lastDecodeError()));
        QCOMPARE(calls.size(), 0);
        // Exactly one decode line is logged, with the same prefix but without the raw frame after
        // the separator.
        const QStringList decodes = logs->messages().filter("decode ");
        QCOMPARE(decodes.size(), 1);
        QVERIFY(decodes.first().startsWith("decode " + prefix));
        QVERIFY(!decodes.first().contains(" \u00B7 "));
    }

    // Bytes that are not a JSON object with a type throw JsonReader::Error out of handle. They are
    // not reported through lastDecodeError or the decode log.
    void framesThatAreNotEnvelopesFailWithoutAReport_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("not JSON") << QByteArray("{nope");
        QTest::newRow("no type") << QByteArray(R"({"topic":"presence"})");
        QTest::newRow("not an object") << QByteArray("[]");
    }
    void framesThatAreNotEnvelopesFailWithoutAReport()
    {
        QFETCH(QByteArray, frame);
        QVERIFY_THROWS_EXCEPTION(JsonReader::Error, feed(frame));
        QCOMPARE(live->lastDecodeError(), std::nullopt);
        QCOMPARE(logs->messages().filter("decode "), QStringList());
    }

    // Envelopes that parse but match no type and topic pair are dropped silently, even when their
    // data would fail to decode. Type matching is case sensitive, and a snapshot needs a topic.
    void framesOutsideTheTableAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("type in another case")
            << frame("Snapshot", "calls:mine", QJsonObject{{"calls", 1}});
        QTest::newRow("snapshot without topic")
            << QByteArray(R"({"type":"snapshot","data":{"calls":1}})");
        QTest::newRow("unknown topic") << frame("snapshot", "weather", QJsonObject{});
        QTest::newRow("unknown type on presence") << frame("patch", "presence", QJsonObject{});
    }
    void framesOutsideTheTableAreIgnored()
    {
        QFETCH(QByteArray, frame);
        feed(frame);
        QCOMPARE(live->lastDecodeError(), std::nullopt);
        QVERIFY(live->myCalls().isEmpty());
    }

    // A ping is answered through the connection; with none, handle throws
    // LiveConnection::SendError.
    void aPingWithoutASocketCannotBeAnswered()
    {
        QVERIFY_THROWS_EXCEPTION(LiveConnection::SendError, feed(R"({"type":"ping"})"));
    }
};

QTEST_GUILESS_MAIN(LiveDispatchTest)
#include "LiveDispatchTest.moc"
