// Phone's state model, error texts, call progress and end, answering, hanging up and the
// in-call controls, driven through the fake core and a simulated audio engine.
#include "PhoneTestAccess.h"
#include "core/CoreError.h"
#include "fakes/StderrCapture.h"
#include "telephony/AudioError.h"
#include "telephony/PhoneRig.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace kq;
using namespace kq::fakes;
using namespace std::chrono_literals;
using core::CallState;
using core::CoreError;
using Status = Phone::ActiveCall::Status;

// These let QVariant and the data columns carry the types; std::optional<QString> is a column of
// failureTextOfTheEntry_data.
Q_DECLARE_METATYPE(core::CallState)
Q_DECLARE_METATYPE(std::optional<QString>)

class PhoneTest : public QObject {
    Q_OBJECT

private slots:
    // Plain state, equality, logging, lookup and error texts, mostly without a whole call.
    void freshPhoneHasNothing();
    void registrationEquality_data();
    void registrationEquality();
    void lastErrorNotifiesOnChangeAndLogsEveryText();
    void equalRecordNotifiesNobody();
    void sipCallIdFollowsOncePlaced();
    void dialedLineWaitsForTheCallId_data();
    void dialedLineWaitsForTheCallId();
    void lookupAndUpdateByUuid();
    void errorText_data();
    void errorText();

    // Call progress and end, driven by state events the fake core sends.
    void incomingCallThroughItsWholeLife();
    void secondConnectKeepsFirstConnectTime();
    void localHangUpDropsTheCoresEnd();
    void failureTextOfTheEntry_data();
    void failureTextOfTheEntry();
    void endedCallStaysForAWhile_data();
    void endedCallStaysForAWhile();
    void heldCallIsPromotedOnHold();
    void endOfHeldCallLeavesActiveAlone();
    void lastCallStopsAudioBeforeTheHook();
    void stateEventsForUnknownCallsAreDropped();
    void typedPropertiesFollowTheCalls();
    void statisticsPublishedWhileConnected();

    // Answering, starting audio and hanging up.
    void primaryActionAnswersOnlyARingingCall_data();
    void primaryActionAnswersOnlyARingingCall();
    void refusedAnswer();
    void failedAudioStart();
    void audioStartFollowsTheCallAsItIsNow_data();
    void audioStartFollowsTheCallAsItIsNow();
    void hangUpOfUnknownCall();

    // In-call controls and what the views read.
    void toggleHoldOnlyWhenConnected_data();
    void toggleHoldOnlyWhenConnected();
    void holdSilencesAndResumeRestoresMute();
    void refusedHold();
    void swapExchangesSlotsAndAudio();
    void swapWithRefusedResume();
    void swapWithOneCallDoesNothing();
    void transfer();
    void sendDTMF_data();
    void sendDTMF();
    void readOuts();
};

void PhoneTest::freshPhoneHasNothing()
{
    // The rig only constructs Phone and never calls start(), so the client and engine counts must
    // stay zero.
    PhoneRig rig;
    const Phone& phone = *rig.phone;
    QCOMPARE(phone.registration(), Phone::Registration::off());
    QVERIFY(!phone.startingCall());
    QVERIFY(!phone.activeCall() && !phone.heldCall() && !phone.activeSipCallId());
    QVERIFY(!phone.callMinimized());
    QVERIFY(!phone.lastError());
    QCOMPARE(phone.account(), PhoneRig::completeAccount());
    QVERIFY(!phone.client());
    QCOMPARE(rig.core.clientCount(), 0); // creating Phone starts nothing
    QCOMPARE(rig.sound.engineCount(), 0);
}

void PhoneTest::registrationEquality_data()
{
    QTest::addColumn<Phone::Registration>("a");
    QTest::addColumn<Phone::Registration>("b");
    QTest::addColumn<bool>("equal");
    using R = Phone::Registration;
    // Two failed states are equal only when their texts match as well.
    QTest::newRow("failed texts differ") << R::failed("a") << R::failed("b") << false;
    QTest::newRow("failed texts equal") << R::failed("a") << R::failed("a") << true;
    QTest::newRow("registered") << R::registered() << R::registered() << true;
    QTest::newRow("off and registering") << R::off() << R::registering() << false;
    // A failure with an empty text is still a failure, not the same as off.
    QTest::newRow("failed empty and off") << R::failed("") << R::off() << false;
}

void PhoneTest::registrationEquality()
{
    QFETCH(Phone::Registration, a);
    QFETCH(Phone::Registration, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
}

void PhoneTest::lastErrorNotifiesOnChangeAndLogsEveryText()
{
    PhoneRig rig;
    QSignalSpy changed(rig.phone.get(), &Phone::lastErrorChanged);
    // The capture must exist before the calls so their log lines are caught.
    StderrCapture log;
    PhoneTestAccess::setLastError(*rig.phone, QStringLiteral("Boom one"));
    PhoneTestAccess::setLastError(*rig.phone, QStringLiteral("Boom one"));
    PhoneTestAccess::setLastError(*rig.phone, std::nullopt);
    const QByteArray lines = log.read();
    QCOMPARE(changed.count(), 2); // the repeat is silent, clearing is a change
    QCOMPARE(lines.count("[phone] Boom one\n"), 2);
    QCOMPARE(lines.count("[phone]"), 2); // clearing logs nothing
}

void PhoneTest::equalRecordNotifiesNobody()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    // The spies start after ringing in, so only what follows is counted.
    QSignalSpy active(rig.phone.get(), &Phone::activeCallChanged);
    QSignalSpy sipId(rig.phone.get(), &Phone::activeSipCallIdChanged);
    // Writing back the unchanged active record, then two equal ringing events, may signal one
    // change at most. The Call-ID, known since ringing in, never changes.
    PhoneTestAccess::update(*rig.phone, *rig.phone->activeCall());
    rig.report(call, CallState::ringing()); // incoming calls do not ring at the far end, but
    rig.report(call, CallState::ringing()); // a repeated event is still no change
    QCOMPARE(active.count(), 1);
    QCOMPARE(sipId.count(), 0);
    QCOMPARE(rig.phone->activeSipCallId(), call->callId());
}

