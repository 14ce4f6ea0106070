// Phone's core client: start and stop, registration, the dial that waits for it, placing calls,
// incoming calls and the event bridge, with the fake core calling back from its own thread.
#include "core/CoreError.h"
#include "data/DirectoryCache.h"
#include "fakes/StderrCapture.h"
#include "telephony/CoreEvents.h"
#include "telephony/PhoneRig.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace kq;
using namespace kq::fakes;
using core::CallState;
using core::CoreError;
using core::RegistrationState;
using Status = Phone::ActiveCall::Status;
using Registration = Phone::Registration;

// QTest keeps data columns in QVariant, so the registration state list and the optional strings
// used as columns below need declared metatypes.
Q_DECLARE_METATYPE(core::RegistrationState)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// An empty optional of the exact column type: a bare std::nullopt would go into a data row as
// std::nullopt_t and not match a std::optional<QString> column.
std::optional<QString> none()
{
    return std::nullopt;
}
} // namespace

// Each *_data slot fills rows that QTest runs through the slot of the same name. The slots fall
// into groups: start and stop, registration and the queued dial, placing calls, incoming calls,
// and delivery of the core's events.
class PhoneClientTest : public QObject {
    Q_OBJECT

private slots:
    void startNeedsACompleteAccount_data();
    void startNeedsACompleteAccount();
    void startHandsTheAccountToTheCore_data();
    void startHandsTheAccountToTheCore();
    void failedStartKeepsTheRunningClient_data();
    void failedStartKeepsTheRunningClient();
    void stopWithoutClientNotifiesNobody();
    void stopEndsCallsAudioAndQueuedDial();
    void accountSetterComparesValues();

    void registrationMapping_data();
    void registrationMapping();
    void pendingDialRunsOnceWhenRegistered();
    void pendingDialWaitsThroughFailure();
    void pendingDialKeepsTheLastNumber();
    void pendingDialWhileRegisteredDialsAtOnce();
    void pendingDialExpires();
    void pendingDialAcrossStop_data();
    void pendingDialAcrossStop();

    void dialCleansWhitespace_data();
    void dialCleansWhitespace();
    void dialRefused_data();
    void dialRefused();
    void secondCallHoldsTheFirstAndTakesTheAudio();
    void secondCallDoesNotHoldAHeldCallAgain();
    void refusedHoldPlacesNothing();
    void failedPlacement_data();
    void failedPlacement();
    void namingPriority_data();
    void namingPriority();
    void directoryCopyNamesUnknownCallers_data();
    void directoryCopyNamesUnknownCallers();

    void incomingNaming_data();
    void incomingNaming();
    void busyRejectsAndRecordsMissed_data();
    void busyRejectsAndRecordsMissed();

    void eventsComeFromAnotherThread();
    void burstsKeepTheirOrder();
    void eventsAfterReleaseAreDropped();
    void staleClientEventsAreDropped();
};

// Each row empties one field of an otherwise complete account. Password, user name and server are
// required; the realm may be left empty.
void PhoneClientTest::startNeedsACompleteAccount_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<bool>("starts");
    QTest::newRow("password") << "password" << false;
    QTest::newRow("user name") << "username" << false;
    QTest::newRow("server") << "server" << false;
    QTest::newRow("realm is optional") << "realm" << true;
}

void PhoneClientTest::startNeedsACompleteAccount()
{
    QFETCH(QString, missing);
    QFETCH(bool, starts);
    Account account = PhoneRig::completeAccount();
    // A realm is set first so the realm row has a value to clear, whatever completeAccount() puts
    // there.
    account.realm = "palvox";
    if (missing == "password")
        account.password.clear();
    else if (missing == "username")
        account.username.clear();
    else if (missing == "server")
        account.server.clear();
    else
        account.realm.clear();
    PhoneRig rig(account);
    // Spied before start(): whether the account is complete or not, starting reports no
    // registration change by itself.
    QSignalSpy registration(rig.phone.get(), &Phone::registrationStateChanged);
    // Captures stderr so a refused start can be shown to write nothing.
    StderrCapture log;
    rig.phone->start();
    // A refused start creates no core client at all; an accepted one creates exactly one, and
    // Phone keeps it.
    QCOMPARE(rig.core.clientCount(), starts ? 1 : 0);
    QCOMPARE(rig.phone->client() != nullptr, starts);
    QCOMPARE(registration.count(), 0);
    if (!starts)
        QVERIFY(log.read().isEmpty());
}

void PhoneClientTest::startHandsTheAccountToTheCore_data()
{
    // Transport and SRTP flag are varied on their own: the transport text alone decides TLS, and
    // the flag alone decides SRTP.
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("srtp");
    QTest::newRow("tcp") << "tcp" << false;
    QTest::newRow("tls with srtp") << "tls" << true;
    QTest::newRow("tls") << "tls" << false;
}

