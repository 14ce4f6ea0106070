/*
 * Tests the forwarding editor's draft against a development dashboard. Each test starts from a
 * signed-in scope whose user is read from the dashboard's company, a Profile refreshed from that
 * user and a loaded directory, and hands the profile and directory to a new draft. Rules are
 * stored by writing the scope's user and refreshing the profile, and the draft reads them when
 * load() is called. Edits go through choose, chooseNumber and stepRingTime, and saveDraft sends a
 * PUT that the dashboard records, delays or refuses. The tests then compare labels, ring time and
 * the edited flag.
 */
#include "ForwardingDraft.h"
#include "data/JsonReader.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "session/DirectoryStore.h"
#include "session/Profile.h"
#include "session/SignedInScope.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace kq;
using namespace std::chrono_literals;
using devpbx::Fault;
using devpbx::HttpReply;
using Draft = ui::ForwardingDraft;

namespace {

// For invalid JSON, QJsonDocument::object() returns an empty object, so read() sees no fields at
// all.
Forwarding parse(const char* json)
{
    return Forwarding::read(JsonReader(QJsonDocument::fromJson(json).object()));
}

} // namespace

// The forwarding editor's draft over a profile and directory of the development dashboard.
class ForwardingDraftTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SignedInScope> scope;
    std::unique_ptr<Profile> profile;
    std::unique_ptr<DirectoryStore> directory;
    // Destroyed first in cleanup, because init hands it raw pointers to the directory and the
    // profile.
    std::unique_ptr<Draft> draft;

    devpbx::DevPbx& pbx() { return scope->pbx(); }
    // Both the signed-in user and the profile change; callers then call draft->load() so the draft
    // reads the new rules.
    void storeRules(const std::optional<Forwarding>& rules)
    {
        scope->user->forwarding = rules;
        profile->refresh();
    }