// The core returns an outgoing call before it has placed it: the SIP Call-ID the live view
// follows comes with the call's first event.
void PhoneTest::sipCallIdFollowsOncePlaced()
{
    PhoneRig rig;
    // placeLater makes the fake core hand back the call before placing it, so it has no Call-ID
    // yet.
    rig.core.placeLater = true;
    auto call = rig.dialed("1003");
    QVERIFY(call);
    QVERIFY(rig.phone->activeCall());
    QVERIFY(!rig.phone->activeSipCallId());
    QSignalSpy sipId(rig.phone.get(), &Phone::activeSipCallIdChanged);
    // Once placed, the call has an id; Phone is expected to take it up with the ringing event and
    // signal once.
    call->place();
    rig.report(call, CallState::ringing());
    QCOMPARE(sipId.count(), 1);
    QCOMPARE(rig.phone->activeSipCallId(), call->callId());
}

// The "dialed" line names the call's SIP Call-ID: with a call the core still places, it comes
// once the Call-ID is known, before the line of the call's first event, and only once.
void PhoneTest::dialedLineWaitsForTheCallId_data()
{
    QTest::addColumn<bool>("hangUpFirst");
    QTest::newRow("first event") << false;
    QTest::newRow("hung up before any event") << true;
}

void PhoneTest::dialedLineWaitsForTheCallId()
{
    QFETCH(bool, hangUpFirst);
    PhoneRig rig;
    rig.registered();
    rig.core.placeLater = true;
    StderrCapture log;
    auto call = rig.dialed("1003");
    QVERIFY(call);
    // While the Call-ID is unknown, no dialed line may appear.
    QVERIFY(!log.read().contains("dialed"));
    call->place();
    // For a call id X the expected line reads "[call] dialed 1003: X" followed by a newline.
    const QByteArray dialed = "[call] dialed 1003: " + call->callId().toUtf8() + "\n";
    if (hangUpFirst) {
        // A hang-up before any state event must still produce the dialed line.
        rig.phone->hangUp(rig.phone->activeCall()->uuid);
        QVERIFY(log.read().contains(dialed));
        return;
    }
    rig.report(call, CallState::ringing());
    rig.report(call, CallState::connected());
    const QByteArray lines = log.read();
    QCOMPARE(lines.count(dialed), 1);
    // A count of 1 rules out a second line on the connected event. If the ringing line were
    // missing, indexOf would give -1 and the comparison would fail.
    QVERIFY(lines.indexOf(dialed) < lines.indexOf(call->callId().toUtf8() + " → ringing"));
}

void PhoneTest::lookupAndUpdateByUuid()
{
    PhoneRig rig;
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    // Dialling with a connected call puts the first one in the held slot, as the dereference of
    // heldCall below expects.
    auto second = rig.dialed("1003");
    QVERIFY(second);
    const auto held = *rig.phone->heldCall();
    const auto active = *rig.phone->activeCall();
    QCOMPARE(PhoneTestAccess::call(*rig.phone, held.uuid), held);
    QCOMPARE(PhoneTestAccess::call(*rig.phone, active.uuid), active);
    // A fresh random uuid matches neither slot, so the lookup is empty.
    QVERIFY(!PhoneTestAccess::call(*rig.phone, QUuid::createUuid()));

    QSignalSpy activeSpy(rig.phone.get(), &Phone::activeCallChanged);
    QSignalSpy heldSpy(rig.phone.get(), &Phone::heldCallChanged);
    // The stranger is a copy of the active record with a new uuid and mute set. update matches by
    // uuid, so it must change no slot and emit nothing.
    auto stranger = active;
    stranger.uuid = QUuid::createUuid();
    stranger.muted = true;
    PhoneTestAccess::update(*rig.phone, stranger);
    QCOMPARE(activeSpy.count() + heldSpy.count(), 0);
    QCOMPARE(*rig.phone->activeCall(), active);
}

void PhoneTest::errorText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // kind: 0..3 the core's cases, 4 a plain exception, 5 an audio error
    QTest::newRow("invalid settings") << 0 << "no server"
                                      << "Invalid settings: no server";
    // A core message is shown as is.
    QTest::newRow("message") << 1 << "486 Busy Here"
                             << "486 Busy Here";
    // An empty message stays empty and is not replaced by a generic sentence.
    QTest::newRow("empty message") << 1 << ""
                                   << "";
    // The second text given to unreachable never reaches the user, as the check in errorText
    // shows.
    QTest::newRow("unreachable shows only its first text")
        << 2 << "127.0.0.1:5061"
        << "Cannot reach 127.0.0.1:5061. Check your connection or VPN.";
    // A timeout's text is the subject of the "did not answer" sentence.
    QTest::newRow("timeout") << 3 << "The server"
                             << "The server did not answer.";
    QTest::newRow("other error") << 4 << "disk on fire"
                                 << "disk on fire";
    QTest::newRow("audio error") << 5 << "No microphone"
                                 << "No microphone";
}

void PhoneTest::errorText()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    switch (kind) {
    case 0:
        QCOMPARE(Phone::errorText(CoreError::invalidSettings(text)), expected);
        break;
    case 1:
        QCOMPARE(Phone::errorText(CoreError::message(text)), expected);
        break;
    case 2: {
        // The extra "ECONNREFUSED" argument is there only so the test can prove it is left out.
        const QString shown = Phone::errorText(CoreError::unreachable(text, "ECONNREFUSED"));
        QCOMPARE(shown, expected);
        QVERIFY(!shown.contains("ECONNREFUSED"));
        break;
    }
    case 3:
        QCOMPARE(Phone::errorText(CoreError::timeout(text)), expected);
        break;
    case 4:
        QCOMPARE(Phone::errorText(std::runtime_error(text.toStdString())), expected);
        break;
    case 5:
        // An AudioError shows only its message text, not its source name or number.
        QCOMPARE(Phone::errorText(AudioError("CallAudio", 1, text)), expected);
        break;
    }
}