void PhoneClientTest::startHandsTheAccountToTheCore()
{
    QFETCH(QString, transport);
    QFETCH(bool, srtp);
    Account account = PhoneRig::completeAccount();
    account.realm = "palvox";
    account.transport = transport;
    account.srtp = srtp;
    PhoneRig rig(account);
    rig.phone->start();
    const auto client = rig.core.client();
    QVERIFY(client);
    // Starting issues a single start to the client, with no registration request of its own.
    QCOMPARE(client->operations, QStringList{"start"});
    core::SipAccount expected;
    expected.server = account.server;
    expected.realm = "palvox";
    expected.username = account.username;
    expected.password = account.password;
    // TLS is on only for the exact transport text "tls"; the "tcp" row expects it off.
    expected.tls = transport == "tls";
    expected.srtpRequired = srtp;
    QCOMPARE(client->account, expected);
    QCOMPARE(rig.phone->registration(), Registration::off()); // the core reports progress
}

void PhoneClientTest::failedStartKeepsTheRunningClient_data()
{
    // The core fails either when Phone asks it for a new client or when that new client is
    // started.
    QTest::addColumn<bool>("atCreation");
    QTest::newRow("creation throws") << true;
    QTest::newRow("start throws") << false;
}

void PhoneClientTest::failedStartKeepsTheRunningClient()
{
    QFETCH(bool, atCreation);
    PhoneRig rig;
    // A registered client is running before the second start, so the test shows what a failed
    // restart leaves in place.
    auto running = rig.registered();
    core::SipClient* before = rig.phone->client();
    const CoreError error = CoreError::unreachable("127.0.0.1:5061", "refused");
    (atCreation ? rig.core.failCreate : rig.core.failStart) = error;
    rig.phone->start();
    // Phone still points at the client that was running. The failure shows only in the
    // registration text, built by Phone::errorText().
    QCOMPARE(rig.phone->client(), before);
    QCOMPARE(rig.phone->registration(), Registration::failed(Phone::errorText(error)));
    // The failed client's delegate is not Phone's: what it reports goes nowhere.
    if (!atCreation) {
        // In this row the core did create the new client before its start threw; a registered
        // report from it leaves the failure shown.
        rig.core.sendRegistration(*rig.core.client(), RegistrationState::registered());
        rig.settle();
        QCOMPARE(rig.phone->registration(), Registration::failed(Phone::errorText(error)));
    }
    // The client that kept running still reaches Phone, and its report replaces the failure.
    rig.core.sendRegistration(*running, RegistrationState::registered());
    rig.settle();
    QCOMPARE(rig.phone->registration(), Registration::registered());
}

void PhoneClientTest::stopWithoutClientNotifiesNobody()
{
    // Stopping a phone that was never started emits no registration change and leaves it off.
    PhoneRig rig;
    QSignalSpy registration(rig.phone.get(), &Phone::registrationStateChanged);
    rig.phone->stop();
    QCOMPARE(registration.count(), 0);
    QCOMPARE(rig.phone->registration(), Registration::off());
}

void PhoneClientTest::stopEndsCallsAudioAndQueuedDial()
{
    PhoneRig rig;
    int hookRuns = 0;
    rig.onCallFinished([&] { ++hookRuns; });
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    // Dialling the second call puts the first on hold, so stop() below has both an active and a
    // held call to end.
    auto second = rig.dialed("1003");
    const auto client = rig.core.client();
    // A failed registration makes the next dialWhenRegistered() queue the number instead of
    // placing it; pendingDialWhileRegisteredDialsAtOnce shows it would be dialled at once when
    // registered.
    rig.core.sendRegistration(*client, RegistrationState::failed("408"));
    rig.settle();
    rig.phone->dialWhenRegistered("1004");
    QVERIFY(rig.phone->pendingDial());

    // One stop() must hang up both calls, run the finished hook once per call, stop the audio and
    // the client, and reset registration, while keeping the queued number.
    rig.phone->stop();
    QVERIFY(!rig.phone->activeCall() && !rig.phone->heldCall());
    QVERIFY(!rig.phone->activeSipCallId());
    QCOMPARE(first->operations().last(), "hangUp");
    QCOMPARE(second->operations().last(), "hangUp");
    QTRY_COMPARE(hookRuns, 2); // the last once the audio has stopped
    QVERIFY(!rig.audioCall());
    QVERIFY(!rig.sound.latest()->isRunning());
    // The queued number waits for the next start of the same account (pendingDialAcrossStop).
    QCOMPARE(rig.phone->pendingDial(), "1004");
    QCOMPARE(client->operations.last(), "stop");
    QVERIFY(!client->alive);
    QCOMPARE(rig.phone->registration(), Registration::off());

    // Signing in again as someone else dials nothing left over.
    Account other = PhoneRig::completeAccount();
    other.username = QStringLiteral("someone-else");
    // A different user name makes this another account.
    rig.phone->setAccount(other);
    rig.registered();
    // The new client sees only its start, with no call:1004: the number queued under the first
    // account is not dialled for this one.
    QCOMPARE(rig.core.client()->operations, QStringList{"start"});
}

