#include "live/Live.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace kq;

// What views read of the feed: presence as a list model whose changes touch single rows, and the
// followed call's records through typed properties.
class LiveModelsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Live> live;

    void feed(const char* type, const char* topic, const QJsonObject& data)
    {
        live->handle(QJsonDocument(QJsonObject{{"type", type}, {"topic", topic}, {"data", data}})
                         .toJson(QJsonDocument::Compact),
                     nullptr);
    }
    static QJsonObject user(const char* state) { return QJsonObject{{"state", state}}; }

private slots:
    void init() { live = std::make_unique<Live>(Live::ConnectionProvider{}); }
    void cleanup() { live.reset(); }

    void presenceChangesTouchOneRow()
    {
        auto* model = live->property("presence").value<live::PresenceModel*>();
        QVERIFY(model);
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);

        feed("snapshot", "presence",
             QJsonObject{{"users", QJsonObject{{"u1", user("idle")}, {"u3", user("busy")}}}});
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model->rowCount(), 2);

        feed("delta", "presence", QJsonObject{{"userId", "u3"}, {"state", "dnd"}});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model->stateOf("u3"), "dnd");

        feed("delta", "presence", QJsonObject{{"userId", "u2"}, {"state", "ringing"}});
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(model->data(model->index(1), live::PresenceModel::UserIdRole), "u2");
        QCOMPARE(reset.size(), 1);

        // The same state again is no change.
        feed("delta", "presence", QJsonObject{{"userId", "u2"}, {"state", "ringing"}});
        QCOMPARE(changed.size(), 1);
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
        QCOMPARE(live->property("hasCurrentCall").toBool(), false);
        feed("snapshot", "calls:mine", QJsonObject{{"calls", QJsonArray{call}}});
        QVERIFY(live->property("hasCurrentCall").toBool());
        const auto current = live->property("currentCall").value<live::Call>();
        QCOMPARE(current.id, "c1");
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
        QVERIFY(live->property("hasConference").toBool());
        const auto conference = live->property("conference").value<live::Conference>();
        QCOMPARE(conference.hostUserIdOrDefault(), "u1");
        QCOMPARE(conference.participants.size(), 1);
    }
};

QTEST_GUILESS_MAIN(LiveModelsTest)
#include "LiveModelsTest.moc"