void PhoneTest::incomingCallThroughItsWholeLife()
{
    PhoneRig rig;
    int hookRuns = 0;
    rig.onCallFinished([&] { ++hookRuns; });
    // The call window is minimized beforehand, so the check below shows that a ringing call brings
    // it back.
    rig.phone->setCallMinimized(true);
    auto call = rig.ring("1002", QStringLiteral("Ada"));

    const auto ringing = rig.phone->activeCall();
    QVERIFY(ringing);
    QCOMPARE(ringing->remote, "1002");
    QCOMPARE(ringing->remoteName, "Ada");
    QVERIFY(ringing->incoming);
    QCOMPARE(ringing->status, Status::Incoming);
    QCOMPARE(rig.phone->activeSipCallId(), call->callId());
    QVERIFY(!rig.phone->callMinimized());
    // inProgress is optional; value_or(false) fails this check both when it is unset and when it
    // is false.
    QVERIFY(rig.entry(ringing->uuid)->inProgress.value_or(false));
    QCOMPARE(call->count("answer"), 0); // nothing answers by itself

    // The spy is attached just before answering, so both signals counted belong to this answer.
    QSignalSpy starting(rig.phone.get(), &Phone::startingCallChanged);
    rig.phone->primaryAction();
    QCOMPARE(call->operations(), QStringList{"answer"});
    QVERIFY(rig.phone->startingCall());
    // audioSettled waits until startingCall drops, meaning the audio attach has finished.
    QVERIFY(rig.audioSettled());
    QCOMPARE(starting.count(), 2); // true, then false
    QCOMPARE(rig.audioCall(), call);
    QCOMPARE(rig.phone->activeCall()->status, Status::Incoming); // until the core says so

    rig.report(call, CallState::connected());
    auto connected = *rig.phone->activeCall();
    QCOMPARE(connected.status, Status::Connected);
    QVERIFY(connected.connectedAt);
    QVERIFY(rig.entry(connected.uuid)->answered);

    // Hold sends setHold to the core and mutes the mic at once. The record's held flag follows
    // only once the core reports held.
    rig.phone->toggleHold();
    QCOMPARE(call->operations().last(), "setHold:true");
    QVERIFY(rig.micMuted());
    rig.report(call, CallState::held());
    QVERIFY(rig.phone->activeCall()->held);
    rig.phone->toggleHold();
    QCOMPARE(call->operations().last(), "setHold:false");
    QVERIFY(!rig.micMuted());
    // Resuming unmutes the mic at once, and the connected report clears held.
    rig.report(call, CallState::connected());
    QVERIFY(!rig.phone->activeCall()->held);

    // Muting goes by the call's uuid, and the mic follows it.
    rig.phone->toggleMute(true, connected.uuid);
    QVERIFY(rig.phone->activeCall()->muted);
    QVERIFY(rig.micMuted());
    QVERIFY(rig.phone->sendDTMF("5", connected.uuid));
    QCOMPARE(call->operations().last(), "dtmf:5");

    // A far-end BYE empties the active slot and closes the entry without a failure. It runs the
    // finished hook once and leaves the audio with no call.
    rig.report(call, CallState::ended("BYE"));
    QVERIFY(!rig.phone->activeCall());
    QVERIFY(!rig.phone->activeSipCallId());
    const auto entry = rig.entry(connected.uuid);
    QVERIFY(!entry->inProgress);
    QVERIFY(!entry->failure);
    QCOMPARE(hookRuns, 1);
    QVERIFY(!rig.audioCall());
}

void PhoneTest::secondConnectKeepsFirstConnectTime()
{
    PhoneRig rig;
    // With a fixed clock, connectedAt can be compared exactly. The lambda captures clock by
    // reference, so moving it later takes effect.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    PhoneTestAccess::setClock(*rig.phone, [&] { return clock; });
    auto call = rig.dialed("1002");
    rig.report(call, CallState::ringing());
    QCOMPARE(rig.phone->activeCall()->status, Status::Ringing);
    rig.report(call, CallState::connected());
    const QDateTime first = clock;
    // Sixty seconds later, a held/connected round trip must keep the first connect time on the
    // record and in its recents entry.
    clock = clock.addSecs(60);
    rig.report(call, CallState::held());
    rig.report(call, CallState::connected());
    QCOMPARE(rig.phone->activeCall()->connectedAt, first);
    QCOMPARE(rig.entry(rig.phone->activeCall()->uuid)->connectedAt, first);
}

void PhoneTest::localHangUpDropsTheCoresEnd()
{
    PhoneRig rig;
    int hookRuns = 0;
    rig.onCallFinished([&] { ++hookRuns; });
    auto call = rig.dialed("1002");
    rig.report(call, CallState::ringing());
    const QUuid uuid = rig.phone->activeCall()->uuid;
    // A local hang-up sends hangUp and removes the call without waiting for the core.
    rig.phone->hangUp(uuid);
    QVERIFY(!rig.phone->activeCall()); // gone before the core confirms
    QCOMPARE(call->operations(), QStringList{"hangUp"});
    QTRY_COMPARE(hookRuns, 1); // once the audio has stopped
    const auto finished = rig.entry(uuid);
    QVERIFY(!finished->failure);

    // The core's late ended event for a call already finished here is ignored: the hook count and
    // the entry stay as they were.
    rig.report(call, CallState::ended("487 Request Terminated"));
    QCOMPARE(hookRuns, 1);
    QCOMPARE(rig.entry(uuid), finished); // not finished a second time
}

