/*
 * Exercises what Live publishes for views: presence and queue boards as list models, and the
 * followed call, conference and group counts as QObject properties. QAbstractItemModelTester and
 * signal spies check that changes touch single rows where the code can, and reset the list where
 * it cannot. Frames go straight to Live::handle with no connection. One test decodes a frame ahead
 * of time with DecodedFrame and hands it to handle after a reset.
 */
#include "live/DecodedFrame.h"
#include "live/Live.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <numeric>

using namespace kq;

// What views read of the feed: presence as a list model whose changes touch single rows, and the
// followed call's records through typed properties.
class LiveModelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Live> live;

    // Wraps data in a compact envelope and hands it to handle with no connection.
    void feed(const char* type, const char* topic, const QJsonObject& data)
    {
        live->handle(QJsonDocument(QJsonObject{{"type", type}, {"topic", topic}, {"data", data}})
                         .toJson(QJsonDocument::Compact),
                     nullptr);
    }
    static QJsonObject user(const char* state) { return QJsonObject{{"state", state}}; }
    // Users u0, u1, ... idle, but the `busy` ones.
    static QJsonObject users(int count, const QList<int>& busy = {})
    {
        QJsonObject out;
        for (int i = 0; i < count; ++i)
            out.insert(QStringLiteral("u%1").arg(i), user(busy.contains(i) ? "busy" : "idle"));
        return out;
    }
    static QByteArray presenceFrame(const QJsonObject& users)
    {
        return QJsonDocument(QJsonObject{{"type", "snapshot"},
                                         {"topic", "presence"},
                                         {"data", QJsonObject{{"users", users}}}})
            .toJson(QJsonDocument::Compact);
    }

