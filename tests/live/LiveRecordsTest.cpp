/*
 * Tests decoding of live records from JSON fixtures and small inline values. Most failures are
 * checked through JsonReader::Error messages that start with key "path", where the path is dotted
 * and array elements appear as [i]. The changes test alters one value in a fixture with
 * test::mutate and runs the decoder that decoders() maps to that file. It then expects either
 * success or a given message prefix. Stamp tests cover how raw text is normalised, ordering by
 * instant, and conversion to QDateTime. The equality rows record which differences operator==
 * notices.
 */
#include "data/JsonFixture.h"
#include "live/Call.h"
#include "live/Conference.h"
#include "live/Named.h"
#include "live/PresenceSnapshot.h"
#include "live/QueueBoard.h"

#include <QTest>

#include <functional>

using namespace kq;
using namespace kq::live;

namespace {

QJsonValue fixture(const QString& name)
{
    // Fixture names are resolved under live/data/.
    return test::fixture("live/data/" + name);
}

QJsonValue json(const QByteArray& text)
{
    // Wrapped so that scalars parse too.
    return JsonReader::parse("[" + text + "]").toArray().at(0);
}

// Decodes a fixture as its record; throws JsonReader::Error.
const QHash<QString, std::function<void(const QJsonValue&)>>& decoders()
{
    // Keyed by fixture file name and built once. Each lambda discards the decoded record, because
    // changes only cares whether decoding throws. Every file used in changes_data needs an entry
    // here, since value() on a missing key yields an empty std::function, and calling it throws
    // std::bad_function_call.
    static const QHash<QString, std::function<void(const QJsonValue&)>> d{
        {"call.json", [](const QJsonValue& v) { Call::read(JsonReader(v)); }},
        {"board.json", [](const QJsonValue& v) { QueueBoard::read(JsonReader(v)); }},
        {"conference.json", [](const QJsonValue& v) { Conference::read(JsonReader(v)); }},
    };
    return d;
}

} // namespace

class LiveRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Spot checks that decoded fields keep the fixture's values. The -> accesses assume these
    // optional fields are present in the fixtures.
    void fixtures()
    {
        const Call call = Call::read(JsonReader(fixture("call.json")));
        // A numeric stamp is kept as normalised decimal text with a fractional digit, not as a
        // parsed time.
        QCOMPARE(call.answeredAt->raw(), QString("1714557604.0"));
        QCOMPARE(call.quality, Quality::Level::Good);
        QCOMPARE(call.myLegs->at(0).sipCallId, QString("abc@127.0.0.1"));
        QCOMPARE(call.recording, false);
        QVERIFY(!call.to.name);

        const QueueBoard board = QueueBoard::read(JsonReader(fixture("board.json")));
        QCOMPARE(board.waiting.at(0).from->text, QString("+15550101"));
        QCOMPARE(board.waiting.at(1).from->text, QString("Bo"));
        QCOMPARE(board.waiting.at(1).agent->text, QString("Ada Quell"));
        QCOMPARE(board.agents.at(0).answeredToday, 4);

        const Conference conf = Conference::read(JsonReader(fixture("conference.json")));
        QCOMPARE(conf.startedAt->raw(), QString("1700000000.0"));
        QCOMPARE(conf.participants.at(0).quality->jitterMs, 12.0);
        QVERIFY(conf.participants.at(1).muted);
    }

    // One value changed inside a fixture: an empty error means the record still decodes.
    void changes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("to"); // Undefined: the key is removed
        QTest::addColumn<QString>("error");
        // The two markers differ. Undefined is passed to mutate as nullopt and removes the key,
        // while Null sets the key to JSON null.
        const QJsonValue removed(QJsonValue::Undefined), null(QJsonValue::Null);

        // The quality enum lists its allowed values in the error and matches case-sensitively
        // ("Good" fails), yet accepts null and an absent key.
        QTest::newRow("call quality excellent")
            << "call.json"
            << "quality" << QJsonValue("excellent")
            << R"(key "quality": expected one of "good" "fair" "poor", got "excellent")";
        QTest::newRow("call quality null") << "call.json"
                                           << "quality" << null << "";
        QTest::newRow("call quality missing") << "call.json"
                                              << "quality" << removed << "";
        QTest::newRow("call quality Good")
            << "call.json"
            << "quality" << QJsonValue("Good") << R"(key "quality": expected one of)";
        // Recording may be null but not text.
        QTest::newRow("call recording null") << "call.json"
                                             << "recording" << null << "";
        QTest::newRow("call recording text")
            << "call.json"
            << "recording" << QJsonValue("yes") << R"(key "recording")";
        QTest::newRow("call without from") << "call.json"
                                           << "from" << removed << R"(key "from")";
        QTest::newRow("call party without number")
            << "call.json"
            << "to/number" << removed << R"(key "to.number")";
        // Slash-separated paths appear in messages in dotted form, so myLegs/0/sipCallId is
        // reported as myLegs[0].sipCallId.
        QTest::newRow("call leg id not text")
            << "call.json"
            << "myLegs/0/sipCallId" << QJsonValue(5) << R"(key "myLegs[0].sipCallId")";
        QTest::newRow("call stamp as flag")
            << "call.json"
            << "startedAt" << QJsonValue(true) << R"(key "startedAt")";
        // Unknown nested keys are ignored even when their content has an unexpected shape.
        QTest::newRow("call extra nested key")
            << "call.json"
            << "from/avatar" << QJsonValue(QJsonObject{{"url", 1}}) << "";
        QTest::newRow("call state missing") << "call.json"
                                            << "state" << removed << R"(key "state")";

        // A waiting entry's from must be text or a party object, so a number fails. Position must
        // be a whole number, so 1.5 fails.
        QTest::newRow("waiting from as number")
            << "board.json"
            << "waiting/0/from" << QJsonValue(5) << R"(key "waiting[0].from")";
        QTest::newRow("waiting from party without number")
            << "board.json"
            << "waiting/1/from/number" << removed << R"(key "waiting[1].from.number")";
        QTest::newRow("waiting position fraction")
            << "board.json"
            << "waiting/0/position" << QJsonValue(1.5) << R"(key "waiting[0].position")";
        QTest::newRow("agent without state")
            << "board.json"
            << "agents/1/state" << removed << R"(key "agents[1].state")";
        // Agent extension and conference roomId accept null, while a conference's locked must not
        // be null.
        QTest::newRow("agent extension null") << "board.json"
                                              << "agents/0/extension" << null << "";
        QTest::newRow("board without agents") << "board.json"
                                              << "agents" << removed << R"(key "agents")";

        QTest::newRow("participant without muted")
            << "conference.json"
            << "participants/1/muted" << removed << R"(key "participants[1].muted")";
        QTest::newRow("participant quality level unknown")
            << "conference.json"
            << "participants/0/quality/level" << QJsonValue("great")
            << R"(key "participants[0].quality.level")";
        QTest::newRow("participant quality mos text")
            << "conference.json"
            << "participants/0/quality/mos" << QJsonValue("3.9")
            << R"(key "participants[0].quality.mos")";
        QTest::newRow("conference locked null") << "conference.json"
                                                << "locked" << null << R"(key "locked")";
        QTest::newRow("conference room null") << "conference.json"
                                              << "roomId" << null << "";
    }

    void changes()
    {
        QFETCH(QString, file);
        QFETCH(QString, path);
        QFETCH(QJsonValue, to);
        QFETCH(QString, error);
        // Splits the path at '/' into segments. An undefined value selects removal of the key.
        const QJsonValue changed =
            test::mutate(fixture(file), path.split('/'),
                         to.isUndefined() ? std::nullopt : std::optional<QJsonValue>(to));
        try {
            decoders().value(file)(changed);
            QVERIFY2(error.isEmpty(), "decoded although it must fail");
        } catch (const JsonReader::Error& e) {
            // Prefix matching lets rows give only the start of the expected message.
            QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    // A plain string is used as is. For a party, text is the name when it is present and not null,
    // even an empty name, and otherwise the number. The error path starts from the key passed to
    // fromJson, so a missing number reports "from.number".
    void named_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text"); // empty with an error
        QTest::addColumn<QString>("error");
        QTest::newRow("string") << QByteArray(R"("+15550101")") << "+15550101"
                                << "";
        QTest::newRow("party with name") << QByteArray(R"({"number":"201","name":"Ada"})") << "Ada"
                                         << "";
        QTest::newRow("party with number only") << QByteArray(R"({"number":"201"})") << "201"
                                                << "";
        QTest::newRow("party with null name")
            << QByteArray(R"({"number":"201","name":null})") << "201"
            << "";
        QTest::newRow("party with empty name") << QByteArray(R"({"number":"201","name":""})") << ""
                                               << "";
        QTest::newRow("number") << QByteArray("5") << ""
                                << "expected an object";
        QTest::newRow("party without number") << QByteArray(R"({"name":"Ada"})") << ""
                                              << R"(key "from.number")";
    }

    void named()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QFETCH(QString, error);
        try {
            const Named n = Named::fromJson(json(value), "from");
            QVERIFY2(error.isEmpty(), "decoded although it must fail");
            QCOMPARE(n.text, text);
        } catch (const JsonReader::Error& e) {
            // contains rather than startsWith, so a row may give any part of the message, such as
            // "expected an object".
            QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
        }
    }

    // Text is kept verbatim even when it is not a time. Numbers become decimal text with at least
    // one fractional digit: 1700000000 gives "1700000000.0", 1.7e9 gives "1700000000.0", -2 gives
    // "-2.0", and 0.1 stays "0.1". Booleans, null and objects are rejected.
    void stampDecode_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("raw"); // empty: fails
        QTest::newRow("text unchanged")
            << QByteArray(R"("2024-05-01T12:00:00+02:00")") << "2024-05-01T12:00:00+02:00";
        QTest::newRow("text not a time") << QByteArray(R"("soon")") << "soon";
        QTest::newRow("whole seconds") << QByteArray("1700000000") << "1700000000.0";
        QTest::newRow("whole milliseconds") << QByteArray("1700000000123") << "1700000000123.0";
        QTest::newRow("fraction") << QByteArray("1.5") << "1.5";
        QTest::newRow("shortest fraction") << QByteArray("0.1") << "0.1";
        QTest::newRow("written with exponent") << QByteArray("1.7e9") << "1700000000.0";
        QTest::newRow("negative") << QByteArray("-2") << "-2.0";
        QTest::newRow("flag") << QByteArray("true") << "";
        QTest::newRow("null") << QByteArray("null") << "";
        QTest::newRow("object") << QByteArray("{}") << "";
    }

    void stampDecode()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, raw);
        try {
            const Stamp s = Stamp::fromJson(json(value), "since");
            QVERIFY2(!raw.isEmpty(), "decoded although it must fail");
            QCOMPARE(s.raw(), raw);
        } catch (const JsonReader::Error& e) {
            QVERIFY2(raw.isEmpty(), qPrintable(e.message()));
            // The message starts with the key name passed to fromJson, here "since".
            QVERIFY(e.message().startsWith(R"(key "since")"));
        }
    }

    // Stamps are ordered by the instant they denote, not by their text.
    void stampOrder_data()
    {
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("later");
        // Rows are compared by instant, not by text. 11:30+02:00 is 09:30Z and so comes before
        // 10:00Z. 06:00-05:00 is 11:00Z and so comes after. 999 precedes 1000 even though its text
        // is larger. 1714557599 is one second before 2024-05-01T10:00:00Z, whose epoch value is
        // 1714557600.
        QTest::newRow("fraction after whole second") << "2024-05-01T10:00:00Z"
                                                     << "2024-05-01T10:00:00.5Z";
        QTest::newRow("fraction digits") << "2024-05-01T10:00:00.25Z"
                                         << "2024-05-01T10:00:00.3Z";
        QTest::newRow("zone offset") << "2024-05-01T11:30:00+02:00"
                                     << "2024-05-01T10:00:00Z";
        QTest::newRow("negative offset") << "2024-05-01T10:00:00Z"
                                         << "2024-05-01T06:00:00-05:00";
        QTest::newRow("numeric lengths") << "999.0"
                                         << "1000.0";
        QTest::newRow("milliseconds and seconds") << "1700000000.0"
                                                  << "1700000000500.0";
        QTest::newRow("number and text") << "1714557599.0"
                                         << "2024-05-01T10:00:00Z";
        // Any real time sorts before any non-time. Non-times, including an impossible date such as
        // February 30, are ordered by their text.
        QTest::newRow("time before non-time") << "2099-01-01T00:00:00Z"
                                              << "0 soon";
        QTest::newRow("non-times by text") << "later"
                                           << "soon";
        // Equal instants fall back to text order: "+" sorts before "Z", so the "+00:00" form comes
        // first.
        QTest::newRow("same instant, by text") << "2024-05-01T10:00:00+00:00"
                                               << "2024-05-01T10:00:00Z";
        QTest::newRow("impossible date is no time") << "2024-05-01T10:00:00Z"
                                                    << "2024-02-30T00:00:00Z";
    }

    // Checks that all the comparison operators agree. Two stamps for the same instant are still
    // unequal if their text differs.
    void stampOrder()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, later);
        const Stamp a(earlier), b(later);
        QVERIFY(a < b);
        QVERIFY(b > a);
        QVERIFY(a <= b && !(b <= a));
        QVERIFY(!(a == b));
        QVERIFY(a <= a && a >= a);
    }

    // An offset time converts to UTC and keeps its milliseconds. Numeric seconds count from the
    // epoch. A non-time gives an invalid QDateTime.
    void stampInstant()
    {
        QCOMPARE(Stamp("2024-05-01T12:00:00.250+02:00").toDateTime(),
                 QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 250), Qt::UTC));
        QCOMPARE(Stamp("1700000000.0").toDateTime(),
                 QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        QVERIFY(!Stamp("yesterday").toDateTime().isValid());
    }

    // Order matters for the waiting list but not for object keys or presence maps. An absent
    // groups map differs from an empty one. Composed and decomposed forms of the same letter
    // compare equal. 12 and 12.0 are the same jitter, but an absent figure differs from a present
    // one.
    void equality_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("equal");
        const QByteArray w1 = R"({"callId":"w-1","state":"waiting"})";
        const QByteArray w2 = R"({"callId":"w-2","state":"waiting"})";
        QTest::newRow("boards reordered")
            << QByteArray("board")
            << R"({"id":"q","name":"Q","agents":[],"waiting":[)" + w1 + "," + w2 + "]}"
            << R"({"id":"q","name":"Q","agents":[],"waiting":[)" + w2 + "," + w1 + "]}" << false;
        QTest::newRow("boards alike, keys reordered")
            << QByteArray("board") << R"({"id":"q","name":"Q","agents":[],"waiting":[)" + w1 + "]}"
            << R"({"waiting":[)" + w1 + R"(],"agents":[],"name":"Q","id":"q"})" << true;
        QTest::newRow("presence maps in another order")
            << QByteArray("presence")
            << QByteArray(R"({"users":{"a":{"state":"idle"},"b":{"state":"busy"}}})")
            << QByteArray(R"({"users":{"b":{"state":"busy"},"a":{"state":"idle"}}})") << true;
        QTest::newRow("presence groups absent vs empty")
            << QByteArray("presence") << QByteArray(R"({"users":{}})")
            << QByteArray(R"({"users":{},"groups":{}})") << false;
        // Template for a call with one leg. Rows substitute the leg's deviceId for %1.
        const QByteArray call =
            R"({"id":"c","direction":"in","state":"s","from":{"number":"1"},)"
            R"("to":{"number":"2"},"myLegs":[{"sipCallId":"x","deviceId":"%1"}]})";
        QTest::newRow("calls differing in a leg's device")
            << QByteArray("call") << QByteArray(call).replace("%1", "d-1")
            << QByteArray(call).replace("%1", "d-2") << false;
        QTest::newRow("names composed and decomposed")
            << QByteArray("named") << QByteArray("\"\xC3\x84nna\"")
            << QByteArray("\"A\xCC\x88nna\"") << true;
        QTest::newRow("names differing") << QByteArray("named") << QByteArray(R"("Anna")")
                                         << QByteArray("\"\xC3\x84nna\"") << false;
        QTest::newRow("decimals by value")
            << QByteArray("quality") << QByteArray(R"({"level":"fair","jitterMs":12})")
            << QByteArray(R"({"level":"fair","jitterMs":12.0})") << true;
        QTest::newRow("quality absent figure")
            << QByteArray("quality") << QByteArray(R"({"level":"fair","jitterMs":12})")
            << QByteArray(R"({"level":"fair"})") << false;
        // Inserts recording:false by replacing the template's closing "}]}", which occurs only
        // once, at the end.
        QTest::newRow("recording absent vs false")
            << QByteArray("call") << QByteArray(call).replace("%1", "d")
            << QByteArray(call).replace("%1", "d").replace("}]}", R"(}],"recording":false})")
            << false;
    }

    void equality()
    {
        QFETCH(QByteArray, kind);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, equal);
        // Both sides are decoded with the same reader and compared with ==. A kind not matched
        // below leaves same as false.
        auto compare = [&](auto read) { return read(json(a)) == read(json(b)); };
        bool same = false;
        if (kind == "board")
            same = compare([](const QJsonValue& v) { return QueueBoard::read(JsonReader(v)); });
        else if (kind == "presence")
            same =
                compare([](const QJsonValue& v) { return PresenceSnapshot::read(JsonReader(v)); });
        else if (kind == "call")
            same = compare([](const QJsonValue& v) { return Call::read(JsonReader(v)); });
        else if (kind == "named")
            same = compare([](const QJsonValue& v) { return Named::fromJson(v, {}); });
        else if (kind == "quality")
            same = compare([](const QJsonValue& v) { return Quality::read(JsonReader(v)); });
        QCOMPARE(same, equal);
    }

    // e.path() reports the location without the key prefix, using the map key "b" as a path
    // segment, because "away" is not a presence state.
    void presenceWithOneBadState()
    {
        const QJsonValue v = json(R"({"users":{"a":{"state":"idle"},"b":{"state":"away"}}})");
        try {
            PresenceSnapshot::read(JsonReader(v));
            QFAIL("decoded although it must fail");
        } catch (const JsonReader::Error& e) {
            QCOMPARE(e.path(), QString("users.b.state"));
        }
    }

    // Each enum text must convert to a value and back to the same text. Lookup is case-sensitive,
    // and unknown text gives an empty optional.
    void enumTexts()
    {
        for (const char* t : {"idle", "ringing", "busy", "dnd", "offline"})
            QCOMPARE(presenceText(*presenceFromText(t)), QString(t));
        QVERIFY(!presenceFromText("Idle"));
        for (const char* t : {"good", "fair", "poor"})
            QCOMPARE(Quality::levelText(*Quality::levelFromText(t)), QString(t));
        QVERIFY(!Quality::levelFromText("excellent"));
    }
};

// Runs without a GUI application. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(LiveRecordsTest)
#include "LiveRecordsTest.moc"