void PhoneTest::failureTextOfTheEntry_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<QString>>("failure");
    // What the call window says as the call ends: only an outgoing call that never connected
    // is news. It is no error alert.
    QTest::addColumn<std::optional<QString>>("shown");
    // none stands for no stored failure and nothing shown.
    const auto none = std::optional<QString>();
    // The expected texts come per status: 486, 404 and 480 each get their own sentence, and 503
    // names the phone system. Other statuses, such as 488, and a status of 0 fall back to "The
    // call to … failed: reason".
    QTest::newRow("outgoing busy")
        << false << false << "486 Busy Here" << 486 << std::optional<QString>("486 Busy Here")
        << std::optional<QString>("1002 is busy.");
    QTest::newRow("outgoing not found")
        << false << false << "404 Not Found" << 404 << std::optional<QString>("404 Not Found")
        << std::optional<QString>("1002 was not found.");
    QTest::newRow("outgoing unavailable")
        << false << false << "480 Temporarily Unavailable" << 480
        << std::optional<QString>("480 Temporarily Unavailable")
        << std::optional<QString>("1002 is not available right now.");
    QTest::newRow("outgoing server failure")
        << false << false << "503 Service Unavailable" << 503
        << std::optional<QString>("503 Service Unavailable")
        << std::optional<QString>(
               "The phone system could not place the call to 1002 (503 Service Unavailable).");
    QTest::newRow("outgoing other status")
        << false << false << "488 Not Acceptable Here" << 488
        << std::optional<QString>("488 Not Acceptable Here")
        << std::optional<QString>("The call to 1002 failed: 488 Not Acceptable Here");
    QTest::newRow("outgoing lost")
        << false << false << "Connection lost" << 0 << std::optional<QString>("Connection lost")
        << std::optional<QString>("The call to 1002 failed: Connection lost");
    // The reason "local" is never sent to the core; the test hangs up instead, and a call ended
    // here shows nothing.
    QTest::newRow("outgoing hung up here") << false << false << "local" << 0 << none << none;
    QTest::newRow("outgoing connected") << false << true << "BYE" << 0 << none << none;
    // Incoming calls never show a reason, whether abandoned or connected.
    QTest::newRow("incoming abandoned") << true << false << "CANCEL" << 0 << none << none;
    QTest::newRow("incoming connected") << true << true << "BYE" << 0 << none << none;
}

void PhoneTest::failureTextOfTheEntry()
{
    QFETCH(bool, incoming);
    QFETCH(bool, connect);
    QFETCH(QString, reason);
    QFETCH(int, status);
    QFETCH(std::optional<QString>, failure);
    QFETCH(std::optional<QString>, shown);
    PhoneRig rig;
    // ring() and dialed() both register first, so each row starts from a registered phone.
    auto call = incoming ? rig.ring("1002") : rig.dialed("1002");
    if (connect)
        rig.report(call, CallState::connected());
    const auto before = *rig.phone->activeCall();
    const QUuid uuid = before.uuid;
    // The reason "local" selects a hang-up here in place of a core event.
    if (reason == "local")
        rig.phone->hangUp(uuid);
    else
        rig.report(call, CallState::ended(reason, status));
    const auto entry = rig.entry(uuid);
    QVERIFY(!entry->inProgress);
    QCOMPARE(entry->failure, failure);
    QCOMPARE(entry->answered, connect);
    // A call's failure never becomes lastError; it reaches only the entry, endedCall and
    // endReason.
    QVERIFY(!rig.phone->lastError());
    QCOMPARE(rig.phone->endedCall().has_value(), shown.has_value());
    if (shown) {
        // endedCall keeps the record as it was just before the end.
        QCOMPARE(*rig.phone->endedCall(), before);
        QCOMPARE(rig.phone->endReason(), *shown);
    }
}

// The reason of a refused call stays a few seconds, and goes as soon as another call begins; a
// held call behind the refused one comes forward meanwhile.
void PhoneTest::endedCallStaysForAWhile_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("time passes") << "wait";
    QTest::newRow("another call is dialled") << "dial";
    QTest::newRow("a call comes in") << "ring";
    QTest::newRow("behind a held call") << "held";
}

void PhoneTest::endedCallStaysForAWhile()
{
    QFETCH(QString, then);
    PhoneRig rig;
    // Only the wait row uses a short 20 ms display time. The others use an hour, so only the new
    // call can clear the reason.
    PhoneTestAccess::setEndReasonTime(*rig.phone, then == "wait" ? 20ms : 1h);
    // In the held row an incoming call is connected first, so dialling puts it on hold behind the
    // call that will be refused.
    if (then == "held") {
        auto first = rig.ring("1002");
        rig.answerAndConnect(first);
    }
    auto refused = rig.dialed("1003");
    QSignalSpy changed(rig.phone.get(), &Phone::endedCallChanged);
    // Busy (486) gives the "is busy." sentence and one endedCallChanged.
    rig.report(refused, CallState::ended("486 Busy Here", 486));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rig.phone->endReason(), "1003 is busy.");
    QCOMPARE(rig.phone->endedCall()->remote, "1003");
    // The held call moves to the active slot at once, while the reason still shows.
    if (then == "held") {
        QCOMPARE(rig.phone->activeCall()->remote, "1002");
        QVERIFY(!rig.phone->heldCall());
        return;
    }
    // QTRY polls until the 20 ms have passed.
    if (then == "wait")
        QTRY_VERIFY(!rig.phone->endedCall());
    else if (then == "dial")
        QVERIFY(rig.dialed("1004"));
    else
        rig.ring("1004");
    QVERIFY(!rig.phone->endedCall());
    QCOMPARE(rig.phone->endReason(), QString());
    // Exactly two signals are expected: one when the reason appears and one when it clears.
    QCOMPARE(changed.count(), 2);
}