void PhoneClientTest::accountSetterComparesValues()
{
    // Setting an account equal to the stored one emits nothing. Changing one field, here the
    // transport, emits accountChanged once and stores the new value.
    PhoneRig rig;
    QSignalSpy changed(rig.phone.get(), &Phone::accountChanged);
    rig.phone->setAccount(PhoneRig::completeAccount());
    QCOMPARE(changed.count(), 0);
    Account other = PhoneRig::completeAccount();
    other.transport = "tls";
    rig.phone->setAccount(other);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(rig.phone->account(), other);
    QCOMPARE(rig.core.clientCount(), 0); // storing restarts nothing
}

void PhoneClientTest::registrationMapping_data()
{
    // Each row lists the core's reports in order, the registration Phone should end on, and how
    // many registrationStateChanged signals those reports cause. A report that leaves the state as
    // it was emits none.
    QTest::addColumn<QList<RegistrationState>>("reports");
    QTest::addColumn<Registration>("result");
    QTest::addColumn<int>("notifications");
    using S = RegistrationState;
    QTest::newRow("registering then registered")
        << QList{S::registering(), S::registered()} << Registration::registered() << 2;
    // registering after registered is ignored, so the only signal is the one for registered.
    QTest::newRow("registering never downgrades registered")
        << QList{S::registered(), S::registering()} << Registration::registered() << 1;
    // Failures count as changes only when their texts differ.
    QTest::newRow("failed texts differ")
        << QList{S::failed("403 Forbidden"), S::failed("408 Request Timeout")}
        << Registration::failed("408 Request Timeout") << 2;
    QTest::newRow("same failure twice")
        << QList{S::failed("403 Forbidden"), S::failed("403 Forbidden")}
        << Registration::failed("403 Forbidden") << 1;
    // Phone starts off, so unregistered changes nothing and emits nothing.
    QTest::newRow("unregistered while off") << QList{S::unregistered()} << Registration::off() << 0;
    QTest::newRow("unregistered after registered")
        << QList{S::registered(), S::unregistered()} << Registration::off() << 2;
    // registered twice emits once. The next row counts the same way: registered (1), registering
    // ignored (0), failed (1), registered again (1), three in all.
    QTest::newRow("registered twice")
        << QList{S::registered(), S::registered()} << Registration::registered() << 1;
    // The core lost its connection, retried, failed once, then got through again.
    QTest::newRow("a lost registration shows only a failed retry")
        << QList{S::registered(), S::registering(),
                 S::failed("Cannot reach the server: Connection refused"), S::registered()}
        << Registration::registered() << 3;
}

void PhoneClientTest::registrationMapping()
{
    QFETCH(QList<RegistrationState>, reports);
    QFETCH(Registration, result);
    QFETCH(int, notifications);
    PhoneRig rig;
    rig.phone->start();
    // Spy and log capture begin after start(), so they see only what the reports cause.
    QSignalSpy changed(rig.phone.get(), &Phone::registrationStateChanged);
    StderrCapture log;
    // All reports go out back to back before a single settle().
    for (const auto& state : reports)
        rig.core.sendRegistration(*rig.core.client(), state);
    rig.settle();
    QCOMPARE(rig.phone->registration(), result);
    QCOMPARE(changed.count(), notifications);
    QCOMPARE(log.read().count("[sip] registration "), reports.size()); // every report is logged
}

void PhoneClientTest::pendingDialRunsOnceWhenRegistered()
{
    PhoneRig rig;
    // Starts as a sentinel, so the check can tell "lookup never ran" from "ran and saw no pending
    // dial".
    std::optional<QString> pendingWhileDialling = "not asked";
    // The colleague lookup runs while the call is being placed. It records pendingDial() at that
    // moment, which must already be empty.
    rig.colleagues.lookup = [&](const QString&) {
        pendingWhileDialling = rig.phone->pendingDial();
        return std::optional<QString>();
    };
    rig.phone->dialWhenRegistered(" 1002 ");
    QCOMPARE(rig.phone->pendingDial(), " 1002 "); // kept as given, cleaned when dialled
    const auto client = rig.core.client();        // no client ran: the dial started one
    QVERIFY(client);
    QCOMPARE(client->operations, QStringList{"start"});
    // Registering, then registered twice. The second registered report must not place the call
    // again, so only one call:1002 follows start.
    rig.core.sendRegistration(*client, RegistrationState::registering());
    rig.core.sendRegistration(*client, RegistrationState::registered());
    rig.core.sendRegistration(*client, RegistrationState::registered());
    rig.settle();
    QCOMPARE(client->operations, (QStringList{"start", "call:1002"}));
    QCOMPARE(pendingWhileDialling, none());
    QVERIFY(!rig.phone->pendingDial());
}