private slots:
    // The user must be set before the first refresh, so the profile starts from the dashboard's
    // stored rules. The directory is loaded before the draft gets it, so targets can be labelled
    // with names.
    void init()
    {
        scope = std::make_unique<test::SignedInScope>();
        // On failure QVERIFY returns from init, and the members after this line stay null.
        QVERIFY(scope->start());
        scope->user = Me::read(JsonReader(pbx().company().me()));
        profile = std::make_unique<Profile>(*scope);
        // An edit the profile reports becomes the scope's user, so the next refresh reads it back
        // as stored.
        connect(profile.get(), &Profile::meEdited, this, [this](const Me& me) {
            scope->user = me;
            profile->refresh();
        });
        profile->refresh();
        directory = std::make_unique<DirectoryStore>(*scope);
        // Blocks until the directory's load task has finished.
        test::await(directory->load());
        QVERIFY(directory->hasDirectory());
        draft = std::make_unique<Draft>();
        draft->setDirectory(directory.get());
        draft->setProfile(profile.get());
    }
    // Reverse order of creation: the draft goes first because it points at the directory and
    // profile, and the scope goes last because both were built over it.
    void cleanup()
    {
        draft.reset();
        directory.reset();
        profile.reset();
        scope.reset();
    }

    // The stored rules in words; the draft starts as them and is not edited.
    void loadsStoredRules()
    {
        QCOMPARE(draft->always().label, "Off");
        QCOMPARE(draft->busy().label, "My voicemail");
        QCOMPARE(draft->noAnswer().label, "Ben Okafor");
        // The ring time comes from the stored unanswered rule.
        QCOMPARE(draft->ringSeconds(), 20);
        // A number target is labelled with the number itself.
        QCOMPARE(draft->offline().label, "+4917012345678");
        QCOMPARE(draft->offline().number, "+4917012345678");
        QVERIFY(!draft->edited());
    }

    void withoutRulesEverythingIsOff_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("no rules object") << true;
        QTest::newRow("nobody signed in") << false;
    }
    void withoutRulesEverythingIsOff()
    {
        QFETCH(bool, signedIn);
        if (signedIn)
            storeRules(std::nullopt);
        else
            scope->user.reset();
        // Needed for the signed-out row, where storeRules, and with it the refresh, was not
        // called.
        profile->refresh();
        draft->load();
        for (const ui::ForwardingRuleValue& rule :
             {draft->always(), draft->busy(), draft->noAnswer(), draft->offline()})
            QCOMPARE(rule, (ui::ForwardingRuleValue{false, "Off", {}}));
        // Without an unanswered rule the ring time is 0, not the 20 s a new target gets.
        QCOMPARE(draft->ringSeconds(), 0);
        QVERIFY(!draft->edited());
    }

    // The unanswered rule's ring time: 20 s for a first target, kept across targets, dropped
    // with "Off".
    void ringTimeFollowsTheTarget()
    {
        // An empty rules object, so every rule starts off.
        storeRules(Forwarding{});
        draft->load();
        draft->choose(Draft::Rule::NoAnswer, Draft::Choice::Colleague, "u-chloe");
        QCOMPARE(draft->ringSeconds(), 20);
        QVERIFY(draft->edited());
        // Goes from 20 to 25 before the target changes, so the next check shows the step kept
        // across targets.
        draft->stepRingTime(1);
        QVERIFY(draft->chooseNumber(Draft::Rule::NoAnswer, "+49 30 1234567"));
        QCOMPARE(draft->ringSeconds(), 25);
        draft->choose(Draft::Rule::NoAnswer, Draft::Choice::Off);
        QCOMPARE(draft->noAnswer().on, false);
        // The draft equals the stored empty rules again, so edited() compares the draft with what
        // is stored rather than counting edits.
        QVERIFY(!draft->edited());
        draft->choose(Draft::Rule::NoAnswer, Draft::Choice::Hangup);
        // "Off" dropped the 25 s, so a new target starts again at the 20 s default.
        QCOMPARE(draft->ringSeconds(), 20);
    }

    // Steps of 5 within 5 to 300; a time from the server outside the range is shown as it is
    // and only moves towards the range.
    void ringTimeSteps_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("direction");
        QTest::addColumn<qint64>("after");

        QTest::newRow("up") << qint64(20) << 1 << qint64(25);
        QTest::newRow("down") << qint64(20) << -1 << qint64(15);
        QTest::newRow("down at 5 stays") << qint64(5) << -1 << qint64(5);
        QTest::newRow("up at 300 stays") << qint64(300) << 1 << qint64(300);
        QTest::newRow("the server's 22, up") << qint64(22) << 1 << qint64(27);
        QTest::newRow("the server's 22, down") << qint64(22) << -1 << qint64(17);
        QTest::newRow("below the range, up") << qint64(3) << 1 << qint64(5);
        QTest::newRow("below the range, down stays") << qint64(3) << -1 << qint64(3);
        QTest::newRow("above the range, down") << qint64(400) << -1 << qint64(300);
        QTest::newRow("above the range, up stays") << qint64(400) << 1 << qint64(400);
    }
    // The step adds or subtracts 5 without rounding to a multiple of 5: 22 goes to 27. A value
    // outside the range is clamped when it moves towards the range: 3 up gives 5 and 400 down
    // gives 300. A step away from the range leaves the value as it is.
    void ringTimeSteps()
    {
        QFETCH(qint64, stored);
        QFETCH(int, direction);
        QFETCH(qint64, after);

        Forwarding rules;
        rules.noAnswer = Forwarding::NoAnswer{stored, Target::hangup()};
        storeRules(rules);
        draft->load();
        QCOMPARE(draft->ringSeconds(), stored);
        // canRingLonger is false at 300 and above, and canRingShorter is false at 5 and below.
        QCOMPARE(draft->canRingLonger(), stored < 300);
        QCOMPARE(draft->canRingShorter(), stored > 5);
        draft->stepRingTime(direction);
        QCOMPARE(draft->ringSeconds(), after);
        // edited() is true only when the step changed the value.
        QCOMPARE(draft->edited(), after != stored);
    }

    // A typed or pasted number keeps what the dial pad keeps of a paste: its digits and "+"
    // (wherever it stands), in their order; labels, spaces and punctuation go. A text with
    // nothing of a number leaves the rule as it was.
    void typedNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused

        QTest::newRow("spaces, brackets, dashes") << "+49 (30) 123-45 67"
                                                  << "+49301234567";
        QTest::newRow("with a label") << "Tel. +49 (30) 123-45"
                                      << "+493012345";
        QTest::newRow("leading double zero stays") << "0049 30 1234"
                                                   << "0049301234";
        QTest::newRow("a plus inside stays") << "030 +1"
                                             << "030+1";
        QTest::newRow("digits of another script as typed") << "０３０ １２３"
                                                           << "０３０１２３";
        QTest::newRow("digits with letters") << "030 CALL"
                                             << "030";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letters") << "call me"
                                 << "";
        QTest::newRow("a plus alone") << "Tel. +"
                                      << "";
    }
    // chooseNumber returns whether anything was kept. On a refusal the busy rule stays off, as the
    // empty rules stored it, with an empty number.
    void typedNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);

        storeRules(Forwarding{});
        draft->load();
        QCOMPARE(draft->chooseNumber(Draft::Rule::Busy, typed), !stored.isEmpty());
        QCOMPARE(draft->busy().on, !stored.isEmpty());
        // Only digits and "+" stay, in their order: "030 +1" is stored as "030+1".
        QCOMPARE(draft->busy().number, stored);
    }

    // Names come from the directory; ids it does not hold fall back to the kind's word.
    void targetLabels_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("label");

        QTest::newRow("user") << R"({"busy":{"type":"user","id":"u-chloe"}})"
                              << "Chloé Dubois";
        QTest::newRow("unknown user") << R"({"busy":{"type":"user","id":"u-gone"}})"
                                      << "Colleague";
        QTest::newRow("group") << R"({"busy":{"type":"group","id":"g-sales"}})"
                               << "Sales";
        QTest::newRow("unknown group") << R"({"busy":{"type":"group","id":"g-x"}})"
                                       << "Group";
        QTest::newRow("flow") << R"({"busy":{"type":"flow","id":"f-main"}})"
                              << "Main line";
        QTest::newRow("unknown flow") << R"({"busy":{"type":"flow","id":"f-x"}})"
                                      << "Call flow";
        QTest::newRow("someone else's voicemail") << R"({"busy":{"type":"voicemail","id":"vm-9"}})"
                                                  << "My voicemail";
        QTest::newRow("hang up") << R"({"busy":{"type":"hangup"}})"
                                 << "Hang up";
    }
    // The label is looked up by id in the directory loaded in init. A voicemail target is labelled
    // as the user's own, whatever its id.
    void targetLabels()
    {
        QFETCH(QString, rules);
        QFETCH(QString, label);
        storeRules(parse(rules.toUtf8()));
        draft->load();
        QCOMPARE(draft->busy().label, label);
    }

    // "Forward all calls" leaves the other rules in the draft, and all four are sent.
    void allCallsKeepsTheOtherRules()
    {
        // The stored rules give busy, unanswered and offline targets, so turning on the always
        // rule must leave those three set.
        draft->choose(Draft::Rule::Always, Draft::Choice::Hangup);
        QCOMPARE(draft->busy().label, "My voicemail");
        // value_or(false) makes an empty result count as a failed save.
        QVERIFY(test::await(draft->saveDraft()).value.value_or(false));
        // The dashboard records each request; the last PUT is the one this save sent.
        const auto sent = pbx().requests("PUT", "api/me/forwarding").constLast();
        const Forwarding body =
            Forwarding::read(JsonReader(QJsonDocument::fromJson(sent.body).object()));
        // The body read back equals the whole draft, not only the edited rule.
        QCOMPARE(body, draft->draft());
        QVERIFY(body.busy && body.noAnswer && body.offline && body.always);
    }

    // Saved: `saved` closes the editor unless the draft was edited while the save ran; those
    // edits stay to be saved next. Refused: the draft stays, to try again.
    void saving_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("editWhileSaving");
        QTest::addColumn<bool>("closes");

        QTest::newRow("saved") << false << false << true;
        QTest::newRow("saved, edited meanwhile") << false << true << false;
        QTest::newRow("refused") << true << false << false;
    }
    void saving()
    {
        QFETCH(bool, refused);
        QFETCH(bool, editWhileSaving);
        QFETCH(bool, closes);

        // The refusal also gets a 200 ms delay in the next line, so in every row saving() is still
        // true while the test checks it and edits.
        Fault slow = refused ? Fault::status(422, "bad target") : Fault::delayed(200ms);
        slow.delay = 200ms;
        pbx().setFault("PUT", "api/me/forwarding", slow);
        draft->choose(Draft::Rule::Busy, Draft::Choice::Hangup);
        QSignalSpy saved(draft.get(), &Draft::saved);
        // test::start runs the task without waiting for it, so the draft can be inspected and
        // edited mid-save.
        auto running = test::start(draft->saveDraft());
        QVERIFY(draft->saving());
        if (editWhileSaving)
            draft->choose(Draft::Rule::Offline, Draft::Choice::Off);
        // Waits up to 20 s for the save task to finish.
        QVERIFY(QTest::qWaitFor([&] { return running->done; }, 20000));
        QVERIFY(!draft->saving());
        QCOMPARE(saved.size(), closes ? 1 : 0);
        QCOMPARE(draft->busy().label, "Hang up");
        // The offline rule stays on unless it was turned off while the save ran.
        QCOMPARE(draft->offline().on, !editWhileSaving);
        // The draft counts as unedited only after a save that succeeded with no edit made
        // meanwhile.
        QCOMPARE(draft->edited(), !closes);
    }
};

// Runs the tests with a QCoreApplication, with no GUI or windows.
QTEST_GUILESS_MAIN(ForwardingDraftTest)
#include "ForwardingDraftTest.moc"
