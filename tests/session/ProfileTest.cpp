/*
 * Tests Profile against a signed-in scope backed by the in-process development dashboard. Saving
 * forwarding rules and switching do-not-disturb send requests whose answers are shaped by faults
 * set on the dashboard beforehand. Each test then checks three things: what lands in the scope's
 * user, how many meEdited signals fired, and which failure texts arrived. init builds a fresh
 * scope and Profile for every test and wires meEdited the way a session would. cleanup destroys
 * the profile before the scope it was built over.
 */
#include "session/Profile.h"
#include "SignedInScope.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace kq;
using namespace std::chrono_literals;
using devpbx::Fault;
using devpbx::HttpReply;

namespace {

// Only the always-target is set, to an external number. Rules built from the same number compare
// equal, and rules built from different numbers tell what was sent apart from what the server
// stored.
Forwarding rules(const QString& number)
{
    Forwarding f;
    f.always = Target::external(number);
    return f;
}

// A 500 refusal held back by the given delay, so a later request can go out and be answered before
// this one's refusal comes back.
Fault refusedAfter(std::chrono::milliseconds delay)
{
    Fault fault = Fault::status(500, "no");
    fault.delay = delay;
    return fault;
}

// One do-not-disturb change: the value asked for, and how the server answers it.
struct Change {
    bool wanted = false;
    // Accepted sets no fault on the route. The Late answers come after 400 ms, long enough for the
    // next change in a row to be sent first.
    enum { Accepted, Refused, AcceptedLate, RefusedLate } answer = Accepted;
};

} // namespace

// The user's forwarding rules and do-not-disturb flag, changed on the development dashboard and
// handed back to the session as an edited user.
class ProfileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SignedInScope> scope;
    std::unique_ptr<Profile> profile;
    // Texts from Profile::failed, in the order they arrived since init.
    QStringList failures;
    // How many times meEdited fired since init; each emission also stored the edited user in the
    // scope.
    int edits = 0;

    devpbx::DevPbx& pbx() { return scope->pbx(); }
    // Do-not-disturb changes are PATCHed to the user's own resource, so this count is the number
    // of changes that reached the server.
    qsizetype patches() { return pbx().requests("PATCH", "api/users/u-anna").size(); }