void PhoneTest::heldCallIsPromotedOnHold()
{
    PhoneRig rig;
    int hookRuns = 0;
    rig.onCallFinished([&] { ++hookRuns; });
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    auto second = rig.dialed("1003");
    // These reports bring both calls to their settled states: first on hold, second connected.
    rig.report(first, CallState::held());
    rig.report(second, CallState::connected());
    const auto held = *rig.phone->heldCall();
    const QStringList firstOps = first->operations();

    // When the active call ends, the held one is promoted as it is. It is not resumed, its audio
    // is attached with the mic muted because it is still on hold, and the hook runs once.
    rig.report(second, CallState::ended("BYE"));
    QCOMPARE(rig.phone->activeCall(), held); // its own flags: still on hold
    QVERIFY(rig.phone->activeCall()->held);
    QVERIFY(!rig.phone->heldCall());
    QCOMPARE(rig.phone->activeSipCallId(), first->callId());
    QCOMPARE(first->operations(), firstOps); // not resumed
    QCOMPARE(rig.audioCall(), first);
    QVERIFY(rig.micMuted());
    QCOMPARE(hookRuns, 1);
}

void PhoneTest::endOfHeldCallLeavesActiveAlone()
{
    PhoneRig rig;
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    auto second = rig.dialed("1003");
    rig.report(second, CallState::connected());
    // The mute belongs to the active call. Ending the held call must keep both that mute and the
    // audio on the second call.
    rig.phone->toggleMute(true, rig.phone->activeCall()->uuid);
    const auto active = *rig.phone->activeCall();

    rig.report(first, CallState::ended("BYE"));
    QVERIFY(!rig.phone->heldCall());
    QCOMPARE(rig.phone->activeCall(), active);
    QCOMPARE(rig.audioCall(), second);
    QVERIFY(rig.micMuted());
}

void PhoneTest::lastCallStopsAudioBeforeTheHook()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    rig.answerAndConnect(call);
    QVERIFY(rig.sound.latest()->isRunning());
    bool stoppedFirst = false;
    // The hook checks the engine and the audio at the moment it runs, which proves the stop came
    // before it.
    rig.onCallFinished(
        [&] { stoppedFirst = !rig.sound.latest()->isRunning() && !rig.audioCall(); });
    rig.phone->hangUp(rig.phone->activeCall()->uuid);
    QTRY_VERIFY(stoppedFirst);
}

void PhoneTest::stateEventsForUnknownCallsAreDropped()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    auto busy = rig.ring("1003"); // rejected: no call waiting
    QCOMPARE(busy->operations(), QStringList{"hangUp"});
    const auto before = *rig.phone->activeCall();
    int hookRuns = 0;
    rig.onCallFinished([&] { ++hookRuns; });
    // Events for the rejected call, and for a Call-ID no call has, must neither change the active
    // record nor run the hook.
    rig.report(busy, CallState::connected());
    rig.report(busy, CallState::ended("BYE"));
    // This goes through sendCallState directly because there is no FakeCall for the id, so
    // settle() has to follow by hand.
    rig.core.sendCallState(*rig.core.client(), "nobody@127.0.0.1", CallState::ended("BYE"));
    rig.settle();
    QCOMPARE(*rig.phone->activeCall(), before);
    QCOMPARE(hookRuns, 0);
}

void PhoneTest::primaryActionAnswersOnlyARingingCall_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("no call") << "none";
    QTest::newRow("outgoing call") << "outgoing";
    QTest::newRow("answered call, late click") << "connected";
    QTest::newRow("promoted received call on hold") << "promoted";
}

void PhoneTest::primaryActionAnswersOnlyARingingCall()
{
    QFETCH(QString, situation);
    PhoneRig rig;
    std::shared_ptr<FakeCall> call;
    if (situation == "outgoing") {
        call = rig.dialed("1002");
        // Waits out any audio start from dialling before the baseline is taken.
        QVERIFY(rig.audioSettled());
    } else if (situation == "connected" || situation == "promoted") {
        call = rig.ring("1002");
        rig.answerAndConnect(call);
        if (situation == "promoted") {
            // Promotion: dial a second call, report the first held and end the second, so the
            // incoming call comes back still on hold and muted.
            auto second = rig.dialed("1003");
            rig.report(call, CallState::held());
            rig.report(second, CallState::ended("BYE"));
            QVERIFY(rig.phone->activeCall()->incoming);
            QVERIFY(rig.micMuted());
        }
    }
    // When no engine has been created yet, the baseline start count is 0.
    const int starts = rig.sound.engineCount() ? rig.sound.latest()->startCount() : 0;
    const QStringList ops = call ? call->operations() : QStringList();
    const bool muted = rig.micMuted();

    // In each situation the primary action must change nothing: no new operations, no audio start
    // and the same mute.
    rig.phone->primaryAction();
    QVERIFY(!rig.phone->startingCall());
    if (call)
        QCOMPARE(call->operations(), ops);
    QCOMPARE(rig.sound.engineCount() ? rig.sound.latest()->startCount() : 0, starts);
    QCOMPARE(rig.micMuted(), muted);
}

void PhoneTest::refusedAnswer()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    // fail() makes this operation on the call fail with the given error; passing nullopt later
    // clears it, as transfer() does.
    call->fail("answer", CoreError::message("481 Call Does Not Exist"));
    rig.phone->primaryAction();
    QCOMPARE(rig.phone->lastError(), "481 Call Does Not Exist");
    QVERIFY(!rig.phone->startingCall());
    // No engine was created, so the audio starts only after an answer succeeds.
    QCOMPARE(rig.sound.engineCount(), 0);
    QCOMPARE(rig.phone->activeCall()->status, Status::Incoming);
    // answer with a uuid that matches no call returns false.
    QVERIFY(!PhoneTestAccess::answer(*rig.phone, QUuid::createUuid()));
}