void PhoneClientTest::pendingDialWaitsThroughFailure()
{
    PhoneRig rig;
    rig.phone->start();
    const auto client = rig.core.client();
    // Started but not registered: queueing the number asks the running client to reregister rather
    // than starting another.
    rig.phone->dialWhenRegistered("1002");
    QCOMPARE(client->operations, (QStringList{"start", "reregister"}));
    // A failed registration keeps the number queued; the later registered report on the same
    // client dials it.
    rig.core.sendRegistration(*client, RegistrationState::failed("503"));
    rig.settle();
    QCOMPARE(rig.phone->pendingDial(), "1002");
    rig.core.sendRegistration(*client, RegistrationState::registered());
    rig.settle();
    QCOMPARE(client->operations.last(), "call:1002");
}

void PhoneClientTest::pendingDialKeepsTheLastNumber()
{
    PhoneRig rig;
    rig.phone->start();
    rig.phone->dialWhenRegistered("1002");
    // A second queued number replaces the first, so only call:1003 is placed once registered.
    rig.phone->dialWhenRegistered("1003");
    rig.core.sendRegistration(*rig.core.client(), RegistrationState::registered());
    rig.settle();
    const QStringList ops = rig.core.client()->operations;
    QVERIFY(ops.contains("call:1003"));
    QVERIFY(!ops.contains("call:1002"));
}

void PhoneClientTest::pendingDialWhileRegisteredDialsAtOnce()
{
    PhoneRig rig;
    const auto client = rig.registered();
    // Already registered: the number is dialled at once, with no reregister and nothing left
    // queued.
    rig.phone->dialWhenRegistered("1002");
    QCOMPARE(client->operations, (QStringList{"start", "call:1002"}));
    QVERIFY(!rig.phone->pendingDial());
}

void PhoneClientTest::pendingDialExpires()
{
    Phone::Settings quick;
    // A short timeout makes the queued dial expire well inside QTRY_VERIFY's wait.
    quick.pendingDialTimeout = std::chrono::milliseconds(20);
    PhoneRig rig(quick);
    rig.phone->start();
    // Captured after start(), so only what follows the dial is read.
    StderrCapture log;
    rig.phone->dialWhenRegistered("1002");
    QTRY_VERIFY(!rig.phone->pendingDial());
    QVERIFY(log.read().contains("[call] queued dial of 1002 dropped"));
    // The expiry leaves an error naming the number; if the check fails, its message shows whatever
    // lastError() held.
    QVERIFY2(rig.phone->lastError() && rig.phone->lastError()->contains("1002"),
             qPrintable(rig.phone->lastError().value_or("none")));
    // A registration after expiry must not dial the dropped number.
    rig.core.sendRegistration(*rig.core.client(), RegistrationState::registered());
    rig.settle();
    QVERIFY(!rig.core.client()->operations.contains("call:1002"));
}

void PhoneClientTest::pendingDialAcrossStop_data()
{
    // Whether another account signs in between stop and start, and whether the queued number is
    // then dialled.
    QTest::addColumn<bool>("otherAccount");
    QTest::addColumn<bool>("dialled");
    QTest::newRow("the same account starts again") << false << true;
    QTest::newRow("another account signs in") << true << false;
}

void PhoneClientTest::pendingDialAcrossStop()
{
    QFETCH(bool, otherAccount);
    QFETCH(bool, dialled);
    PhoneRig rig;
    rig.phone->start();
    rig.phone->dialWhenRegistered("1002");
    // The session's device registration stops and starts the phone meanwhile.
    rig.phone->stop();
    if (otherAccount) {
        Account account = PhoneRig::completeAccount();
        account.username = QStringLiteral("someone-else");
        rig.phone->setAccount(account);
    }
    rig.phone->start();
    const auto client = rig.core.client();
    rig.core.sendRegistration(*client, RegistrationState::registered());
    rig.settle();
    // In both rows the queued number is gone afterwards: dialled for the same account, dropped for
    // another.
    QCOMPARE(client->operations.contains("call:1002"), dialled);
    QVERIFY(!rig.phone->pendingDial());
}

void PhoneClientTest::dialCleansWhitespace_data()
{
    // Every kind of whitespace is removed wherever it stands. Everything else is kept, including
    // brackets, +, *, #, - and letters.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("dialled");
    QTest::newRow("groups and ends") << "  +49 (30) 123 456 "
                                     << "+49(30)123456";
    // The expected text is two adjacent literals joined into "100234": the no-break space, tab,
    // line feed and CR LF all go.
    QTest::newRow("no-break space, tab, line break") << QString::fromUtf8("10\u00a002\t3\n4\r\n")
                                                     << "10023"
                                                        "4";
    QTest::newRow("other unicode spaces") << QString::fromUtf8("\u20021\u30002\u2028") << "12";
    QTest::newRow("everything else stays") << "*31#1-2x"
                                           << "*31#1-2x";
    QTest::newRow("only whitespace") << " \n\t\u00a0"
                                     << "";
}

