/*
 * Tests ConferenceRoster, the list model of a conference's participants: its static isMe and
 * ordered rules, its rows and roles, the edits a new roster brings, and the avatars a directory
 * store gives. Every model here runs under QAbstractItemModelTester, which fails the test on any
 * inconsistent signal or index. Edits records the model's change signals as short strings, so each
 * data row states the exact sequence expected. editsFollowAnyRoster compares the rows with
 * ordered() after hundreds of random changes.
 */
#include "ConferenceRoster.h"
#include "data/JsonReader.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "session/SignedInScope.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace kq;
using kq::ui::ConferenceRoster;

namespace {

// A participant with this id, user id (none for "") and join time (none for "-").
live::Participant member(const QString& id, const QString& userId = {},
                         const QString& joinedAt = QStringLiteral("-"))
{
    live::Participant participant;
    participant.id = id;
    // The number is "2" plus the id, so a participant without a name displays as "2me" in
    // rowsShowTheRoster.
    participant.party.number = QStringLiteral("2") + id;
    if (!userId.isEmpty())
        participant.party.userId = userId;
    // Only the "-" default means no join time; any other text, even unreadable, is stored as a
    // stamp.
    if (joinedAt != QStringLiteral("-"))
        participant.joinedAt = live::Stamp(joinedAt);
    return participant;
}

// A join time some seconds into the hour.
QString joined(int second)
{
    // Worked: second 75 gives minute 01 and second 15.
    return QStringLiteral("2026-12-15T10:%1:%2Z")
        .arg(second / 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

QStringList ids(const QList<live::Participant>& participants)
{
    QStringList out;
    for (const auto& participant : participants)
        out.append(participant.id);
    return out;
}

// Reads the ids in row order through the model's own data(), as a view would.
QStringList shown(const ConferenceRoster& roster)
{
    QStringList out;
    for (int i = 0; i < roster.rowCount(); ++i)
        out.append(roster.data(roster.index(i), ConferenceRoster::IdRole).toString());
    return out;
}

QList<bool> pictured(const ConferenceRoster& roster)
{
    QList<bool> out;
    for (int i = 0; i < roster.rowCount(); ++i)
        out.append(roster.data(roster.index(i), ConferenceRoster::HasAvatarRole).toBool());
    return out;
}

// The edits a model announces, in order: "+first-last" inserted, "-first-last" removed,
// "~first-last" changed, "reset".
struct Edits {
    QStringList all;
    explicit Edits(QAbstractItemModel& model)
    {
        // range builds one handler per sign, so inserts and removals are written in the same form.
        const auto range = [this](const char* what) {
            return [this, what](const QModelIndex&, int first, int last) {
                all.append(QStringLiteral("%1%2-%3").arg(what).arg(first).arg(last));
            };
        };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, range("+"));
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, range("-"));
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             all.append(QStringLiteral("~%1-%2").arg(from.row()).arg(to.row()));
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset,
                         [this] { all.append(QStringLiteral("reset")); });
        // A move is logged only as "moved", which no expected row contains, so a model that moves
        // rows instead of removing and inserting fails.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this] { all.append(QStringLiteral("moved")); });
    }
};

} // namespace