void PhoneTest::failedAudioStart()
{
    PhoneRig rig;
    SimulatedAudioPlan plan;
    // The plan makes the simulated engine's start fail with this error.
    plan.startError = AudioError("pulse", 3, "Connection refused");
    rig.sound.setPlan(plan);
    auto call = rig.ring("1002");
    rig.phone->primaryAction();
    QVERIFY(rig.audioSettled());
    QVERIFY(!rig.phone->startingCall());
    // Audio failures reach lastError with an "Audio: " prefix.
    QVERIFY(rig.phone->lastError()->startsWith("Audio: "));
    QVERIFY(rig.phone->activeCall()); // the call goes on without local audio
}

void PhoneTest::audioStartFollowsTheCallAsItIsNow_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("muted");
    // muted is the mic state expected once the start completes. The stale mute set below must be
    // cleared unless the user muted, held or hung up in between.
    QTest::newRow("nothing") << "nothing" << false;
    QTest::newRow("muted") << "mute" << true;
    QTest::newRow("put on hold") << "hold" << true;
    QTest::newRow("hung up") << "hangUp" << true;
}

// The completion of the audio start runs later on the main thread: whatever the user did in
// between must not be overwritten by the state from when the start was asked for.
void PhoneTest::audioStartFollowsTheCallAsItIsNow()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, muted);
    PhoneRig rig;
    auto call = rig.ring("1002");
    rig.report(call, CallState::connected());
    const QUuid uuid = rig.phone->activeCall()->uuid;
    rig.audio->setMuted(true); // the state a previous call left behind
    // answer and the audio start are called separately through test access, which leaves the
    // start's completion queued.
    QVERIFY(PhoneTestAccess::answer(*rig.phone, uuid));
    PhoneTestAccess::startAudio(*rig.phone);
    // Still inside this turn of the event loop: the completion cannot have run yet.
    if (meanwhile == "mute") {
        rig.phone->toggleMute(true, uuid);
    } else if (meanwhile == "hold") {
        rig.phone->toggleHold();
        // The held state goes straight into Phone without the event loop, so it is in place before
        // the completion runs.
        PhoneTestAccess::handleCallState(*rig.phone, call->callId(), CallState::held());
    } else if (meanwhile == "hangUp") {
        rig.phone->hangUp(uuid);
    }
    QVERIFY(rig.audioSettled());
    QCOMPARE(rig.micMuted(), muted);
}

void PhoneTest::hangUpOfUnknownCall()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    int hookRuns = 0;
    rig.onCallFinished([&] { ++hookRuns; });
    // For a uuid that matches neither call, no operation reaches the core and the ringing call
    // stays.
    rig.phone->hangUp(QUuid::createUuid());
    QCOMPARE(hookRuns, 0);
    QVERIFY(rig.phone->activeCall());
    QVERIFY(call->operations().isEmpty());
}

void PhoneTest::toggleHoldOnlyWhenConnected_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("calling") << "calling";
    QTest::newRow("ringing") << "ringing";
    QTest::newRow("incoming") << "incoming";
}

void PhoneTest::toggleHoldOnlyWhenConnected()
{
    QFETCH(QString, how);
    PhoneRig rig;
    auto call = how == "incoming" ? rig.ring("1002") : rig.dialed("1002");
    if (how == "ringing")
        rig.report(call, CallState::ringing());
    // In the calling, ringing and incoming states, hold is ignored and no setHold reaches the
    // core.
    rig.phone->toggleHold();
    QCOMPARE(call->count("setHold"), 0);
}

void PhoneTest::holdSilencesAndResumeRestoresMute()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    rig.answerAndConnect(call);
    const QUuid uuid = rig.phone->activeCall()->uuid;
    // The call is muted before the hold, so resuming must restore the user's choice rather than
    // simply unmute.
    rig.phone->toggleMute(true, uuid);
    rig.phone->toggleHold();
    rig.report(call, CallState::held());
    rig.phone->toggleMute(false, uuid); // unmuted while held: still silent
    QVERIFY(!rig.phone->activeCall()->muted);
    QVERIFY(rig.micMuted());
    rig.phone->toggleMute(true, uuid);
    // setHold returns true when the core accepts the resume.
    QVERIFY(PhoneTestAccess::setHold(*rig.phone, false, *rig.phone->activeCall()));
    QVERIFY(rig.micMuted()); // resumed, but the user's own mute stays
    // Only after connected is reported and the user unmutes does the mic go live.
    rig.report(call, CallState::connected());
    rig.phone->toggleMute(false, uuid);
    QVERIFY(!rig.micMuted());
}

void PhoneTest::refusedHold()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    rig.answerAndConnect(call);
    // The next setHold fails with a timeout, which is shown as the "did not answer" sentence.
    call->fail("setHold", CoreError::timeout("The far end"));
    const auto before = *rig.phone->activeCall();
    QVERIFY(!PhoneTestAccess::setHold(*rig.phone, true, before));
    QCOMPARE(rig.phone->lastError(), "The far end did not answer.");
    // A refused hold leaves both the record and the mic untouched.
    QCOMPARE(*rig.phone->activeCall(), before);
    QVERIFY(!rig.micMuted());
    auto stranger = before;
    stranger.uuid = QUuid::createUuid();
    // A record whose uuid matches no call is refused as well.
    QVERIFY(!PhoneTestAccess::setHold(*rig.phone, true, stranger));
}