void PhoneClientTest::dialCleansWhitespace()
{
    QFETCH(QString, typed);
    QFETCH(QString, dialled);
    PhoneRig rig;
    const auto client = rig.registered();
    rig.phone->dial(typed);
    // A number that is empty after cleaning is dropped without a call, an error or a recents
    // entry.
    if (dialled.isEmpty()) {
        QCOMPARE(client->operations, QStringList{"start"});
        QVERIFY(!rig.phone->lastError());
        QVERIFY(rig.phone->recents().entries().isEmpty());
        return;
    }
    // The core receives the cleaned number, and the active call and its recents entry show it as
    // an outgoing call still being placed.
    QCOMPARE(client->operations.last(), "call:" + dialled);
    const auto call = *rig.phone->activeCall();
    QCOMPARE(call.remote, dialled);
    QCOMPARE(call.status, Status::Calling);
    QVERIFY(!call.incoming);
    QVERIFY(rig.entry(call.uuid)->inProgress.value_or(false));
    QVERIFY(rig.phone->startingCall()); // a first call starts the audio
    QVERIFY(rig.audioSettled());
    // The audio is attached to the newest call the core created.
    QCOMPARE(rig.audioCall(), client->calls.back());
}

void PhoneClientTest::dialRefused_data()
{
    // Each row sets up a moment where a new dial must do nothing: a call still ringing or being
    // placed, a transfer, or two calls already up.
    QTest::addColumn<QString>("situation");
    QTest::newRow("incoming call ringing") << "incoming";
    QTest::newRow("outgoing call being placed") << "calling";
    QTest::newRow("outgoing call ringing") << "ringing";
    QTest::newRow("call during a transfer") << "transferring";
    QTest::newRow("two calls") << "held";
}

void PhoneClientTest::dialRefused()
{
    QFETCH(QString, situation);
    PhoneRig rig;
    if (situation == "incoming") {
        rig.ring("1002");
    } else if (situation == "calling" || situation == "ringing") {
        auto call = rig.dialed("1002");
        if (situation == "ringing")
            rig.report(call, CallState::ringing());
    } else {
        auto call = rig.ring("1002");
        rig.answerAndConnect(call);
        if (situation == "transferring")
            rig.report(call, CallState::transferring());
        else
            rig.dialed("1003");
    }
    // Snapshot taken before dialling: the refused dial must leave the core's operations and the
    // active call exactly as they were.
    const QStringList ops = rig.core.client()->operations;
    const auto active = rig.phone->activeCall();
    rig.phone->dial("1009");
    QCOMPARE(rig.core.client()->operations, ops);
    QCOMPARE(rig.phone->activeCall(), active);
}

void PhoneClientTest::secondCallHoldsTheFirstAndTakesTheAudio()
{
    PhoneRig rig;
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    // The first call is answered and muted, so the test can show the second call does not inherit
    // the mute.
    rig.phone->toggleMute(true, rig.phone->activeCall()->uuid);
    const auto before = *rig.phone->activeCall();
    // Start count of the current sound device, to show the second call reuses it rather than
    // starting audio again.
    const int starts = rig.sound.latest()->startCount();
    StderrCapture log;
    auto second = rig.dialed("1003");
    QVERIFY(second);
    // The log names the new call's SIP call id and marks it as the second call.
    QVERIFY(log.read().contains("[call] dialed 1003: " + second->callId().toUtf8() +
                                " (second call)\n"));
    // Phone asked the core to hold the first call. Its entry moved to heldCall() unchanged from
    // the snapshot, mute included.
    QCOMPARE(first->operations().last(), "setHold:true");
    QCOMPARE(*rig.phone->heldCall(), before); // held flag follows the core's report
    QCOMPARE(rig.phone->activeCall()->remote, "1003");
    QCOMPARE(rig.phone->activeSipCallId(), second->callId());
    QCOMPARE(rig.audioCall(), second);
    QVERIFY(!rig.micMuted()); // the new call talks, whatever the first one's mute
    QVERIFY(!rig.phone->startingCall());
    QCOMPARE(rig.sound.latest()->startCount(), starts);
}

void PhoneClientTest::secondCallDoesNotHoldAHeldCallAgain()
{
    PhoneRig rig;
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    // The user holds the first call and the core confirms it, so it is already held when the
    // second call is dialled.
    rig.phone->toggleHold();
    rig.report(first, CallState::held());
    // Counting setHold operations before and after shows that dialling sends no second hold.
    const int holds = first->count("setHold");
    QVERIFY(rig.dialed("1003"));
    QCOMPARE(first->count("setHold"), holds);
    QVERIFY(rig.phone->heldCall()->held);
}