class ConferenceRosterTest : public QObject {
    Q_OBJECT

private slots:
    void me_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QVariant>("meId");
        QTest::addColumn<bool>("isMe");
        QTest::newRow("same id") << "u-anna" << QVariant("u-anna") << true;
        QTest::newRow("other id") << "u-ben" << QVariant("u-anna") << false;
        // Ids compare with case, so "U-ANNA" does not match.
        QTest::newRow("case differs") << "U-ANNA" << QVariant("u-anna") << false;
        QTest::newRow("no user id") << "" << QVariant("u-anna") << false;
        // An invalid QVariant becomes nullopt: with nobody signed in, nobody is me.
        QTest::newRow("nobody signed in") << "u-anna" << QVariant() << false;
    }
    void me()
    {
        QFETCH(QString, userId);
        QFETCH(QVariant, meId);
        QFETCH(bool, isMe);
        const auto me = meId.isValid() ? std::optional(meId.toString()) : std::nullopt;
        QCOMPARE(ConferenceRoster::isMe(member("p", userId), me), isMe);
    }

    // Me first, then by the instant of joining; no join time first, unreadable times last,
    // equal instants in roster order.
    void order_data()
    {
        QTest::addColumn<QList<live::Participant>>("roster");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("me first although last to join")
            << QList{member("a", "u-ben", "2026-12-15T10:00:00Z"),
                     member("me", "u-anna", "2026-12-15T10:05:00Z")}
            << QStringList{"me", "a"};
        // As text "10:00:00+01:00" sorts after "09:30:00Z"; as an instant it is earlier.
        QTest::newRow("instant, not text") << QList{member("a", {}, "2026-12-15T09:30:00Z"),
                                                    member("b", {}, "2026-12-15T10:00:00+01:00")}
                                           << QStringList{"b", "a"};
        // Half a second later is still later, so b goes first.
        QTest::newRow("fractions count") << QList{member("a", {}, "2026-12-15T10:00:00.5Z"),
                                                  member("b", {}, "2026-12-15T10:00:00Z")}
                                         << QStringList{"b", "a"};
        // All three texts are expected to be one instant, so the tie keeps the input order.
        QTest::newRow("same instant, other texts: roster order")
            << QList{member("a", {}, "2026-12-15T11:00:00+01:00"),
                     member("b", {}, "2026-12-15T10:00:00Z"), member("c", {}, "1797328800")}
            << QStringList{"a", "b", "c"};
        // Both participants without a join time follow me in roster order, before any timed one.
        QTest::newRow("no join time first, after me")
            << QList{member("a", {}, "2026-12-15T10:00:00Z"), member("b"),
                     member("me", "u-anna", "2026-12-15T10:01:00Z"), member("c")}
            << QStringList{"me", "b", "c", "a"};
        // "soon" cannot be read, so a goes after every readable time.
        QTest::newRow("unreadable time last")
            << QList{member("a", {}, "soon"), member("b", {}, "2026-12-15T10:00:00Z")}
            << QStringList{"b", "a"};
        QTest::newRow("empty") << QList<live::Participant>{} << QStringList{};
    }
    void order()
    {
        QFETCH(QList<live::Participant>, roster);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(ConferenceRoster::ordered(roster, QStringLiteral("u-anna"))), expected);
    }

    // Who is "me", the display names and the lock as the rows show them.
    void rowsShowTheRoster()
    {
        ConferenceRoster roster;
        QAbstractItemModelTester tester(&roster,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // meId is set before the conference, so the first roster already puts me first.
        roster.setMeId("u-anna");
        live::Conference conference;
        conference.id = "conf-a";
        conference.participants = {member("a", "u-ben", "2026-12-15T10:00:00Z"),
                                   member("me", "u-anna", "2026-12-15T10:01:00Z")};
        conference.participants[0].party.name = "Ben Okafor";
        conference.locked = true;
        QSignalSpy count(&roster, &ConferenceRoster::countChanged);
        roster.setConference(conference);
        QCOMPARE(roster.count(), 2);
        // A single countChanged for going from 0 to 2 rows.
        QCOMPARE(count.count(), 1);
        QVERIFY(roster.locked());
        QCOMPARE(roster.data(roster.index(0), ConferenceRoster::IdRole), "me");
        QCOMPARE(roster.data(roster.index(0), ConferenceRoster::IsMeRole), true);
        QCOMPARE(roster.data(roster.index(0), ConferenceRoster::DisplayNameRole), "2me");
        QCOMPARE(roster.data(roster.index(1), ConferenceRoster::DisplayNameRole), "Ben Okafor");
        // No directory is set, so no row has a picture.
        QCOMPARE(roster.data(roster.index(1), ConferenceRoster::HasAvatarRole), false);

        // Signed out: nobody is "me", the join times alone order the tiles.
        roster.setMeId({});
        // Without meId the join times alone decide: a joined a minute before me.
        QCOMPARE(shown(roster), (QStringList{"a", "me"}));
        QCOMPARE(roster.data(roster.index(1), ConferenceRoster::IsMeRole), false);
    }

    // A new roster reaches the rows as the edits that make it: who leaves is removed, who
    // joins is inserted, a changed participant is one row's change, and a participant who
    // joins again moves. The model is reset only when a roster is unlike the one before.
    void edits_data()
    {
        QTest::addColumn<QList<live::Participant>>("before");
        QTest::addColumn<QList<live::Participant>>("after");
        QTest::addColumn<QStringList>("edits");

        // Ids p<from> up to p<to-1>, each joining i seconds into the hour, so the list is already
        // in order.
        const auto roster = [](int from, int to) {
            QList<live::Participant> out;
            for (int i = from; i < to; ++i)
                out.append(member(QStringLiteral("p%1").arg(i), {}, joined(i)));
            return out;
        };
        const QList<live::Participant> five = roster(0, 5);
        QTest::newRow("one joins") << five << roster(0, 6) << QStringList{"+5-5"};
        QTest::newRow("one leaves") << five << (roster(0, 2) + roster(3, 5)) << QStringList{"-2-2"};
        // p1 and p2 go in one ranged removal of rows 1-2; p5 then lands at row 3, after the three
        // rows left.
        QTest::newRow("two leave together, one joins")
            << five << (roster(0, 1) + roster(3, 6)) << QStringList{"-1-2", "+3-3"};
        auto talking = five;
        talking[3].talking = true;
        QTest::newRow("one talks") << five << talking << QStringList{"~3-3"};
        auto muted = five;
        muted[1].muted = muted[2].muted = muted[4].muted = true;
        // Adjacent changed rows merge into one range: rows 1-2, then row 4 on its own.
        QTest::newRow("three muted") << five << muted << QStringList{"~1-2", "~4-4"};
        auto rejoined = five;
        // p1 goes to the end with a later join time: removed from row 1, inserted at row 4, the
        // last after removal.
        rejoined.append(rejoined.takeAt(1));
        rejoined.last().joinedAt = live::Stamp(joined(9));
        QTest::newRow("one joins again") << five << rejoined << QStringList{"-1-1", "+4-4"};
        QTest::newRow("first roster") << QList<live::Participant>{} << five << QStringList{"+0-4"};
        // With no ids in common, everything is removed and the new roster inserted, still without
        // a reset.
        QTest::newRow("another roster") << five << roster(10, 13) << QStringList{"-0-4", "+0-2"};
        QTest::newRow("emptied") << five << QList<live::Participant>{} << QStringList{"-0-4"};
        // The same id twice (the feed keeps what the server sends): matched in turn.
        auto twice = five;
        // p1 appears again with a later time; matching in turn keeps both entries, so adding p8 is
        // one insert at row 6.
        twice.append(member("p1", {}, joined(7)));
        auto twiceGrown = twice;
        twiceGrown.append(member("p8", {}, joined(8)));
        QTest::newRow("an id held twice") << twice << twiceGrown << QStringList{"+6-6"};
        // Every other participant replaced: more edits than a reset costs.
        const QList<live::Participant> many = roster(0, 200);
        // Replacing every second of 200 participants would take a hundred single-row removals and
        // as many inserts, so a reset is expected instead.
        QList<live::Participant> scattered = many;
        for (int i = 0; i < many.size(); i += 2)
            scattered[i] = member(QStringLiteral("q%1").arg(i), {}, joined(i));
        QTest::newRow("scattered everywhere") << many << scattered << QStringList{"reset"};
    }
    void edits()
    {
        QFETCH(QList<live::Participant>, before);
        QFETCH(QList<live::Participant>, after);
        QFETCH(QStringList, edits);
        ConferenceRoster roster;
        QAbstractItemModelTester tester(&roster,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        live::Conference conference;
        conference.participants = before;
        roster.setConference(conference);
        QCOMPARE(shown(roster), ids(before));

        // Recording starts after the first roster, so only the second roster's edits are compared.
        Edits seen(roster);
        conference.participants = after;
        roster.setConference(conference);
        QCOMPARE(seen.all, edits);
        // meId is never set here, so the expected order has nobody as me; comparing the talking
        // flag per row checks that changed data reached the right rows.
        const QList<live::Participant> expected = ConferenceRoster::ordered(after, std::nullopt);
        QCOMPARE(shown(roster), ids(expected));
        for (int i = 0; i < roster.count(); ++i)
            QCOMPARE(roster.data(roster.index(i), ConferenceRoster::TalkingRole),
                     expected.at(i).talking);
    }

    // Rosters changed at random, many steps in a row: the rows always show the roster in its
    // order, through whichever edits.
    void editsFollowAnyRoster()
    {
        ConferenceRoster roster;
        QAbstractItemModelTester tester(&roster,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        roster.setMeId("u-me");
        // A fixed seed gives each run the same sequence, so a failure reproduces.
        QRandomGenerator random(72);
        live::Conference conference;
        int next = 0;
        for (int step = 0; step < 400; ++step) {
            auto& people = conference.participants;
            // Every tenth step makes 1 to 40 changes at once, the others 1 to 3.
            const int changes = 1 + int(random.bounded(step % 10 == 0 ? 40 : 3));
            for (int c = 0; c < changes; ++c) {
                const quint32 what = random.bounded(6);
                // Joins take two of six choices, and an empty roster always gets a join, so the
                // other choices have someone to act on.
                if (what <= 1 || people.isEmpty()) {
                    // Some join at the same instant; some are the user; some ids come back.
                    const QString id = random.bounded(4) == 0 && next
                                           ? QStringLiteral("p%1").arg(random.bounded(next))
                                           : QStringLiteral("p%1").arg(next++);
                    // One join in twenty is the signed-in user, so me can appear more than once.
                    live::Participant joining = member(id, random.bounded(20) == 0 ? "u-me" : "",
                                                       joined(int(random.bounded(50))));
                    people.insert(random.bounded(people.size() + 1), joining);
                } else if (what == 2) {
                    people.removeAt(random.bounded(people.size()));
                } else if (what == 3) {
                    people[random.bounded(people.size())].talking ^= true;
                } else if (what == 4) {
                    people[random.bounded(people.size())].joinedAt =
                        live::Stamp(joined(int(random.bounded(50))));
                } else {
                    // Moves change only the input order, which decides between equal join times.
                    people.move(random.bounded(people.size()), random.bounded(people.size()));
                }
            }
            roster.setConference(conference);
            // Every 50 steps meId changes: cleared on multiples of 100, set on the others, so me
            // keeps moving between first place and its join-time place.
            if (step % 50 == 0)
                roster.setMeId(step % 100 ? "u-me" : "");
            const auto me = roster.meId().isEmpty() ? std::nullopt : std::optional(roster.meId());
            const QList<live::Participant> expected = ConferenceRoster::ordered(people, me);
            QCOMPARE(shown(roster), ids(expected));
            for (int i = 0; i < roster.count(); ++i)
                QCOMPARE(roster.data(roster.index(i), ConferenceRoster::TalkingRole),
                         expected.at(i).talking);
        }
    }

    // The pictures come from the directory's users by id, and follow a new directory.
    void pictures()
    {
        test::SignedInScope scope;
        QVERIFY(scope.start());
        QJsonObject& data = scope.pbx().company().data();
        // The PBX's company users are replaced before loading, so only u-ben has an avatar at
        // first.
        data.insert("users", QJsonArray{QJsonObject{{"id", "u-ben"},
                                                    {"name", "Ben Okafor"},
                                                    {"avatar", QJsonObject{{"url", "/a/ben.jpg"},
                                                                           {"version", "3"}}}},
                                        QJsonObject{{"id", "u-zoe"}, {"name", "Zoë"}}});
        DirectoryStore directory(scope);
        QVERIFY(test::await(directory.load()).done);

        ConferenceRoster roster;
        QAbstractItemModelTester tester(&roster,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        live::Conference conference;
        conference.participants = {member("ben", "u-ben", joined(1)),
                                   member("zoe", "u-zoe", joined(2)), member("out", {}, joined(3))};
        roster.setConference(conference);
        // With no directory, no row has a picture.
        QCOMPARE(pictured(roster), (QList<bool>{false, false, false}));
        Edits seen(roster);
        roster.setDirectory(&directory);
        QCOMPARE(pictured(roster), (QList<bool>{true, false, false}));
        QCOMPARE(roster.data(roster.index(0), ConferenceRoster::AvatarRole).value<AvatarRef>().url,
                 "/a/ben.jpg");
        // Only the row that gains a picture changes, in one dataChanged, not a reset; rows are
        // ben, zoe, out by join time.
        QCOMPARE(seen.all, QStringList{"~0-0"});

        // The reloaded directory moves the avatar to u-zoe; the rows follow without calling
        // setDirectory again.
        data.insert("users", QJsonArray{QJsonObject{{"id", "u-zoe"},
                                                    {"name", "Zoë"},
                                                    {"avatar", QJsonObject{{"url", "/a/zoe.jpg"},
                                                                           {"version", "1"}}}}});
        QVERIFY(test::await(directory.load()).done);
        QCOMPARE(pictured(roster), (QList<bool>{false, true, false}));
    }
};

QTEST_GUILESS_MAIN(ConferenceRosterTest)
#include "ConferenceRosterTest.moc"