private slots:
    // An empty provider, since these tests never connect.
    void init() { live = std::make_unique<Live>(Live::ConnectionProvider{}); }
    void cleanup() { live.reset(); }

    void presenceChangesTouchOneRow()
    {
        // Read through the QObject property, the same way a view binds to it.
        auto* model = live->property("presence").value<live::PresenceModel*>();
        QVERIFY(model);
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);

        feed("snapshot", "presence",
             QJsonObject{{"users", QJsonObject{{"u1", user("idle")}, {"u3", user("busy")}}}});
        // The first snapshot into an empty model arrives as one reset.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model->rowCount(), 2);

        feed("delta", "presence", QJsonObject{{"userId", "u3"}, {"state", "dnd"}});
        QCOMPARE(changed.size(), 1);
        // u3 sits at row 1, after u1.
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model->stateOf("u3"), "dnd");

        feed("delta", "presence", QJsonObject{{"userId", "u2"}, {"state", "ringing"}});
        QCOMPARE(inserted.size(), 1);
        // u2 is inserted at row 1, between u1 and u3, keeping the rows in user id order.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(model->data(model->index(1), live::PresenceModel::UserIdRole), "u2");
        QCOMPARE(reset.size(), 1);

        // The same state again is no change.
        feed("delta", "presence", QJsonObject{{"userId", "u2"}, {"state", "ringing"}});
        QCOMPARE(changed.size(), 1);
    }

    // A snapshot that keeps the users changes only the rows that differ; other users, or more
    // changes than a few, reset the list; an equal one says nothing.
    void presenceSnapshotsChangeRowsOrReset_data()
    {
        QTest::addColumn<QJsonObject>("next");
        QTest::addColumn<QStringList>("changedUsers");
        QTest::addColumn<int>("resets");
        // One user more than mostChangedRows, so changing every user exceeds the limit and resets,
        // while two changes stay row updates.
        const int many = int(live::PresenceUpdate::mostChangedRows) + 1;
        QList<int> all(many);
        std::iota(all.begin(), all.end(), 0);
        QTest::newRow("equal") << users(many) << QStringList{} << 0;
        QTest::newRow("two changed") << users(many, {3, 7}) << QStringList{"u3", "u7"} << 0;
        QTest::newRow("one user more") << users(many + 1) << QStringList{} << 1;
        // Same count but a different set of users: rows cannot be patched, so the list resets.
        QTest::newRow("another user") << [&] {
            QJsonObject other = users(many);
            other.remove("u2");
            other.insert("u2x", user("idle"));
            return other;
        }() << QStringList{} << 1;
        QTest::newRow("all changed") << users(many, all) << QStringList{} << 1;
    }
    void presenceSnapshotsChangeRowsOrReset()
    {
        QFETCH(QJsonObject, next);
        QFETCH(QStringList, changedUsers);
        QFETCH(int, resets);
        auto* model = live->presenceModel();
        const int many = int(live::PresenceUpdate::mostChangedRows) + 1;
        live->handle(presenceFrame(users(many)), nullptr);
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy presence(live.get(), &Live::presenceChanged);

        live->handle(presenceFrame(next), nullptr);
        QStringList rows;
        // Each dataChanged must cover exactly one row; collect that row's user.
        for (const auto& signal : changed) {
            const auto first = signal.at(0).value<QModelIndex>();
            QCOMPARE(signal.at(1).value<QModelIndex>(), first);
            rows.append(first.data(live::PresenceModel::UserIdRole).toString());
        }
        QCOMPARE(rows, changedUsers);
        QCOMPARE(reset.size(), resets);
        // presenceChanged fires once for any change and not at all for an equal snapshot.
        QCOMPARE(presence.size(), changedUsers.isEmpty() && !resets ? 0 : 1);
        QCOMPARE(model->rowCount(), next.size());
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString id =
                model->data(model->index(row), live::PresenceModel::UserIdRole).toString();
            QCOMPARE(model->data(model->index(row), live::PresenceModel::StateRole),
                     next.value(id).toObject().value("state").toString());
            QCOMPARE(live::presenceText(live->presence().value(id)),
                     next.value(id).toObject().value("state").toString());
        }
    }

    // The feed compares a snapshot with the presence held when it was decoded; after a reset
    // that came in between it resets the list (comparing anew would walk every user on the GUI
    // thread), and is never patched row by row onto an empty list.
    void aSnapshotPreparedBeforeAResetResetsTheList()
    {
        live->handle(presenceFrame(users(3)), nullptr);
        auto decoded = live::DecodedFrame::decode(presenceFrame(users(3, {1})));
        // Compared against the three idle users held now, so the prepared update patches only u1's
        // row.
        decoded.preparePresence(live->presence());
        QVERIFY(decoded.presenceUpdate && decoded.presenceUpdate->changedRows);
        live->reset();
        QCOMPARE(live->presenceModel()->rowCount(), 0);
        QAbstractItemModelTester tester(live->presenceModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(live->presenceModel(), &QAbstractItemModel::modelReset);
        // The list was emptied in between, so the prepared frame resets it to the full snapshot
        // rather than patching rows.
        live->handle(decoded, nullptr);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(live->presenceModel()->rowCount(), 3);
        QCOMPARE(live->presenceModel()->stateOf("u1"), "busy");
        QCOMPARE(live->presence().size(), 3);
    }

    // Queue boards as a list model in queue id order: a board's change touches its row only, a
    // new or ended board inserts or removes its row, an equal one says nothing.
    void boardChangesTouchOneRow()
    {
        auto* model = live->property("boards").value<live::QueueBoardModel*>();
        QVERIFY(model);
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto board = [](const char* name, int waiting) {
            QJsonArray callers;
            for (int i = 0; i < waiting; ++i)
                callers.append(QJsonObject{{"callId", QString::number(i)}, {"state", "waiting"}});
            return QJsonObject{
                {"id", "x"}, {"name", name}, {"waiting", callers}, {"agents", QJsonArray{}}};
        };
        // q2 is watched but has no board yet, so the rows are q1 then q3.
        live->watchQueues({"q1", "q2", "q3"});
        feed("snapshot", "queue:q1", board("One", 0));
        feed("snapshot", "queue:q3", board("Three", 0));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy waiting(model, &live::QueueBoardModel::anyoneWaitingChanged);
        QSignalSpy boardChanged(model, &live::QueueBoardModel::boardChanged);

        feed("delta", "queue:q3", QJsonObject{{"op", "board"}, {"board", board("Three", 2)}});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model->data(model->index(1), live::QueueBoardModel::WaitingCountRole), 2);
        QCOMPARE(model->property("anyoneWaiting").toBool(), true);
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(boardChanged.takeFirst().at(0).toString(), "q3");

        feed("snapshot", "queue:q2", board("Two", 0));
        QCOMPARE(inserted.size(), 1);
        // q2's board is inserted at row 1, between q1 and q3.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(model->data(model->index(1), live::QueueBoardModel::QueueIdRole), "q2");
        QCOMPARE(model->board("q2").name, "Two");

        // An equal board emits no dataChanged.
        feed("snapshot", "queue:q1", board("One", 0));
        QCOMPARE(changed.size(), 1);

        feed("delta", "queue:q3", QJsonObject{{"op", "end"}});
        QCOMPARE(removed.size(), 1);
        // q3 is at row 2 now that q2 sits before it.
        QCOMPARE(removed.first().at(1).toInt(), 2);
        QCOMPARE(model->property("anyoneWaiting").toBool(), false);
        QCOMPARE(model->hasBoard("q3"), false);
        QCOMPARE(boardChanged.size(), 2);
        QCOMPARE(reset.size(), 0);

        live->reset();
        QCOMPARE(model->rowCount(), 0);
    }

    void groupsRingingAreTyped()
    {
        feed("snapshot", "presence",
             QJsonObject{{"users", QJsonObject{}},
                         {"groups", QJsonObject{{"g2", QJsonObject{{"ringing", 3}}},
                                                {"g1", QJsonObject{{"ringing", 0}}}}}});
        // Both groups are listed in id order, and the zero count of g1 is kept.
        const auto groups = live->property("groupsRinging").value<QList<live::GroupRinging>>();
        QCOMPARE(groups, (QList<live::GroupRinging>{{"g1", 0}, {"g2", 3}}));
    }

    void followedRecordsAreTypedProperties()
    {
        live->follow(QStringLiteral("sip-a"));
        const QJsonObject call{{"id", "c1"},
                               {"direction", "inbound"},
                               {"state", "answered"},
                               {"from", QJsonObject{{"number", "201"}, {"name", "Ada"}}},
                               {"to", QJsonObject{{"number", "202"}}},
                               {"conferenceId", "f1"},
                               {"recording", true},
                               {"quality", "fair"},
                               {"myLegs", QJsonArray{QJsonObject{{"sipCallId", "sip-a"}}}}};
        // Following alone sets no current call; it appears once a calls snapshot has a matching
        // leg.
        QCOMPARE(live->property("hasCurrentCall").toBool(), false);
        feed("snapshot", "calls:mine", QJsonObject{{"calls", QJsonArray{call}}});
        QVERIFY(live->property("hasCurrentCall").toBool());
        const auto current = live->property("currentCall").value<live::Call>();
        QCOMPARE(current.id, "c1");
        // Optional fields are read through has… and …OrDefault accessors; the to party has no
        // name, so hasName is false.
        QCOMPARE(current.hasConferenceId(), true);
        QCOMPARE(current.conferenceIdOrDefault(), "f1");
        QCOMPARE(current.recordingOrDefault(), true);
        QCOMPARE(current.qualityOrDefault(), live::Quality::Level::Fair);
        QCOMPARE(current.from.nameOrDefault(), "Ada");
        QCOMPARE(current.to.hasName(), false);

        feed("snapshot", "conference:f1",
             QJsonObject{
                 {"id", "f1"},
                 {"hostUserId", "u1"},
                 {"participants", QJsonArray{QJsonObject{{"id", "p1"},
                                                         {"party", QJsonObject{{"number", "201"}}},
                                                         {"muted", false},
                                                         {"talking", true}}}},
                 {"locked", false}});
        // The call's conferenceId f1 lets the conference:f1 snapshot be held.
        QVERIFY(live->property("hasConference").toBool());
        const auto conference = live->property("conference").value<live::Conference>();
        QCOMPARE(conference.hostUserIdOrDefault(), "u1");
        QCOMPARE(conference.participants.size(), 1);
    }
};

QTEST_GUILESS_MAIN(LiveModelsTest)
#include "LiveModelsTest.moc"
