/*
 * Tests the live wire protocol in both directions. ClientFrame builders must produce compact JSON
 * objects. ServerFrame::decode checks the envelope and throws JsonReader::Error if it is broken,
 * while errors in the data record only surface when payload() is called. payload() either returns
 * the typed record as a variant alternative, returns nothing for frames that carry no record, or
 * throws for a known topic whose data is malformed. Topic::parse and Topic::name are checked as
 * exact inverses of each other.
 */
#include "data/JsonReader.h"
#include "live/ClientFrame.h"
#include "live/ServerFrame.h"

#include <QJsonDocument>
#include <QTest>

using namespace kq;
using namespace kq::live;

namespace {

// Which payload record a frame carried: the variant's index, or -1 for none.
int payloadIndex(const std::optional<ServerFrame::Payload>& p)
{
    // A nullopt payload maps to -1, so table rows can expect "no record" with the same integer
    // column used for variant indexes.
    return p ? int(p->index()) : -1;
}

// Finds T's alternative index by placing a default-constructed T in the Payload variant. Rows can
// then name record types instead of hard-coding indexes. T must be default-constructible and one
// of Payload's alternatives.
template <class T> constexpr int indexOf()
{
    ServerFrame::Payload p = T{};
    return int(p.index());
}

} // namespace

class LiveProtocolTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a builder's output with the object it must parse to. The escaping row checks
    // that a quote and a backslash in the token survive the round trip.
    void clientFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("sub") << ClientFrame::sub("calls:mine")
                             << QJsonObject{{"type", "sub"}, {"topic", "calls:mine"}};
        QTest::newRow("unsub") << ClientFrame::unsub("queue:q-1")
                               << QJsonObject{{"type", "unsub"}, {"topic", "queue:q-1"}};
        QTest::newRow("auth") << ClientFrame::auth("tok")
                              << QJsonObject{{"type", "auth"}, {"token", "tok"}};
        QTest::newRow("auth escaping")
            << ClientFrame::auth("a\"b\\c") << QJsonObject{{"type", "auth"}, {"token", "a\"b\\c"}};
        QTest::newRow("pong") << ClientFrame::pong() << QJsonObject{{"type", "pong"}};
    }

    void clientFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QJsonObject, expected);
        // Rejects any space or newline, so builders must emit compact single-line text. The frame
        // itself is printed as the failure message.
        QVERIFY2(!frame.contains(' ') && !frame.contains('\n'), frame.constData());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(frame, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // QJsonObject comparison ignores key order, so only names and values are checked here.
        QCOMPARE(doc.object(), expected);
    }

    // Pins the exact escaped bytes, which clientFrames cannot do because parsing would also accept
    // other valid escapings of the same token.
    void authTokenEscapes()
    {
        // The token a"b\c goes out as "a\"b\\c".
        QVERIFY(ClientFrame::auth("a\"b\\c").contains("\"token\":\"a\\\"b\\\\c\""));
    }

    // A false envelopeOk means decode throws. A payload of -1 with an empty payloadError means
    // payload() returns nothing. A non-empty payloadError means payload() throws with a message
    // that starts with it.
    void serverFrames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("envelopeOk");
        QTest::addColumn<int>("payload");          // index of the payload record, -1 none
        QTest::addColumn<QString>("payloadError"); // start of the payload's decode error

        // Envelope failures: text that is not JSON, a non-object, and a type that is missing or is
        // not a string.
        QTest::newRow("not JSON") << QByteArray("hello") << false << -1 << "";
        QTest::newRow("array") << QByteArray("[]") << false << -1 << "";
        QTest::newRow("no type") << QByteArray(R"({"topic":"presence"})") << false << -1 << "";
        QTest::newRow("type not text") << QByteArray(R"({"type":1})") << false << -1 << "";
        // Ping and error frames carry no record even when they have a topic and extra members.
        QTest::newRow("ping with topic")
            << QByteArray(R"({"type":"ping","topic":"x"})") << true << -1 << "";
        QTest::newRow("error with code")
            << QByteArray(R"({"type":"error","topic":"queue:q","code":"forbidden"})") << true << -1
            << "";
        // The type is matched case-sensitively, so "Snapshot" gives no record rather than an
        // error.
        QTest::newRow("Snapshot in other case")
            << QByteArray(R"({"type":"Snapshot","topic":"presence","data":{"users":{}}})") << true
            << -1 << "";
        QTest::newRow("snapshot without topic")
            << QByteArray(R"({"type":"snapshot","data":{"users":{}}})") << true << -1 << "";
        QTest::newRow("snapshot of unknown topic")
            << QByteArray(R"({"type":"snapshot","topic":"weather","data":{}})") << true << -1 << "";
        // A known topic requires data, and a null value counts as missing.
        QTest::newRow("snapshot without data")
            << QByteArray(R"({"type":"snapshot","topic":"presence"})") << true << -1
            << R"(key "data")";
        QTest::newRow("snapshot with null data")
            << QByteArray(R"({"type":"snapshot","topic":"presence","data":null})") << true << -1
            << R"(key "data")";
        // Extra envelope members such as seq and serverTime, and unknown keys inside data, are
        // ignored.
        QTest::newRow("presence snapshot, extra members")
            << QByteArray(
                   R"({"type":"snapshot","topic":"presence","seq":4,"serverTime":1,)"
                   R"("data":{"users":{"u-1":{"state":"dnd"}},"groups":{"g":{"ringing":2}}}})")
            << true << indexOf<PresenceSnapshot>() << "";
        QTest::newRow("presence delta")
            << QByteArray(
                   R"({"type":"delta","topic":"presence","data":{"userId":"u","state":"busy"}})")
            << true << indexOf<PresenceDelta>() << "";
        QTest::newRow("calls snapshot")
            << QByteArray(R"({"type":"snapshot","topic":"calls:mine","data":{"calls":[]}})") << true
            << indexOf<MyCallsSnapshot>() << "";
        QTest::newRow("calls delta end")
            << QByteArray(R"({"type":"delta","topic":"calls:mine","data":{"op":"end","id":"c"}})")
            << true << indexOf<MyCallsDelta>() << "";
        // Errors from nested records report the full dotted path under "data.", here
        // data.call.quality.
        QTest::newRow("calls delta with bad call")
            << QByteArray(R"({"type":"delta","topic":"calls:mine","data":{"op":"upsert","call":)"
                          R"({"id":"c","direction":"in","state":"s","from":{"number":"1"},)"
                          R"("to":{"number":"2"},"quality":"excellent"}}})")
            << true << -1 << R"(key "data.call.quality")";
        QTest::newRow("call snapshot")
            << QByteArray(
                   R"({"type":"snapshot","topic":"call:c","data":{"call":{"id":"c",)"
                   R"("direction":"in","state":"s","from":{"number":"1"},"to":{"number":"2"}},)"
                   R"("legs":[{"id":"l","party":{"number":"1"}}]}})")
            << true << indexOf<CallSnapshot>() << "";
        QTest::newRow("call delta quality")
            << QByteArray(R"({"type":"delta","topic":"call:c","data":{"legId":"l",)"
                          R"("quality":{"level":"poor","mos":2.1}}})")
            << true << indexOf<CallDelta>() << "";
        // A queue snapshot's data is the board itself. The wrapped form in the next row fails
        // because data.id is missing.
        QTest::newRow("queue snapshot is the board")
            << QByteArray(R"({"type":"snapshot","topic":"queue:q-1","data":{"id":"q-1",)"
                          R"("name":"Sales","waiting":[],"agents":[]}})")
            << true << indexOf<QueueBoard>() << "";
        QTest::newRow("queue snapshot wrapped in board")
            << QByteArray(R"({"type":"snapshot","topic":"queue:q-1","data":{"board":{"id":"q-1",)"
                          R"("name":"Sales","waiting":[],"agents":[]}}})")
            << true << -1 << R"(key "data.id")";
        QTest::newRow("queue delta board")
            << QByteArray(R"({"type":"delta","topic":"queue:q-1","data":{"op":"board","board":)"
                          R"({"id":"q-1","name":"Sales","waiting":[],"agents":[]}}})")
            << true << indexOf<QueueDelta>() << "";
        QTest::newRow("conference snapshot")
            << QByteArray(R"({"type":"snapshot","topic":"conference:k","data":{"id":"k",)"
                          R"("locked":true,"participants":[]}})")
            << true << indexOf<Conference>() << "";
        QTest::newRow("conference delta mute")
            << QByteArray(R"({"type":"delta","topic":"conference:k","data":{"op":"mute",)"
                          R"("id":"p","muted":true}})")
            << true << indexOf<ConferenceDelta>() << "";
        QTest::newRow("conference delta without op")
            << QByteArray(R"({"type":"delta","topic":"conference:k","data":{"id":"p"}})") << true
            << -1 << R"(key "data.op")";
    }

    // The two try blocks separate the stages. An exception from decode must belong to a row with a
    // broken envelope, and one from payload() must match the row's error prefix.
    void serverFrames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, envelopeOk);
        QFETCH(int, payload);
        QFETCH(QString, payloadError);
        std::optional<ServerFrame> decoded;
        try {
            decoded = ServerFrame::decode(frame);
        } catch (const JsonReader::Error& e) {
            QVERIFY2(!envelopeOk, qPrintable(e.message()));
            return;
        }
        QVERIFY2(envelopeOk, "a broken envelope decoded");
        try {
            // payload() may throw here, after decode has already succeeded.
            QCOMPARE(payloadIndex(decoded->payload()), payload);
            QVERIFY2(payloadError.isEmpty(), "payload decoded although it must fail");
        } catch (const JsonReader::Error& e) {
            // Prefix matching lets rows give only the key part of the message.
            QVERIFY2(!payloadError.isEmpty() && e.message().startsWith(payloadError),
                     qPrintable(e.message()));
        }
    }

    // Goes beyond variant indexes and checks decoded contents. The topic splits into kind and id,
    // and a board delta with the same data compares equal to the snapshot's board.
    void queueSnapshotAndDelta()
    {
        const auto snapshot = ServerFrame::decode(
            R"({"type":"snapshot","topic":"queue:q-1","data":{"id":"q-1","name":"Sales",)"
            R"("waiting":[{"callId":"w","state":"waiting"}],"agents":[]}})");
        QCOMPARE(snapshot.topic(), (Topic{Topic::Kind::Queue, "q-1"}));
        // std::get throws std::bad_variant_access if the payload holds a different record. The
        // dereference assumes payload() returned one.
        const auto board = std::get<QueueBoard>(*snapshot.payload());
        QCOMPARE(board.waiting.at(0).callId, QString("w"));
        const auto delta = ServerFrame::decode(
            R"({"type":"delta","topic":"queue:q-1","data":{"op":"board","board":)"
            R"({"id":"q-1","name":"Sales","waiting":[{"callId":"w","state":"waiting"}],"agents":[]}}})");
        QCOMPARE(std::get<QueueDelta>(*delta.payload()).board, board);
    }

    // Presence and calls:mine carry no id. Other names split at the first colon, so "queue:a:b"
    // keeps "a:b" as its id. An unmatched name such as "presences" becomes Other and keeps the
    // whole text.
    void topics_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Topic>("topic");
        QTest::newRow("presence") << "presence" << Topic{Topic::Kind::Presence, {}};
        QTest::newRow("calls") << "calls:mine" << Topic{Topic::Kind::MyCalls, {}};
        QTest::newRow("call") << "call:c-1" << Topic{Topic::Kind::Call, "c-1"};
        QTest::newRow("queue id with colon") << "queue:a:b" << Topic{Topic::Kind::Queue, "a:b"};
        QTest::newRow("conference") << "conference:k" << Topic{Topic::Kind::Conference, "k"};
        QTest::newRow("presence prefix only")
            << "presences" << Topic{Topic::Kind::Other, "presences"};
    }

    void topics()
    {
        QFETCH(QString, name);
        QFETCH(Topic, topic);
        QCOMPARE(Topic::parse(name), topic);
        // Checking both directions ensures name() reproduces exactly the text that parse()
        // accepted.
        QCOMPARE(topic.name(), name);
    }
};

// Runs the tests under a non-GUI application. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(LiveProtocolTest)
#include "LiveProtocolTest.moc"
