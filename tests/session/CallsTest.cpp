/*
 * Tests that Calls merges two calls, steers the resulting conference and switches recording by
 * sending requests to the development PBX. Calls is built over a SessionRig's scope and live feed
 * and over a PhoneRig's fake phone. Each test first shapes state, either by reporting call states
 * on the rig and upserting server calls into the feed, or by writing Live directly through
 * LiveTestAccess. It waits until Live reflects that state, then calls a Calls method and checks
 * the requests the PBX recorded, Calls' own properties and its failed and runningChanged signals.
 * Results that come back through the feed are awaited with QTRY macros, because Calls changes
 * nothing locally.
 */
#include "session/Calls.h"
#include "data/Directory.h"
#include "fakes/AwaitTask.h"
#include "session/DirectoryStore.h"
#include "session/SessionTestSupport.h"
#include "telephony/PhoneRig.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <map>

using namespace kq;
using namespace kq::test;
using core::CallState;
using devpbx::Fault;
using devpbx::HttpReply;

namespace kq {
// The followed call and conference as a feed would have set them.
class LiveTestAccess {
public:
    // Writes Live's conference directly, so a test can hold a conference the development server
    // never had, such as one with odd ids or a chosen host, or can clear it.
    static void setConference(Live& live, const std::optional<live::Conference>& conference)
    {
        live.setConference(conference);
    }
    // Sets the followed call without a feed update, for example a call with or without a recording
    // flag.
    static void setCurrentCall(Live& live, const std::optional<live::Call>& call)
    {
        live.setCurrentCall(call);
    }
};
} // namespace kq

namespace {

// Milliseconds allowed for every wait and QTRY check in this file.
constexpr int kTimeout = 10000;

// The myLegs value of a server call: one leg naming a SIP call id, which is what ties the feed's
// call to one of the phone's calls.
QJsonArray legs(const QString& sipCallId)
{
    return QJsonArray{QJsonObject{{"sipCallId", sipCallId}}};
}

// Request bodies are compared byte for byte, so expected objects are written in the same compact
// form, e.g. {"target":{"type":"user","id":"u-ben"}}.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class CallsTest : public QObject {
    Q_OBJECT

private slots:
    // The order matters: Calls takes the started session's scope and live feed and the rig's
    // phone, so both must exist before it is built.
    void init()
    {
        m_session = std::make_unique<SessionRig>();
        QVERIFY(m_session->start(true));
        m_rig = std::make_unique<fakes::PhoneRig>();
        m_calls = std::make_unique<Calls>(m_session->scope, *m_session->live, *m_rig->phone);
    }
    // Calls goes first, before the session and phone it was built on are destroyed.
    void cleanup()
    {
        m_calls.reset();
        m_rig.reset();
        m_session.reset();
    }