void PhoneClientTest::refusedHoldPlacesNothing()
{
    PhoneRig rig;
    auto first = rig.ring("1002");
    rig.answerAndConnect(first);
    // The core refuses to hold the first call.
    first->fail("setHold", CoreError::message("488 Not Acceptable Here"));
    const auto before = rig.phone->activeCall();
    // With the hold refused, no second call is placed: dialed() gives nothing, the core's message
    // becomes lastError(), and the first call stays active and unheld.
    QVERIFY(!rig.dialed("1003"));
    QCOMPARE(rig.phone->lastError(), "488 Not Acceptable Here");
    QCOMPARE(rig.phone->activeCall(), before);
    QVERIFY(!rig.phone->heldCall());
}

void PhoneClientTest::failedPlacement_data()
{
    // Without a client, Phone reports that it is not connected; with one, the core's error reaches
    // the user as text.
    QTest::addColumn<bool>("withClient");
    QTest::addColumn<QString>("text");
    QTest::newRow("no client") << false << "Not connected to the phone system.";
    QTest::newRow("core refuses") << true << "Invalid settings: bad number";
}

void PhoneClientTest::failedPlacement()
{
    QFETCH(bool, withClient);
    QFETCH(QString, text);
    PhoneRig rig;
    if (withClient) {
        rig.registered();
        // The rig registers first so the call reaches the core, which then throws.
        rig.core.failCall = CoreError::invalidSettings("bad number");
    }
    StderrCapture log;
    rig.phone->dial("1002");
    // The same text goes to lastError(), to stderr under [phone], and into a single failed recents
    // entry for the outgoing number.
    QCOMPARE(rig.phone->lastError(), text);
    QVERIFY(log.read().contains("[phone] " + text.toUtf8()));
    QVERIFY(!rig.phone->activeCall());
    const auto entries = rig.phone->recents().entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].failure, text);
    QVERIFY(!entries[0].inProgress);
    QVERIFY(!entries[0].incoming);
    QCOMPARE(entries[0].remote, "1002");
}

void PhoneClientTest::namingPriority_data()
{
    // Each row gives what the colleague list, the address book and the directory copy answer, and
    // the name the call should get. The first source that answers wins.
    QTest::addColumn<std::optional<QString>>("colleague");
    QTest::addColumn<std::optional<QString>>("contact");
    QTest::addColumn<std::optional<QString>>("directory");
    QTest::addColumn<std::optional<QString>>("name");
    const auto n = [](const char* s) { return std::optional<QString>(s); };
    QTest::newRow("colleague first") << n("Grace") << n("Mum") << n("G. H.") << n("Grace");
    // An empty colleague name still counts as an answer and is used; the address book's Mum is
    // ignored.
    QTest::newRow("empty colleague name is a name") << n("") << n("Mum") << none() << n("");
    QTest::newRow("then contacts") << none() << n("Mum") << n("G. H.") << n("Mum");
    QTest::newRow("then the directory copy") << none() << none() << n("G. H.") << n("G. H.");
    QTest::newRow("nobody") << none() << none() << none() << none();
}

void PhoneClientTest::namingPriority()
{
    QFETCH(std::optional<QString>, colleague);
    QFETCH(std::optional<QString>, contact);
    QFETCH(std::optional<QString>, directory);
    QFETCH(std::optional<QString>, name);
    PhoneRig rig;
    // Records each lookup in order. The test checks only that the colleague list is asked first,
    // with the dialled number.
    QStringList asked;
    rig.colleagues.lookup = [&](const QString& number) {
        asked << "colleague:" + number;
        return colleague;
    };
    rig.contacts.lookup = [&](const QString& number) {
        asked << "contacts:" + number;
        return contact;
    };
    rig.directoryCopy.lookup = [&](const QString& number) {
        asked << "directory:" + number;
        return directory;
    };
    rig.dialed("1002");
    QCOMPARE(asked.first(), "colleague:1002");
    // The chosen name goes both on the active call and on its recents entry.
    QCOMPARE(rig.phone->activeCall()->remoteName, name);
    QCOMPARE(rig.entry(rig.phone->activeCall()->uuid)->name, name);
}

void PhoneClientTest::directoryCopyNamesUnknownCallers_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<std::optional<QString>>("name");
    // The copy names both users and groups by their extension.
    QTest::newRow("colleague in the copy") << "2042" << std::optional<QString>("Dora Lind");
    QTest::newRow("group in the copy") << "300" << std::optional<QString>("Support");
    QTest::newRow("number not in the copy") << "2043" << none();
    // Matching is exact: 042 is not found, though 2042 ends with it.
    QTest::newRow("matched exactly, not by its end") << "042" << none();
}

