#include "ConferenceRoster.h"
#include "data/JsonReader.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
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
    participant.party.number = QStringLiteral("2") + id;
    if (!userId.isEmpty())
        participant.party.userId = userId;
    if (joinedAt != QStringLiteral("-"))
        participant.joinedAt = live::Stamp(joinedAt);
    return participant;
}

QStringList ids(const QList<live::Participant>& participants)
{
    QStringList out;
    for (const auto& participant : participants)
        out.append(participant.id);
    return out;
}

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
        QTest::newRow("case differs") << "U-ANNA" << QVariant("u-anna") << false;
        QTest::newRow("no user id") << "" << QVariant("u-anna") << false;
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
        QTest::newRow("fractions count") << QList{member("a", {}, "2026-12-15T10:00:00.5Z"),
                                                  member("b", {}, "2026-12-15T10:00:00Z")}
                                         << QStringList{"b", "a"};
        QTest::newRow("same instant, other texts: roster order")
            << QList{member("a", {}, "2026-12-15T11:00:00+01:00"),
                     member("b", {}, "2026-12-15T10:00:00Z"), member("c", {}, "1797328800")}
            << QStringList{"a", "b", "c"};
        QTest::newRow("no join time first, after me")
            << QList{member("a", {}, "2026-12-15T10:00:00Z"), member("b"),
                     member("me", "u-anna", "2026-12-15T10:01:00Z"), member("c")}
            << QStringList{"me", "b", "c", "a"};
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

    void picture()
    {
        Directory directory;
        DirectoryEntry ben;
        ben.id = "u-ben";
        ben.avatar = AvatarRef{"/avatars/ben.jpg", "3"};
        DirectoryEntry zoe;
        zoe.id = "u-zoe";
        DirectoryEntry group;
        group.id = "u-group";
        group.avatar = AvatarRef{"/avatars/group.jpg", "1"};
        directory.users = {ben, zoe};
        directory.groups = {group};
        QCOMPARE(ConferenceRoster::picture(member("p", "u-ben"), directory), ben.avatar);
        QCOMPARE(ConferenceRoster::picture(member("p", "u-zoe"), directory), std::nullopt);
        // Users only: a group with the same id is not the participant.
        QCOMPARE(ConferenceRoster::picture(member("p", "u-group"), directory), std::nullopt);
        QCOMPARE(ConferenceRoster::picture(member("p"), directory), std::nullopt);
        QCOMPARE(ConferenceRoster::picture(member("p", "u-ben"), std::nullopt), std::nullopt);
    }

    // A talking or muted change is one row's dataChanged; a new participant resets.
    void rowsFollowTheRoster()
    {
        ConferenceRoster roster;
        QAbstractItemModelTester tester(&roster,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        roster.setMeId("u-anna");
        live::Conference conference;
        conference.id = "conf-a";
        conference.participants = {member("a", "u-ben", "2026-12-15T10:00:00Z"),
                                   member("me", "u-anna", "2026-12-15T10:01:00Z")};
        QSignalSpy count(&roster, &ConferenceRoster::countChanged);
        roster.setConference(conference);
        QCOMPARE(roster.count(), 2);
        QCOMPARE(count.count(), 1);
        QCOMPARE(roster.data(roster.index(0), ConferenceRoster::IdRole), "me");
        QCOMPARE(roster.data(roster.index(0), ConferenceRoster::IsMeRole), true);
        QCOMPARE(roster.data(roster.index(1), ConferenceRoster::DisplayNameRole), "2a");

        QSignalSpy changed(&roster, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&roster, &QAbstractItemModel::modelReset);
        conference.participants[0].talking = true;
        conference.participants[0].party.name = "Ben Okafor";
        roster.setConference(conference);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(roster.data(roster.index(1), ConferenceRoster::TalkingRole), true);
        QCOMPARE(roster.data(roster.index(1), ConferenceRoster::DisplayNameRole), "Ben Okafor");

        conference.participants.append(member("b"));
        conference.locked = true;
        roster.setConference(conference);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(roster.count(), 3);
        QVERIFY(roster.locked());

        // Signed out: nobody is "me", the roster order alone counts.
        roster.setMeId({});
        QCOMPARE(roster.data(roster.index(0), ConferenceRoster::IdRole), "b");
        QCOMPARE(roster.data(roster.index(2), ConferenceRoster::IsMeRole), false);
    }
};

QTEST_GUILESS_MAIN(ConferenceRosterTest)
#include "ConferenceRosterTest.moc"