    // Each situation sets the second (active) call's state and the feed's legs in mergePair;
    // "listed" is the only one where everything lines up.
    void mergePair_data()
    {
        QTest::addColumn<QString>("situation");
        // The pair's two server call ids; none when there is no pair.
        QTest::addColumn<QStringList>("pair");
        const QStringList none;
        QTest::newRow("both connected and listed") << "listed" << QStringList{"call-1", "call-2"};
        QTest::newRow("active still calling") << "calling" << none;
        QTest::newRow("active ringing") << "ringing" << none;
        QTest::newRow("held leg not listed yet") << "unlisted" << none;
        // The ids are not compared: the server's one call is named twice.
        QTest::newRow("both legs under one call") << "one call" << QStringList{"call-1", "call-1"};
    }
    // The first call is rung, answered and then held; the second is dialed and, depending on the
    // row, left calling, ringing or connected.
    void mergePair()
    {
        QFETCH(QString, situation);
        QFETCH(QStringList, pair);
        auto first = m_rig->ring("1002");
        m_rig->answerAndConnect(first);
        auto second = m_rig->dialed("1003");
        m_rig->report(first, CallState::held());
        if (situation == "ringing")
            m_rig->report(second, CallState::ringing());
        else if (situation != "calling")
            m_rig->report(second, CallState::connected());
        // Every row has a connected held call, so only the active call's state and the feed's
        // listing tell the rows apart.
        QCOMPARE(m_rig->phone->heldCall()->status, Phone::ActiveCall::Status::Connected);

        // Server call-1 is given the active SIP leg and call-2 the held one. In "one call" both
        // legs go under call-1, and in "unlisted" call-2 gets no legs yet.
        auto& feed = m_session->pbx().live();
        QJsonObject active = feed.calls().value("call-1").toObject();
        QJsonObject held = feed.calls().value("call-2").toObject();
        active["myLegs"] = situation == "one call"
                               ? QJsonArray{legs(second->callId())[0], legs(first->callId())[0]}
                               : legs(second->callId());
        if (situation != "unlisted" && situation != "one call")
            held["myLegs"] = legs(first->callId());
        feed.upsertCall(active);
        feed.upsertCall(held);
        // The feed reaches Live asynchronously. The extra zero wait lets queued notifications
        // reach Calls before mergeTarget is read.
        QTRY_VERIFY_WITH_TIMEOUT(m_session->live->myCalls().size() == 2 &&
                                     m_session->live->myCalls()[0].myLegs,
                                 kTimeout);
        QTest::qWait(0);

        const auto expected = pair.isEmpty()
                                  ? std::nullopt
                                  : std::optional(Calls::MergePair{pair.at(0), pair.at(1)});
        QCOMPARE(m_calls->mergeTarget(), expected);
        QCOMPARE(m_calls->canMerge(), !pair.isEmpty());
        // Without a pair, mergeCalls returns having sent no merge request and emitted no failure.
        if (pair.isEmpty()) {
            QSignalSpy failed(m_calls.get(), &Calls::failed);
            await(m_calls->mergeCalls());
            QVERIFY(m_session->pbx().requests("POST", "api/calls/call-1/merge").isEmpty());
            QCOMPARE(failed.count(), 0);
        }
        if (situation == "unlisted") {
            // As soon as the feed lists the held leg, the pair is there.
            QSignalSpy canMerge(m_calls.get(), &Calls::canMergeChanged);
            // Giving call-2 the held leg is the only change, and it must be enough to emit
            // canMergeChanged and produce the pair.
            held["myLegs"] = legs(first->callId());
            feed.upsertCall(held);
            QVERIFY(canMerge.wait(kTimeout));
            QCOMPARE(m_calls->mergeTarget(), Calls::MergePair({"call-1", "call-2"}));
        }
    }

    // The strip's Merge button starts the merge and does not wait for it.
    void requestMergeSendsTheMerge()
    {
        // Follows the active call's SIP id returned by twoListedCalls; requestMerge is not
        // awaited, so the request is awaited on the PBX side.
        m_session->live->follow(twoListedCalls());
        m_calls->requestMerge();
        QTRY_COMPARE_WITH_TIMEOUT(
            m_session->pbx().requests("POST", "api/calls/call-1/merge").size(), 1, kTimeout);
    }