// With nothing but the on-disk directory copy (no session directory, no address book), a
// caller from it still gets a name, without the app having to plug the copy in. The copy is
// looked up in memory, never read from the disk while the call rings: gone from the disk since
// it was kept, it still names the caller.
void PhoneClientTest::directoryCopyNamesUnknownCallers()
{
    QFETCH(QString, remote);
    QFETCH(std::optional<QString>, name);
    Directory directory;
    Directory::Entry dora;
    dora.id = "u1";
    dora.name = "Dora Lind";
    dora.extension_ = "2042";
    Directory::Entry support;
    support.id = "g1";
    support.name = "Support";
    support.extension_ = "300";
    directory.users = {dora};
    directory.groups = {support};
    DirectoryCache::save(directory);
    PhoneRig rig;
    rig.phone->callerNames().setDirectoryCopy(nullptr); // the copy on disk, as in the app
    QVERIFY(QFile::remove(DirectoryCache::path()));
    // The core gives no display name, so the name can only come from a lookup.
    rig.ring(remote, std::nullopt);
    QCOMPARE(rig.phone->activeCall()->remoteName, name);
    QCOMPARE(rig.entry(rig.phone->activeCall()->uuid)->name, name);
    DirectoryCache::clear();
}

void PhoneClientTest::incomingNaming_data()
{
    // The core's display name wins when it has one, even an empty one; only without it is the
    // number looked up.
    QTest::addColumn<std::optional<QString>>("displayName");
    QTest::addColumn<std::optional<QString>>("name");
    QTest::newRow("core's name") << std::optional<QString>("Ada") << std::optional<QString>("Ada");
    QTest::newRow("empty name is kept") << std::optional<QString>("") << std::optional<QString>("");
    QTest::newRow("no name: looked up") << none() << std::optional<QString>("Grace");
    // The far end's headers say what they like: the name is shown as it reads, and bounded.
    QTest::newRow("reversing override dropped")
        << std::optional<QString>("\u202Eada\u202C") << std::optional<QString>("ada");
    // Directional isolates and marks are removed, leaving the visible text.
    QTest::newRow("isolates and marks dropped")
        << std::optional<QString>("\u2068Ada\u2069\u200F") << std::optional<QString>("Ada");
    // A 5000-character name is cut to 1024 characters.
    QTest::newRow("long name cut") << std::optional<QString>(QString(5000, u'a'))
                                   << std::optional<QString>(QString(1024, u'a'));
}

void PhoneClientTest::incomingNaming()
{
    QFETCH(std::optional<QString>, displayName);
    QFETCH(std::optional<QString>, name);
    PhoneRig rig;
    // Only 1002 has a colleague name, and only the row without a display name uses it.
    rig.colleagues.lookup = [](const QString& number) {
        return number == "1002" ? std::optional<QString>("Grace") : std::nullopt;
    };
    auto call = rig.ring("1002", displayName);
    const auto active = *rig.phone->activeCall();
    QCOMPARE(active.remoteName, name);
    QCOMPARE(rig.entry(active.uuid)->name, name);
    // Phone tracks the SIP call id of the call it accepted.
    QCOMPARE(rig.phone->activeSipCallId(), call->callId());
    // Each accepted call gets a UUID of its own.
    rig.phone->hangUp(active.uuid);
    // Ringing the same number again after hanging up must give a fresh, non-null UUID.
    rig.ring("1002", displayName);
    QVERIFY(!rig.phone->activeCall()->uuid.isNull());
    QVERIFY(rig.phone->activeCall()->uuid != active.uuid);
}

void PhoneClientTest::busyRejectsAndRecordsMissed_data()
{
    // Each row leaves the phone busy in one way; a further incoming call must then be turned away.
    QTest::addColumn<QString>("situation");
    QTest::newRow("another call ringing in") << "incoming";
    QTest::newRow("an outgoing call being placed") << "calling";
    QTest::newRow("a call on hold behind the active one") << "held";
}

void PhoneClientTest::busyRejectsAndRecordsMissed()
{
    QFETCH(QString, situation);
    PhoneRig rig;
    // A colleague lookup that always answers: if the busy call were looked up, its entry would
    // read Grace instead of the core's Bob.
    rig.colleagues.lookup = [](const QString&) { return std::optional<QString>("Grace"); };
    if (situation == "incoming") {
        rig.ring("1002");
    } else if (situation == "calling") {
        rig.dialed("1002");
    } else {
        rig.answerAndConnect(rig.ring("1002"));
        rig.dialed("1003");
    }
    // Minimized before the busy call, so the test can show the rejected call does not bring the
    // call view back.
    rig.phone->setCallMinimized(true);
    const auto active = rig.phone->activeCall();
    const auto held = rig.phone->heldCall();
    const auto sipId = rig.phone->activeSipCallId();
    const auto entries = rig.phone->recents().entries().size();

    auto busy = rig.ring("1099", QStringLiteral("Bob"));
    // The busy call is hung up and nothing else. Active call, held call, SIP id and minimized
    // state stay as they were.
    QCOMPARE(busy->operations(), QStringList{"hangUp"});
    QCOMPARE(rig.phone->activeCall(), active);
    QCOMPARE(rig.phone->heldCall(), held);
    QCOMPARE(rig.phone->activeSipCallId(), sipId);
    QVERIFY(rig.phone->callMinimized());
    const auto list = rig.phone->recents().entries();
    QCOMPARE(list.size(), entries + 1);
    // The new entry is first in the list and recorded as a missed incoming call: not answered, not
    // in progress, no failure.
    const auto missed = list.first();
    QCOMPARE(missed.remote, "1099");
    QCOMPARE(missed.name, "Bob"); // the core's name only, no lookup
    QVERIFY(missed.incoming);
    QVERIFY(!missed.answered);
    QVERIFY(!missed.inProgress);
    QVERIFY(!missed.failure);
}