void PhoneTest::swapExchangesSlotsAndAudio()
{
    PhoneRig rig;
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    // The first call is muted before it goes behind, so swapping back must restore that mute.
    rig.phone->toggleMute(true, rig.phone->activeCall()->uuid);
    auto second = rig.dialed("1003");
    rig.report(first, CallState::held());
    rig.report(second, CallState::connected());
    const auto a = *rig.phone->activeCall();
    const auto b = *rig.phone->heldCall();

    StderrCapture log;
    rig.phone->swap();
    // The log line names the call coming forward first, then the one going on hold.
    QVERIFY(log.read().contains("[call] swap: 1002 to the foreground, 1003 on hold\n"));
    QCOMPARE(rig.phone->activeCall()->uuid, b.uuid);
    QCOMPARE(rig.phone->heldCall()->uuid, a.uuid);
    QCOMPARE(rig.phone->activeSipCallId(), first->callId());
    QCOMPARE(second->operations().last(), "setHold:true");
    QCOMPARE(first->operations().last(), "setHold:false");
    QCOMPARE(rig.audioCall(), first);
    QVERIFY(rig.micMuted()); // the first call's own mute comes back with it

    // Only the second call is reported held. The first got no connected report after its resume,
    // so its record still carries held, and the next swap sends it no hold.
    rig.report(second, CallState::held());
    const int holds = first->count("setHold");
    rig.phone->swap(); // the call going behind is held already: not held again
    QCOMPARE(second->operations().last(), "setHold:false");
    QCOMPARE(first->count("setHold"), holds);
}

void PhoneTest::swapWithRefusedResume()
{
    PhoneRig rig;
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    auto second = rig.dialed("1003");
    rig.report(second, CallState::connected());
    // The first call, now behind the second, will refuse the resume.
    first->fail("setHold", CoreError::message("491 Request Pending"));
    const auto a = *rig.phone->activeCall();
    rig.phone->swap();
    QCOMPARE(rig.phone->lastError(), "491 Request Pending");
    // Even with the resume refused, the slots are exchanged: the second call is behind, the first
    // in front, and the core's message is shown.
    QCOMPARE(rig.phone->heldCall()->uuid, a.uuid);
    QCOMPARE(rig.phone->activeCall()->remote, "1002");
}

void PhoneTest::swapWithOneCallDoesNothing()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    rig.answerAndConnect(call);
    const auto before = rig.phone->activeCall();
    StderrCapture log;
    rig.phone->swap();
    // With no second call, nothing is logged and the active record is unchanged.
    QVERIFY(!log.read().contains("swap"));
    QCOMPARE(rig.phone->activeCall(), before);
}

void PhoneTest::transfer()
{
    PhoneRig rig;
    auto call = rig.ring("1002");
    rig.answerAndConnect(call);
    rig.phone->transfer(" 1003");
    QCOMPARE(call->operations().last(), "transfer: 1003"); // the target is passed unchanged
    // transferring sets the flag on the record; transferFailed clears it and sets the error.
    rig.report(call, CallState::transferring());
    QVERIFY(rig.phone->activeCall()->transferring);
    rig.report(call, CallState::transferFailed("603 Decline"));
    QVERIFY(!rig.phone->activeCall()->transferring);
    QCOMPARE(rig.phone->lastError(), "Transfer failed: 603 Decline");
    QSignalSpy errors(rig.phone.get(), &Phone::lastErrorChanged);
    // A repeated, identical transfer failure sets the same text, so no change is signalled.
    rig.report(call, CallState::transferFailed("603 Decline"));
    QCOMPARE(errors.count(), 0);

    call->fail("transfer", CoreError::message("no REFER"));
    rig.phone->transfer("1003");
    QCOMPARE(rig.phone->lastError(), "no REFER");
    // nullopt removes the failure for the transfers that follow.
    call->fail("transfer", std::nullopt);

    rig.phone->transfer("1003");
    rig.report(call, CallState::transferring());
    rig.report(call, CallState::ended("transferred"));
    QVERIFY(!rig.phone->activeCall());
    rig.phone->transfer("1004"); // no call: nothing
    // Three transfers reached the core: the first, the refused one and the last. The one made
    // without a call did not.
    QCOMPARE(call->count("transfer"), 3);
}

void PhoneTest::sendDTMF_data()
{
    QTest::addColumn<QString>("tones");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("refused");
    QTest::newRow("digits and hash") << "12#" << QStringList{"dtmf:1", "dtmf:2", "dtmf:#"} << "";
    QTest::newRow("empty") << "" << QStringList{} << "";
    // The combining keycap mark after the 1 counts with it as one character, so only 1 and * go
    // out.
    QTest::newRow("keycap is one character")
        << QString::fromUtf8("1\u20e3*") << QStringList{"dtmf:1", "dtmf:*"} << "";
    QTest::newRow("refusal does not stop the rest")
        << "1x2" << QStringList{"dtmf:1", "dtmf:x", "dtmf:2"} << "x";
}

void PhoneTest::sendDTMF()
{
    QFETCH(QString, tones);
    QFETCH(QStringList, sent);
    QFETCH(QString, refused);
    PhoneRig rig;
    auto call = rig.ring("1002");
    rig.answerAndConnect(call);
    const int before = int(call->operations().size());
    if (!refused.isEmpty())
        call->fail("dtmf:" + refused, CoreError::message("not a tone"));
    // Every tone is tried; the answer says whether all of them went out.
    QCOMPARE(rig.phone->sendDTMF(tones, rig.phone->activeCall()->uuid), refused.isEmpty());
    QCOMPARE(call->operations().mid(before), sent);
    // An unknown uuid sends nothing and returns false.
    QVERIFY(!rig.phone->sendDTMF("1", QUuid::createUuid()));
}