    void mergeAndSteerTheConference()
    {
        // Calls is not host until a conference arrives from the feed naming the user as host.
        const QString activeSip = twoListedCalls();
        m_session->live->follow(activeSip);
        QVERIFY(!m_calls->isConferenceHost());

        QSignalSpy failed(m_calls.get(), &Calls::failed);
        await(m_calls->mergeCalls());
        QCOMPARE(failed.count(), 0);
        // The merge is posted on the active server call and names the held one in the body.
        QCOMPARE(m_session->pbx().requests("POST", "api/calls/call-1/merge").at(0).body,
                 QByteArray(R"({"with":"call-2"})"));
        // The conference arrives through the feed, with the user and both far ends.
        QTRY_VERIFY_WITH_TIMEOUT(m_session->live->conference().has_value(), kTimeout);
        QVERIFY(m_calls->isConferenceHost());
        const auto roster = m_session->live->conference()->participants;
        QCOMPARE(roster.size(), 3);
        QCOMPARE(roster.at(1).party.number, "202");
        QCOMPARE(roster.at(2).party.number, "+4930555123");

        // Mute, lock, removal and end each only send a request; the effect is checked once the
        // feed reports it.
        await(m_calls->setMuted(roster.at(1), true));
        QTRY_VERIFY_WITH_TIMEOUT(m_session->live->conference()->participants.at(1).muted, kTimeout);
        await(m_calls->setConferenceLocked(true));
        // Locally nothing changes until the feed says so.
        QTRY_VERIFY_WITH_TIMEOUT(m_session->live->conference()->locked, kTimeout);
        await(m_calls->removeParticipant(roster.at(2)));
        QTRY_COMPARE_WITH_TIMEOUT(m_session->live->conference()->participants.size(), 2, kTimeout);
        await(m_calls->endConference());
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->live->conference().has_value(), kTimeout);
        QVERIFY(!m_calls->isConferenceHost());
        QCOMPARE(failed.count(), 0);
        // The server's calls have left the conference too.
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->live->currentCall()->conferenceId, kTimeout);
    }

    // A 200 answer counts only if conferenceId is a string: a number or a missing key gives the
    // unexpected-answer text, while extra keys are accepted. A 409 gives the generic refusal text.
    void mergeAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QString unexpected =
            "Unexpected answer from api/calls/call-1/merge. Is the server up to date?";
        QTest::newRow("number id") << 200 << QByteArray(R"({"conferenceId":12})") << unexpected;
        QTest::newRow("no id") << 200 << QByteArray(R"({"id":"c"})") << unexpected;
        QTest::newRow("further keys")
            << 200 << QByteArray(R"({"conferenceId":"c","x":1})") << QString();
        QTest::newRow("refused") << 409 << QByteArray("busy") << "The server refused this request.";
    }
    void mergeAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // The fault replaces the server's merge answer with the row's status and body.
        twoListedCalls();
        m_session->pbx().setFault(
            "POST", "api/calls/call-1/merge",
            Fault::answer(HttpReply::bytes(body, "application/json", status)));
        QSignalSpy failed(m_calls.get(), &Calls::failed);
        await(m_calls->mergeCalls());
        // An empty expected error means success: no failed signal and an empty error().
        QCOMPARE(failed.count(), error.isEmpty() ? 0 : 1);
        QCOMPARE(m_calls->error(), error);
    }

    // Typed text is matched exactly against the directory's extensions. "202" names a colleague,
    // but "202 " with a trailing space, or any text when there is no directory, is sent as an
    // external number unchanged.
    void addParticipantTargets_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QJsonObject>("target");
        QTest::newRow("colleague's extension")
            << "202" << true << QJsonObject{{"type", "user"}, {"id", "u-ben"}};
        QTest::newRow("trailing space")
            << "202 " << true << QJsonObject{{"type", "external"}, {"number", "202 "}};
        QTest::newRow("no directory")
            << "202" << false << QJsonObject{{"type", "external"}, {"number", "202"}};
        QTest::newRow("outside number")
            << "+4930555777" << true
            << QJsonObject{{"type", "external"}, {"number", "+4930555777"}};
    }
    void addParticipantTargets()
    {
        QFETCH(QString, text);
        QFETCH(bool, directory);
        QFETCH(QJsonObject, target);
        followCallInConference("call-1", "sip-1");
        std::optional<Directory> colleagues;
        // The directory is read from the same company data the development PBX serves.
        if (directory)
            colleagues = Directory::read(JsonReader(m_session->pbx().company().directory()));

        QSignalSpy failed(m_calls.get(), &Calls::failed);
        await(m_calls->addParticipant(text, colleagues));
        QCOMPARE(failed.count(), 0);
        const auto sent = m_session->pbx().requests("POST", "api/conferences/conf-a/participants");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).body, compact({{"target", target}}));
        // The added participant only appears when the feed reports it, next to the one already in
        // conf-a.
        QTRY_COMPARE_WITH_TIMEOUT(m_session->live->conference()->participants.size(), 2, kTimeout);
    }

    // With no conference, every conference operation, and setRecording too, returns without any
    // conferences or calls request and without setting an error.
    void nothingIsSentWithoutAConference()
    {
        LiveTestAccess::setConference(*m_session->live, std::nullopt);
        live::Participant participant;
        participant.id = "p-a";
        await(m_calls->addParticipant("202", std::nullopt));
        await(m_calls->setMuted(participant, true));
        await(m_calls->removeParticipant(participant));
        await(m_calls->setConferenceLocked(true));
        await(m_calls->endConference());
        await(m_calls->setRecording(true));
        for (const auto& request : m_session->pbx().requests())
            QVERIFY2(!request.route.startsWith("api/conferences") &&
                         !request.route.startsWith("api/calls"),
                     request.route.constData());
        QVERIFY(m_calls->error().isEmpty());
    }

    // Ids are percent-encoded as single path segments: '/' becomes %2F, '?' %3F and '#' %23, so
    // "c/../x" cannot climb the route and "p?1#2" cannot start a query or fragment.
    void idsArePathSegments()
    {
        live::Conference conference;
        conference.id = "c/../x";
        live::Participant participant;
        participant.id = "p?1#2";
        LiveTestAccess::setConference(*m_session->live, conference);
        await(m_calls->setMuted(participant, true));
        const auto sent = m_session->pbx().requests();
        QCOMPARE(sent.last().route,
                 QByteArray("api/conferences/c%2F..%2Fx/participants/p%3F1%232/mute"));
    }

    // Calls is host only when the conference's hostUserId equals the signed-in user's id. A
    // missing host or a signed-out scope never counts.
    void conferenceHost_data()
    {
        QTest::addColumn<QVariant>("hostUserId");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("host");
        QTest::newRow("me") << QVariant("u-anna") << true << true;
        QTest::newRow("someone else") << QVariant("u-ben") << true << false;
        QTest::newRow("no host") << QVariant() << true << false;
        QTest::newRow("signed out") << QVariant("u-anna") << false << false;
    }
    void conferenceHost()
    {
        QFETCH(QVariant, hostUserId);
        QFETCH(bool, signedIn);
        QFETCH(bool, host);
        // Resetting the scope's user is not seen until refresh is called.
        if (!signedIn)
            m_session->scope.user.reset();
        m_calls->refresh();
        live::Conference conference;
        conference.id = "conf-h";
        if (hostUserId.isValid())
            conference.hostUserId = hostUserId.toString();
        LiveTestAccess::setConference(*m_session->live, conference);
        QCOMPARE(m_calls->isConferenceHost(), host);
        // Clearing the conference always ends host status, whatever the row.
        LiveTestAccess::setConference(*m_session->live, std::nullopt);
        QVERIFY(!m_calls->isConferenceHost());
    }

    // Whether recording is allowed, whether the call is recorded, and so whether the recording
    // control is offered at all.
    void canRecord_data()
    {
        // policy is the user's recording setting (invalid: none) and recordingFlag the followed
        // call's flag (invalid: absent). allowed is canRecord and offered is offersRecording.
        QTest::addColumn<bool>("followed");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QVariant>("policy");
        QTest::addColumn<QVariant>("recordingFlag");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("offered");
        QTest::newRow("no followed call")
            << false << true << QVariant("always") << QVariant() << false << false;
        // Only the exact lower-case "never" forbids recording. "Never", "on-demand", no policy and
        // a signed-out scope all allow it.
        QTest::newRow("never, not recorded")
            << true << true << QVariant("never") << QVariant(false) << false << false;
        // A call already recorded still offers the control though recording is forbidden, so the
        // recording can be stopped.
        QTest::newRow("never, recorded")
            << true << true << QVariant("never") << QVariant(true) << false << true;
        QTest::newRow("Never") << true << true << QVariant("Never") << QVariant() << true << true;
        QTest::newRow("on demand, no flag")
            << true << true << QVariant("on-demand") << QVariant() << true << true;
        QTest::newRow("no policy") << true << true << QVariant() << QVariant() << true << true;
        QTest::newRow("signed out")
            << true << false << QVariant("never") << QVariant() << true << true;
    }
    void canRecord()
    {
        QFETCH(bool, followed);
        QFETCH(bool, signedIn);
        QFETCH(QVariant, policy);
        QFETCH(QVariant, recordingFlag);
        QFETCH(bool, allowed);
        QFETCH(bool, offered);
        // The policy is written before the user is reset, so the signed-out row drops it along
        // with the user.
        m_session->scope.user->recording =
            policy.isValid() ? std::optional(policy.toString()) : std::nullopt;
        if (!signedIn)
            m_session->scope.user.reset();
        m_calls->refresh();
        if (followed) {
            live::Call call;
            call.id = "call-1";
            if (recordingFlag.isValid())
                call.recording = recordingFlag.toBool();
            LiveTestAccess::setCurrentCall(*m_session->live, call);
        }
        QCOMPARE(m_calls->canRecord(), allowed);
        // recording() mirrors the followed call's flag and is false when the flag is absent or no
        // call is followed.
        QCOMPARE(m_calls->recording(), recordingFlag.toBool());
        QCOMPARE(m_calls->offersRecording(), offered);
    }

    // The refusal text is taken in this order: a non-empty string "message", then "statusMessage",
    // then the raw body. An empty body or an empty message falls back to recordingRefusedText.
    void recordingRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QByteArray both =
            R"({"message":"Recording is off for this trunk","statusMessage":"Forbidden"})";
        QTest::newRow("message") << both << "Recording is off for this trunk";
        QTest::newRow("status message")
            << QByteArray(R"({"statusMessage":"Forbidden"})") << "Forbidden";
        QTest::newRow("null message")
            << QByteArray(R"({"message":null,"statusMessage":"Forbidden"})") << "Forbidden";
        QTest::newRow("neither") << QByteArray(R"({"code":7})") << R"({"code":7})";
        QTest::newRow("message of another type")
            << QByteArray(R"({"message":5})") << R"({"message":5})";
        QTest::newRow("plain text") << QByteArray("Not now") << "Not now";
        QTest::newRow("empty body") << QByteArray() << Calls::recordingRefusedText();
        QTest::newRow("empty message")
            << QByteArray(R"({"message":""})") << Calls::recordingRefusedText();
        // A long HTML error page with a style block: the expected text drops the tags and the
        // style, decodes &amp;, and is cut to refusalTextLength - 1 characters, trimmed, plus an
        // ellipsis.
        QByteArray page = "<!DOCTYPE html><html><head><title>502</title><style>p{color:red}</style>"
                          "</head><body><h1>Bad Gateway</h1><p>";
        for (int i = 0; i < 100; ++i)
            page += "The upstream did not answer &amp; gave up. ";
        page += "</p></body></html>";
        const QString readable =
            QString(QStringLiteral("Bad Gateway ") +
                    QString("The upstream did not answer & gave up. ").repeated(100))
                .left(Calls::refusalTextLength - 1)
                .trimmed() +
            QChar(0x2026);
        QTest::newRow("error page") << page << readable;
    }
    void recordingRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        followCallInConference("call-1", "sip-1");
        // Every row is answered as text/html with status 403, so JSON bodies are read as JSON
        // whatever the content type says.
        m_session->pbx().setFault("POST", "api/calls/call-1/recording",
                                  Fault::answer(HttpReply::bytes(body, "text/html", 403)));
        QSignalSpy failed(m_calls.get(), &Calls::failed);
        await(m_calls->setRecording(true));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), error);
        // However long the body, error() never exceeds refusalTextLength, and the call's recording
        // flag stays unset.
        QVERIFY(m_calls->error().size() <= Calls::refusalTextLength);
        QVERIFY(!m_session->live->currentCall()->recording);
    }

    // A refusal's markup is read in one pass over a bounded start of the body, however the
    // tags are nested, cut or repeated.
    void refusalTextReadsMarkup_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        const QString refused = Calls::recordingRefusedText();
        QTest::newRow("tags") << "<p>Not <b>now</b></p>"
                              << "Not now";
        QTest::newRow("script") << "<script>alert(1)</script>Not now"
                                << "Not now";
        QTest::newRow("closing tag with space, any case") << "<SCRIPT type=x>a</script >Not now"
                                                          << "Not now";
        QTest::newRow("never closed") << "<style>Not now"
                                      << "Not now";
        QTest::newRow("a longer name is no script") << "<scripts>Not</scripts> now"
                                                    << "Not now";
        QTest::newRow("comparisons are no tags") << "1 < 2 and 3 > 2"
                                                 << "1 < 2 and 3 > 2";
        QTest::newRow("entities") << "<p>A &amp; B &lt;C&gt;</p>"
                                  << "A & B <C>";
        // Huge runs of script openings leave no text, so the generic refusal is shown, and the
        // single pass keeps this quick.
        QTest::newRow("script openings, never closed")
            << QStringLiteral("<script>").repeated(150000) << refused;
        QTest::newRow("script openings, closed at the end")
            << QStringLiteral("<script ").repeated(1500) + "></script>" << refused;
        // Unclosed "<a" openings stay as text and are cut like any long text, ending in '<' and an
        // ellipsis.
        QTest::newRow("tag openings, never closed")
            << QStringLiteral("<a").repeated(150000) + "Not now"
            << QString(QStringLiteral("<a").repeated(99) + u'<' + QChar(0x2026));
    }
    void refusalTextReadsMarkup()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QCOMPARE(Calls::refusalText(body), text);
    }

    // The recording change is posted on the followed server call, and the flag changes only when
    // the feed reports it.
    void recordingChangesThroughTheFeed()
    {
        followCallInConference("call-1", "sip-1");
        QVERIFY(m_calls->canRecord());
        await(m_calls->setRecording(true));
        QCOMPARE(m_session->pbx().requests("POST", "api/calls/call-1/recording").at(0).body,
                 QByteArray(R"({"recording":true})"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session->live->currentCall()->recording, std::optional(true),
                                  kTimeout);
        QVERIFY(m_calls->error().isEmpty());

        // No answer at all: the transport's own words.
        // Every try dropped: the network layer resends once on a kept-alive connection.
        m_session->pbx().setFault("POST", "api/calls/call-1/recording", Fault::dropConnection(-1));
        // The failure text comes from the network layer, so it is neither empty nor the generic
        // refusal.
        QSignalSpy failed(m_calls.get(), &Calls::failed);
        await(m_calls->setRecording(false));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!m_calls->error().isEmpty());
        QVERIFY(m_calls->error() != Calls::recordingRefusedText());
    }

    // A second click while the first request runs sends nothing; once it has ended, the next
    // click sends again.
    void aRunningRequestIsNotSentAgain_data()
    {
        // Each row names an operation, and the method and route its request uses on the fixture's
        // call-1, conf-a and participant p-a.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::newRow("merge") << "merge" << QByteArray("POST") << "api/calls/call-1/merge";
        QTest::newRow("record") << "record" << QByteArray("POST") << "api/calls/call-1/recording";
        QTest::newRow("lock") << "lock" << QByteArray("PATCH") << "api/conferences/conf-a";
        QTest::newRow("end") << "end" << QByteArray("DELETE") << "api/conferences/conf-a";
        QTest::newRow("mute") << "mute" << QByteArray("POST")
                              << "api/conferences/conf-a/participants/p-a/mute";
        QTest::newRow("remove") << "remove" << QByteArray("DELETE")
                                << "api/conferences/conf-a/participants/p-a";
    }
    void aRunningRequestIsNotSentAgain()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        if (operation == "merge")
            QVERIFY(!twoListedCalls().isEmpty());
        else
            followCallInConference("call-1", "sip-1");
        // The view-facing request functions, which start an operation and do not wait for it.
        const std::map<QString, std::function<void()>> click{
            {"merge", [this] { m_calls->requestMerge(); }},
            {"record", [this] { m_calls->requestRecording(true); }},
            {"lock", [this] { m_calls->requestConferenceLocked(true); }},
            {"end", [this] { m_calls->requestConferenceEnd(); }},
            {"mute", [this] { m_calls->requestParticipantMuted("p-a", true); }},
            {"remove", [this] { m_calls->requestParticipantRemoval("p-a"); }}};
        // Each operation's running flag. Mute and removal are tracked per participant through
        // busyParticipants.
        const std::map<QString, std::function<bool()>> running{
            {"merge", [this] { return m_calls->merging(); }},
            {"record", [this] { return m_calls->changingRecording(); }},
            {"lock", [this] { return m_calls->changingLock(); }},
            {"end", [this] { return m_calls->endingConference(); }},
            {"mute", [this] { return m_calls->busyParticipants() == QStringList{"p-a"}; }},
            {"remove", [this] { return m_calls->busyParticipants() == QStringList{"p-a"}; }}};

        // The 200 ms delay keeps the first request running while the second click happens.
        m_session->pbx().setFault(method, route.toUtf8(),
                                  Fault::delayed(std::chrono::milliseconds(200)));
        QSignalSpy changed(m_calls.get(), &Calls::runningChanged);
        click.at(operation)();
        QVERIFY(running.at(operation)());
        click.at(operation)();
        QTRY_VERIFY_WITH_TIMEOUT(!running.at(operation)(), kTimeout);
        QCOMPARE(m_session->pbx().requests(method, route.toUtf8()).size(), 1);
        // runningChanged fires once when the operation starts and once when it ends. The ignored
        // second click adds none.
        QCOMPARE(changed.count(), 2);
        QVERIFY(m_calls->busyParticipants().isEmpty());
        QVERIFY2(m_calls->error().isEmpty(), qPrintable(m_calls->error()));

        // Merging, ending and removing leave nothing of the same kind to act on, so only record,
        // lock and mute are clicked again.
        if (operation == "merge" || operation == "end" || operation == "remove")
            return; // what it acted on is gone
        click.at(operation)();
        QTRY_VERIFY_WITH_TIMEOUT(!running.at(operation)(), kTimeout);
        QCOMPARE(m_session->pbx().requests(method, route.toUtf8()).size(), 2);
    }

    // The views name a participant by id; one the roster does not hold sends nothing.
    void participantsByIdFromTheRoster()
    {
        // p-x is not in conf-a's roster, so neither request marks it busy or reaches the server.
        followCallInConference("call-1", "sip-1");
        m_calls->requestParticipantMuted("p-x", true);
        m_calls->requestParticipantRemoval("p-x");
        QVERIFY(m_calls->busyParticipants().isEmpty());
        // p-a is in the roster, and its mute shows up once the feed reports the muted participant.
        m_calls->requestParticipantMuted("p-a", true);
        QTRY_VERIFY_WITH_TIMEOUT(m_session->live->conference()->participants.at(0).muted, kTimeout);
        for (const auto& request : m_session->pbx().requests())
            QVERIFY2(!request.route.contains("p-x"), request.route.constData());
    }

    // A typed extension of a colleague is added as that user once the directory is known.
    void addParticipantFromTheView()
    {
        followCallInConference("call-1", "sip-1");
        // A real DirectoryStore loaded from the PBX, so requestAddParticipant can find the
        // colleague behind "202".
        DirectoryStore directory(m_session->scope);
        await(directory.load());
        QVERIFY(directory.hasDirectory());
        m_calls->setDirectory(&directory);
        m_calls->requestAddParticipant("202");
        QTRY_COMPARE_WITH_TIMEOUT(
            m_session->pbx().requests("POST", "api/conferences/conf-a/participants").size(), 1,
            kTimeout);
        QCOMPARE(
            m_session->pbx().requests("POST", "api/conferences/conf-a/participants").at(0).body,
            compact({{"target", QJsonObject{{"type", "user"}, {"id", "u-ben"}}}}));
        // Detaches the local store before it is destroyed at the end of the test.
        m_calls->setDirectory(nullptr);
    }