private slots:
    void init()
    {
        scope = std::make_unique<test::SignedInScope>();
        QVERIFY(scope->start());
        // The scope's user is read from the dashboard's own record, so every test starts from what
        // the server holds.
        scope->user = Me::read(JsonReader(pbx().company().me()));
        profile = std::make_unique<Profile>(*scope);
        failures.clear();
        edits = 0;
        // What the session does with an edited user: it keeps it.
        connect(profile.get(), &Profile::meEdited, this, [this](const Me& me) {
            scope->user = me;
            ++edits;
            // The profile is refreshed from the user just stored, so its view values follow the
            // edit as they would under a real session.
            profile->refresh();
        });
        connect(profile.get(), &Profile::failed, this,
                [this](const QString& text) { failures << text; });
    }
    void cleanup()
    {
        // The profile is built over the scope, so it goes first.
        profile.reset();
        scope.reset();
    }

    // The user gets the rules as the server stored them, not as they were sent.
    void forwardingSaved()
    {
        // The server answers with +4930999 while the request carries +4930111, so the test can
        // tell whether the user takes the server's answer or what was sent.
        pbx().setFault("PUT", "api/me/forwarding",
                       Fault::answer(HttpReply::json(rules("+4930999").toJson())));
        const auto saved = test::await(profile->saveForwarding(rules("+4930111")));
        QCOMPARE(saved.value, std::optional(true));
        QCOMPARE(scope->user->forwarding, std::optional(rules("+4930999")));
        // The body of the last PUT is read back to show that the request itself carried the rules
        // asked for.
        const auto sent = pbx().requests("PUT", "api/me/forwarding").constLast();
        QCOMPARE(Forwarding::read(JsonReader(QJsonDocument::fromJson(sent.body).object())),
                 rules("+4930111"));
        QCOMPARE(edits, 1);
        QVERIFY(!profile->savingForwarding());
    }

    void forwardingRefused()
    {
        // Kept to show that a refusal leaves the user's rules exactly as they were. The 422 comes
        // back as the generic refusal text.
        const std::optional<Forwarding> before = scope->user->forwarding;
        pbx().setFault("PUT", "api/me/forwarding", Fault::status(422, "bad target"));
        const auto saved = test::await(profile->saveForwarding(rules("+4930111")));
        QCOMPARE(saved.value, std::optional(false));
        QCOMPARE(failures, QStringList{"The server refused this request."});
        QCOMPARE(scope->user->forwarding, before);
        QCOMPARE(edits, 0);
    }

    void forwardingWithoutUserStillSaves()
    {
        // With no user, the save still reaches the server and changes the stored record, but no
        // edited user is emitted because there is none to edit.
        scope->user.reset();
        const auto saved = test::await(profile->saveForwarding(rules("+4930111")));
        QCOMPARE(saved.value, std::optional(true));
        QCOMPARE(edits, 0);
        QCOMPARE(pbx()
                     .company()
                     .me()[QStringLiteral("forwarding")][QStringLiteral("always")]
                          [QStringLiteral("number")]
                     .toString(),
                 QStringLiteral("+4930111"));
    }

    void forwardingAnswerAfterSignOutIsDropped()
    {
        // The 300 ms delay keeps the answer in flight while the scope signs out. The save then
        // ends false, with no edit and no failure text.
        Fault slow = Fault::delayed(300ms);
        pbx().setFault("PUT", "api/me/forwarding", slow);
        auto save = test::start(profile->saveForwarding(rules("+4930111")));
        QVERIFY(profile->savingForwarding());
        scope->signOut();
        QVERIFY(QTest::qWaitFor([&] { return save->done; }, 20000));
        QCOMPARE(save->value, std::optional(false));
        QCOMPARE(edits, 0);
        QVERIFY(failures.isEmpty());
    }

    // One or more changes, answered in the order the table says; what the switch shows once
    // every answer is in, and what it showed right after each change.
    void doNotDisturb_data()
    {
        // Each row gives the starting value, a sequence of changes and their answers, the final
        // value, and the expected failure count. Take "earlier accepted late, later refused":
        // false is switched to true (accepted 400 ms later), then to false (refused at once). One
        // failure arrives, and the late acceptance leaves the switch at true.
        QTest::addColumn<std::optional<bool>>("before");
        QTest::addColumn<QList<Change>>("changes");
        QTest::addColumn<std::optional<bool>>("after");
        QTest::addColumn<int>("failed");

        using C = Change;
        const std::optional<bool> none;
        QTest::newRow("accepted") << std::optional(false) << QList{C{true, C::Accepted}}
                                  << std::optional(true) << 0;
        QTest::newRow("refused: back to false")
            << std::optional(false) << QList{C{true, C::Refused}} << std::optional(false) << 1;
        QTest::newRow("refused: back to no value")
            << none << QList{C{true, C::Refused}} << none << 1;
        QTest::newRow("refused while already on stays on")
            << std::optional(true) << QList{C{true, C::Refused}} << std::optional(true) << 1;
        QTest::newRow("earlier accepted late, later refused")
            << std::optional(false) << QList{C{true, C::AcceptedLate}, C{false, C::Refused}}
            << std::optional(true) << 1;
        QTest::newRow("earlier refused late, later accepted")
            << std::optional(false) << QList{C{true, C::RefusedLate}, C{false, C::Accepted}}
            << std::optional(false) << 1;
        QTest::newRow("same value twice, the earlier refused late")
            << std::optional(false) << QList{C{true, C::RefusedLate}, C{true, C::Accepted}}
            << std::optional(true) << 1;
        QTest::newRow("both refused")
            << std::optional(true) << QList{C{false, C::RefusedLate}, C{true, C::Refused}}
            << std::optional(true) << 2;
    }
    void doNotDisturb()
    {
        QFETCH(std::optional<bool>, before);
        QFETCH(QList<Change>, changes);
        QFETCH(std::optional<bool>, after);
        QFETCH(int, failed);

        // The fault for each change is set just before that change is asked for, so it shapes that
        // change's request.
        scope->user->dnd = before;
        QList<std::shared_ptr<test::Outcome<void>>> running;
        for (const Change& change : changes) {
            switch (change.answer) {
            case Change::Accepted:
                break;
            case Change::Refused:
                pbx().setFault("PATCH", "api/users/u-anna", Fault::status(500, "no"));
                break;
            case Change::AcceptedLate:
                pbx().setFault("PATCH", "api/users/u-anna", Fault::delayed(400ms));
                break;
            case Change::RefusedLate:
                pbx().setFault("PATCH", "api/users/u-anna", refusedAfter(400ms));
                break;
            }
            running.append(test::start(profile->setDoNotDisturb(change.wanted)));
            // The user's value moves to the wanted one before any answer arrives.
            QCOMPARE(scope->user->dnd, std::optional(change.wanted)); // the switch moves at once
            // Each request is on the wire before the next is asked.
            QVERIFY(QTest::qWaitFor([&] { return patches() == running.size(); }, 20000));
        }
        // Only once every change has its answer are the final value and the failure count
        // meaningful.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(running.begin(), running.end(), [](auto& r) { return r->done; });
            },
            20000));
        QCOMPARE(scope->user->dnd, after);
        QCOMPARE(failures.size(), failed);
    }

    void doNotDisturbWithoutUserSendsNothing()
    {
        scope->user.reset();
        // With no user there is nothing to patch: the change completes at once and sends no
        // request.
        QVERIFY(test::await(profile->setDoNotDisturb(true)).done);
        QCOMPARE(patches(), 0);
        QCOMPARE(edits, 0);
    }

    void doNotDisturbAnswerAfterSignOutIsDropped()
    {
        scope->user->dnd = false;
        pbx().setFault("PATCH", "api/users/u-anna", refusedAfter(300ms));
        auto change = test::start(profile->setDoNotDisturb(true));
        // The switch already counts as one edit before the answer. After sign-out and reset, the
        // late refusal must neither send a second edit back nor report a failure.
        QCOMPARE(edits, 1);
        scope->signOut();
        profile->reset();
        QVERIFY(QTest::qWaitFor([&] { return change->done; }, 20000));
        QCOMPARE(edits, 1);
        QVERIFY(failures.isEmpty());
    }

    // What the views read follows the user the session holds, and notifies only on a change.
    void viewValues_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("forwarding");
        QTest::addColumn<QString>("summary");

        // "always wins over busy": when the always rule is set, the summary reads "All calls"
        // whatever else is set. Otherwise it counts the rules that are set, and an object whose
        // rules are all null reads "Off".
        QTest::newRow("nobody signed in") << false << QString() << "Off";
        QTest::newRow("no rules object") << true << QString() << "Off";
        QTest::newRow("every rule off")
            << true << R"({"always":null,"busy":null,"noAnswer":null,"offline":null})"
            << "Off";
        QTest::newRow("always wins over busy")
            << true << R"({"always":{"type":"hangup"},"busy":{"type":"hangup"}})"
            << "All calls";
        QTest::newRow("busy and offline")
            << true << R"({"busy":{"type":"hangup"},"offline":{"type":"external","number":"+1"}})"
            << "2 rules";
        QTest::newRow("one rule") << true
                                  << R"({"noAnswer":{"afterS":20,"target":{"type":"hangup"}}})"
                                  << "1 rules";
    }
    void viewValues()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, forwarding);
        QFETCH(QString, summary);

        if (!signedIn) {
            scope->user.reset();
        } else {
            // Signed-in rows expect do-not-disturb on and the box "vm-1", so both are set here.
            // The forwarding starts absent and is filled from the row's JSON only when the row has
            // some.
            scope->user->dnd = true;
            scope->user->voicemailBoxId = QStringLiteral("vm-1");
            scope->user->forwarding.reset();
            if (!forwarding.isEmpty())
                scope->user->forwarding = Forwarding::read(
                    JsonReader(QJsonDocument::fromJson(forwarding.toUtf8()).object()));
        }
        QSignalSpy summaries(profile.get(), &Profile::forwardingChanged);
        QSignalSpy switches(profile.get(), &Profile::doNotDisturbChanged);
        // Refreshing twice checks that the second refresh, with nothing changed, notifies nothing:
        // the switch changes once at most and the summary at most once.
        profile->refresh();
        profile->refresh();
        QCOMPARE(profile->forwardingSummary(), summary);
        QCOMPARE(profile->doNotDisturb(), signedIn);
        QCOMPARE(profile->voicemailBoxId(), signedIn ? QStringLiteral("vm-1") : QString());
        QCOMPARE(switches.size(), signedIn ? 1 : 0);
        QVERIFY(summaries.size() <= 1);
        // With no user, or no rules object, forwarding() is an empty Forwarding.
        QCOMPARE(profile->forwarding(),
                 signedIn && scope->user->forwarding ? *scope->user->forwarding : Forwarding{});
    }

    // The view's switch: on at once, back off when the server refuses.
    void requestedSwitchSpringsBackWhenRefused()
    {
        scope->user->dnd = false;
        // The refresh first shows the switch as off, so the two notifications counted below are on
        // and then back off.
        profile->refresh();
        pbx().setFault("PATCH", "api/users/u-anna", refusedAfter(200ms));
        QSignalSpy switches(profile.get(), &Profile::doNotDisturbChanged);
        profile->requestDoNotDisturb(true);
        QVERIFY(profile->doNotDisturb());
        // requestDoNotDisturb returns nothing to await, so the test waits for the second
        // notification: the refusal 200 ms later turning the switch back off.
        QVERIFY(QTest::qWaitFor([&] { return switches.size() == 2; }, 20000));
        QVERIFY(!profile->doNotDisturb());
        QCOMPARE(failures.size(), 1);
    }
};

QTEST_GUILESS_MAIN(ProfileTest)
#include "ProfileTest.moc"