void PhoneClientTest::eventsComeFromAnotherThread()
{
    PhoneRig rig;
    rig.phone->start();
    const auto client = rig.core.client();
    // The core's thread is not the main thread; the handler still runs on the main thread.
    QVERIFY(rig.core.workerThread() != std::this_thread::get_id());
    QThread* handledOn = nullptr;
    // The handler is tied to this test object, and it records the thread it runs on.
    connect(rig.phone.get(), &Phone::registrationStateChanged, this,
            [&] { handledOn = QThread::currentThread(); });
    rig.core.sendRegistration(*client, RegistrationState::registering());
    // QTRY waits because the report reaches Phone through the main thread's event loop, not inside
    // sendRegistration().
    QTRY_COMPARE(rig.phone->registration(), Registration::registering());
    QCOMPARE(handledOn, QThread::currentThread());
}

void PhoneClientTest::burstsKeepTheirOrder()
{
    PhoneRig rig;
    auto call = rig.dialed("1002");
    QList<Status> seen;
    QList<bool> held;
    connect(rig.phone.get(), &Phone::activeCallChanged, this, [&] {
        if (rig.phone->activeCall()) {
            seen << rig.phone->activeCall()->status;
            held << rig.phone->activeCall()->held;
        }
    });
    const auto client = rig.core.client();
    // Five states sent back to back from the core's thread. Each must produce one
    // activeCallChanged, in the order sent.
    for (const auto& state : {CallState::ringing(), CallState::connected(), CallState::held(),
                              CallState::connected(), CallState::held()})
        rig.core.sendCallState(*client, call->callId(), state);
    QTRY_COMPARE(seen.size(), 5);
    // Held is not a status: a held report keeps Connected and sets the held flag, and connected
    // clears it again.
    QCOMPARE(seen, (QList{Status::Ringing, Status::Connected, Status::Connected, Status::Connected,
                          Status::Connected}));
    QCOMPARE(held, (QList{false, false, true, false, true}));
}

void PhoneClientTest::eventsAfterReleaseAreDropped()
{
    // The bridge gone (the phone stopped, the core let go of it): its queued task finds nothing
    // and a late incoming call is turned away.
    {
        PhoneRig rig;
        const auto client = rig.registered();
        // The test takes the bridge out of the client, so it can report a call through it and then
        // destroy it itself.
        auto bridge = std::move(client->delegate);
        auto call = rig.core.newCall("1002");
        // Reported before stop(); the bridge is destroyed before the posted event is delivered.
        bridge->incomingCall(call);
        rig.phone->stop();
        bridge.reset();
        // Delivering posted events now runs the queued task after both the stop and the bridge's
        // release. No call becomes active, and the core's call is hung up.
        QCoreApplication::sendPostedEvents();
        QVERIFY(!rig.phone->activeCall());
        QCOMPARE(call->operations(), QStringList{"hangUp"});
    }
    // Phone gone while events are queued.
    PhoneRig rig;
    rig.phone->start();
    const auto client = rig.core.client();
    rig.core.sendRegistration(*client, RegistrationState::registered());
    rig.core.sendIncoming(*client, rig.core.newCall("1002"));
    rig.core.drain();
    rig.phone.reset();
    QCoreApplication::sendPostedEvents(); // nothing to deliver to, nothing happens
}

void PhoneClientTest::staleClientEventsAreDropped()
{
    PhoneRig rig;
    const auto old = rig.registered();
    rig.phone->stop();
    // Stopping and registering again gives a new client object; the old one's reports must no
    // longer count.
    const auto fresh = rig.registered();
    QVERIFY(old != fresh);
    QCOMPARE(rig.phone->registration(), Registration::registered());

    // The old client's last words arrive after the new client registered.
    auto lateCall = rig.core.newCall("1002");
    // Both late reports come from the old client. The unregistered report leaves the new
    // registration in place, and the incoming call is hung up instead of taken.
    rig.core.sendRegistration(*old, RegistrationState::unregistered());
    rig.core.sendIncoming(*old, lateCall);
    rig.settle();
    QCOMPARE(rig.phone->registration(), Registration::registered());
    QVERIFY(!rig.phone->activeCall());
    QCOMPARE(lateCall->operations(), QStringList{"hangUp"});

    // The new client's events still count.
    rig.core.sendRegistration(*fresh, RegistrationState::unregistered());
    rig.settle();
    QCOMPARE(rig.phone->registration(), Registration::off());
}

// A QTest main without a GUI application: these tests need only Qt's core event loop.
QTEST_GUILESS_MAIN(PhoneClientTest)
#include "PhoneClientTest.moc"