private:
    // An active call and a held one, both connected and listed by the feed as call-1 and
    // call-2; the active call's SIP call id.
    QString twoListedCalls()
    {
        // Same set-up as the "listed" row of mergePair: the first call is held and the second
        // connected, with each server call given the other phone call's leg.
        auto first = m_rig->ring("1002");
        m_rig->answerAndConnect(first);
        auto second = m_rig->dialed("1003");
        m_rig->report(first, CallState::held());
        m_rig->report(second, CallState::connected());
        auto& feed = m_session->pbx().live();
        QJsonObject active = feed.calls().value("call-1").toObject();
        active["myLegs"] = legs(second->callId());
        QJsonObject held = feed.calls().value("call-2").toObject();
        held["myLegs"] = legs(first->callId());
        feed.upsertCall(active);
        feed.upsertCall(held);
        // An empty id tells callers that no merge pair appeared in time.
        if (!QTest::qWaitFor([this] { return m_calls->canMerge(); }, kTimeout))
            return {};
        return second->callId();
    }

    // Has the feed follow `callId` (in the fixture's conference "conf-a") by one of our legs.
    void followCallInConference(const QString& callId, const QString& sipCallId)
    {
        // Puts the server call in conf-a and gives it our SIP leg. Following that SIP id then
        // makes Live load the conference, which is awaited.
        auto& feed = m_session->pbx().live();
        QJsonObject call = feed.calls().value(callId).toObject();
        call["myLegs"] = legs(sipCallId);
        call["conferenceId"] = "conf-a";
        feed.upsertCall(call);
        m_session->live->follow(sipCallId);
        QVERIFY(QTest::qWaitFor([this] { return m_session->live->conference().has_value(); },
                                kTimeout));
    }

    // Owned here and reset in cleanup in reverse order of creation, since Calls holds the other
    // two.
    std::unique_ptr<SessionRig> m_session;
    std::unique_ptr<fakes::PhoneRig> m_rig;
    std::unique_ptr<Calls> m_calls;
};

// Runs the tests under a QCoreApplication with no GUI, which is all the signals and event-loop
// waits here need.
QTEST_GUILESS_MAIN(CallsTest)
#include "CallsTest.moc"