void PhoneTest::readOuts()
{
    PhoneRig rig;
    // Before any call, both read-outs are empty.
    QVERIFY(!PhoneTestAccess::liveStats(*rig.phone));
    QVERIFY(!PhoneTestAccess::liveCounters(*rig.phone));
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    core::CallStatistics stats;
    stats.packetsReceived = 500;
    stats.packetsLost = 5;
    stats.roundTripMs = 42;
    first->setStatistics(stats);
    first->setCounters({500, 480, 7});
    QCOMPARE(PhoneTestAccess::liveStats(*rig.phone), stats);
    const auto counters = PhoneTestAccess::liveCounters(*rig.phone);
    QVERIFY(counters);
    QCOMPARE(counters->packetsIn, 500u);
    QCOMPARE(counters->packetsOut, 480u);
    // micFrames comes from the call audio, not from the counters set on the fake call.
    QCOMPARE(counters->micFrames, rig.audio->micFrames());
    QCOMPARE(counters->restarts, 0);

    const QUuid firstUuid = rig.phone->activeCall()->uuid;
    auto second = rig.dialed("1003");
    QCOMPARE(rig.phone->sipCallId(firstUuid), first->callId()); // a held call has its id
    rig.report(second, CallState::ended("BYE"));
    rig.report(first, CallState::ended("BYE"));
    // Once both calls have ended, the old uuid has no Call-ID and both read-outs are empty.
    QVERIFY(!rig.phone->sipCallId(firstUuid));
    QVERIFY(!PhoneTestAccess::liveStats(*rig.phone));
    QVERIFY(!PhoneTestAccess::liveCounters(*rig.phone));
}

// What QML reads: every optional as a has… flag and a typed value, through the meta-object.
void PhoneTest::typedPropertiesFollowTheCalls()
{
    PhoneRig rig;
    Phone& phone = *rig.phone;
    // Every read goes through QObject::property, the way QML sees it.
    const auto flag = [&](const char* name) { return phone.property(name).toBool(); };
    const auto record = [&](const char* name) {
        return phone.property(name).value<PhoneActiveCall>();
    };
    const auto statistics = [&] {
        return phone.property("liveStatistics").value<PhoneLiveStatistics>();
    };
    QVERIFY(!flag("hasActiveCall") && !flag("hasHeldCall") && !flag("hasActiveSipCallId"));
    // With no call, the record property is a default value, recognised by its null uuid.
    QVERIFY(record("activeCall").uuid.isNull());
    QVERIFY(!statistics().valid);

    auto first = rig.ring("1002", std::nullopt);
    rig.answerAndConnect(first);
    QVERIFY(flag("hasActiveCall"));
    QCOMPARE(record("activeCall"), *phone.activeCall());
    QVERIFY(!record("activeCall").hasRemoteName() && record("activeCall").hasConnectedAt());
    QCOMPARE(phone.property("activeSipCallId").toString(), first->callId());

    core::CallStatistics stats;
    stats.packetsReceived = 500;
    stats.roundTripMs = 42;
    first->setStatistics(stats);
    first->setCounters({500, 480});
    QSignalSpy refreshed(&phone, &Phone::liveStatisticsChanged);
    PhoneTestAccess::refreshLiveStatistics(phone);
    PhoneTestAccess::refreshLiveStatistics(phone); // the same figures again notify nobody
    QCOMPARE(refreshed.count(), 1);
    const PhoneLiveStatistics shown = statistics();
    // Only the round trip was set among the optional figures, so of these flags only its own is
    // true.
    QVERIFY(shown.valid && shown.hasRoundTrip && !shown.hasFarEndLoss && !shown.hasAudioError);
    QCOMPARE(shown.roundTripMs, 42.0);
    QCOMPARE(shown.packetsReceived, 500u);
    QCOMPARE(shown.packetsOut, 480u);

    auto second = rig.dialed("1003");
    QVERIFY(flag("hasHeldCall"));
    QCOMPARE(record("heldCall").uuid, phone.heldCall()->uuid);

    PhoneTestAccess::setLastError(phone, QStringLiteral("Transfer failed: 486"));
    QCOMPARE(phone.property("lastError").toString(), "Transfer failed: 486");
    // clearLastError is invoked by name, so it has to be invokable through the meta-object.
    QVERIFY(QMetaObject::invokeMethod(&phone, "clearLastError"));
    QVERIFY(!flag("hasLastError"));
    QCOMPARE(phone.property("lastError").toString(), QString());

    rig.report(second, CallState::ended("BYE"));
    rig.report(first, CallState::ended("BYE"));
    // A refresh after both calls end lets the statistics property become invalid.
    PhoneTestAccess::refreshLiveStatistics(phone);
    QVERIFY(!statistics().valid && !flag("hasActiveCall") && !flag("hasHeldCall"));
}

// Phone reads the active call's figures itself while it is connected, the first at once, and
// empties them when no call is connected: no view has to ask.
void PhoneTest::statisticsPublishedWhileConnected()
{
    PhoneRig rig;
    Phone& phone = *rig.phone;
    // A 20 ms interval lets QTRY see the next reading quickly.
    PhoneTestAccess::setStatisticsInterval(phone, std::chrono::milliseconds(20));
    core::CallStatistics stats;
    stats.packetsReceived = 100;
    auto call = rig.dialed("1002");
    call->setStatistics(stats);
    rig.report(call, CallState::ringing());
    // Ringing is not connected, so there is no publishing and there are no figures yet.
    QVERIFY(!PhoneTestAccess::publishesStatistics(phone));
    QVERIFY(!phone.liveStatistics().valid);

    rig.report(call, CallState::connected());
    QVERIFY(PhoneTestAccess::publishesStatistics(phone));
    QCOMPARE(phone.liveStatistics().packetsReceived, 100u); // at once

    stats.packetsReceived = 150;
    call->setStatistics(stats);
    // The new figure arrives from the timer, without any refresh call.
    QTRY_COMPARE(phone.liveStatistics().packetsReceived, 150u);

    rig.report(call, CallState::ended("BYE"));
    // Ending the call stops the publishing and invalidates the figures.
    QVERIFY(!PhoneTestAccess::publishesStatistics(phone));
    QVERIFY(!phone.liveStatistics().valid);
}

// This creates a QCoreApplication, so the event-loop waits above run without a GUI.
QTEST_GUILESS_MAIN(PhoneTest)
#include "PhoneTest.moc"
