/*
 * Checks that the direct presence reader (PresenceFrameReader) takes exactly the frames it should.
 * It also checks that the feed's decoding (DecodedFrame) yields the same users, groups or error as
 * the general ServerFrame path. Both paths are brought into an Outcome, compared with its
 * defaulted ==, and printed through QTest::toString when they differ. A second test covers
 * PresenceTable's sorted lookup, its in-place insert and change, and copies taken before a change.
 */
#include "data/JsonReader.h"
#include "live/DecodedFrame.h"
#include "live/PresenceFrameReader.h"
#include "live/PresenceTable.h"
#include "live/ServerFrame.h"

#include <QTest>

using namespace kq;
using live::Presence;
using live::PresenceTable;

namespace {

// What a frame decodes to: the users and groups of a presence snapshot, or the error.
struct Outcome {
    // Empty when the frame decoded; users and groups are only meaningful then.
    QString error;
    PresenceTable users;
    // Ringing calls by group; none where the frame has no groups.
    QMap<QString, qint64> groups;

    // Defaulted equality compares the error, the users and the groups, so a difference in any one
    // of them fails the comparison.
    bool operator==(const Outcome&) const = default;
};

// QTest frees the returned string with delete[], so it is allocated with qstrdup. When an error is
// set, the users are left out but the groups are still printed.
char* describe(const Outcome& o)
{
    QString text = o.error.isEmpty() ? QStringLiteral("users:") : o.error;
    for (qsizetype row = 0; o.error.isEmpty() && row < o.users.size(); ++row)
        text += QStringLiteral(" %1=%2").arg(o.users.idAt(row),
                                             live::presenceText(o.users.stateAt(row)));
    for (auto it = o.groups.begin(); it != o.groups.end(); ++it)
        text += QStringLiteral(" group %1=%2").arg(it.key()).arg(it.value());
    return qstrdup(qPrintable(text));
}

// The frame read the general way alone: the JSON document and the records read from it.
Outcome general(const QByteArray& frame)
{
    Outcome outcome;
    try {
        const live::ServerFrame decoded = live::ServerFrame::decode(frame);
        const auto payload = decoded.payload();
        // Any other payload, a delta for instance, gives the same fixed text that decoded()
        // returns, so the two paths compare equal.
        const auto* snapshot = payload ? std::get_if<live::PresenceSnapshot>(&*payload) : nullptr;
        if (!snapshot)
            return {QStringLiteral("not a presence snapshot"), {}, {}};
        QMap<QString, Presence> users;
        // Only each user's state is kept; other members such as "since" are dropped.
        for (auto it = snapshot->users.begin(); it != snapshot->users.end(); ++it)
            users.insert(it.key(), it.value().state);
        outcome.users = PresenceTable::from(users);
        if (snapshot->groups)
            for (auto it = snapshot->groups->begin(); it != snapshot->groups->end(); ++it)
                outcome.groups.insert(it.key(), it.value().ringing);
    } catch (const JsonReader::Error& e) {
        // Only JsonReader errors become an outcome; any other exception fails the test.
        outcome.error = e.message();
    }
    return outcome;
}

// The frame as the feed decodes it.
Outcome decoded(const QByteArray& frame)
{
    live::DecodedFrame decoded = live::DecodedFrame::decode(frame);
    if (decoded.envelopeError) {
        try {
            // Rethrown only to get the JsonReader message out of the stored exception.
            std::rethrow_exception(decoded.envelopeError);
        } catch (const JsonReader::Error& e) {
            return {e.message(), {}, {}};
        }
    }
    if (decoded.payloadError)
        return {*decoded.payloadError, {}, {}};
    // presenceUpdate is only read once this has run; a frame that is not a presence snapshot
    // leaves it empty.
    decoded.preparePresence({});
    if (!decoded.presenceUpdate)
        return {QStringLiteral("not a presence snapshot"), {}, {}};
    return {{}, decoded.presenceUpdate->presence, decoded.presenceUpdate->groupsRinging};
}

} // namespace

namespace QTest {
// Lets QCOMPARE print both Outcomes when they differ.
template <> char* toString(const Outcome& o)
{
    return describe(o);
}
} // namespace QTest

// A presence snapshot is read straight into a table where it can be, and then to exactly what
// the general decoding reads from it; what the direct reading does not take goes the general
// way, with the same users or the same error.
class PresenceFramesTest : public QObject {
    Q_OBJECT

private slots:
    // direct is what PresenceFrameReader::read must answer. The true rows are plain snapshots in
    // any member order and spacing. The false rows need the general way: duplicate or escaped ids,
    // non-ASCII ids, unknown or repeated states, wrong types, and malformed or extra text.
    void readAsTheGeneralDecodingReadsIt_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("direct"); // read without a JSON document
        const auto row = [](const char* name, const char* frame, bool direct) {
            QTest::newRow(name) << QByteArray(frame) << direct;
        };
        row("envelope first",
            R"({"type":"snapshot","topic":"presence","data":{"users":{"u2":{"state":"busy"},)"
            R"("u1":{"state":"idle"},"u10":{"state":"dnd"}}}})",
            true);
        row("data first",
            R"({"data":{"users":{"b":{"state":"ringing"},"a":{"state":"offline"}}},)"
            R"("topic":"presence","type":"snapshot"})",
            true);
        row("white space everywhere",
            " {\n\t\"type\" : \"snapshot\" ,\r\n \"topic\":\"presence\", \"data\" : { \"users\" : "
            "{ \"a\" : { \"state\" : \"idle\" } } } } \n",
            true);
        row("no users", R"({"type":"snapshot","topic":"presence","data":{"users":{}}})", true);
        row("groups",
            R"({"type":"snapshot","topic":"presence","data":{"users":{},)"
            R"("groups":{"g1":{"ringing":2},"g2":{"ringing":0}}}})",
            true);
        row("groups null",
            R"({"type":"snapshot","topic":"presence","data":{"users":{},"groups":null}})", true);
        // Extra members of every JSON type, which the direct reader skips over.
        row("members nobody reads",
            R"({"type":"snapshot","id":[1,-2.5,true,false,null,{"x":[]}],"topic":"presence",)"
            R"("data":{"since":0,"users":{"a":{"since":"yesterday","state":"busy","n":{}}}}})",
            true);
        row("an id twice",
            R"({"type":"snapshot","topic":"presence","data":{"users":)"
            R"({"a":{"state":"idle"},"a":{"state":"busy"}}}})",
            false);
        row("an escaped id",
            R"({"type":"snapshot","topic":"presence","data":{"users":)"
            R"({"a\u00e9":{"state":"idle"}}}})",
            false);
        row("a non-ASCII id",
            "{\"type\":\"snapshot\",\"topic\":\"presence\",\"data\":{\"users\":"
            "{\"J\xc3\xbcrgen\":{\"state\":\"idle\"}}}}",
            false);
        row("an unknown state",
            R"({"type":"snapshot","topic":"presence","data":{"users":)"
            R"({"a":{"state":"away"}}}})",
            false);
        row("no state", R"({"type":"snapshot","topic":"presence","data":{"users":{"a":{}}}})",
            false);
        row("a state twice",
            R"({"type":"snapshot","topic":"presence","data":{"users":)"
            R"({"a":{"state":"idle","state":"busy"}}}})",
            false);
        row("users null", R"({"type":"snapshot","topic":"presence","data":{"users":null}})", false);
        row("no data", R"({"type":"snapshot","topic":"presence"})", false);
        row("a code", R"({"type":"snapshot","topic":"presence","code":"x","data":{"users":{}}})",
            false);
        row("a bad group",
            R"({"type":"snapshot","topic":"presence","data":{"users":{},)"
            R"("groups":{"g":{"ringing":"2"}}}})",
            false);
        // 1e999 is beyond the range of a double.
        row("an exponent",
            R"({"type":"snapshot","topic":"presence","x":1e999,"data":{"users":{}}})", false);
        row("text after the frame",
            R"({"type":"snapshot","topic":"presence","data":{"users":{}}} {})", false);
        row("cut short", R"({"type":"snapshot","topic":"presence","data":{"users":{"a":{"state")",
            false);
        row("a delta", R"({"type":"delta","topic":"presence","data":{"userId":"a","state":"dnd"}})",
            false);
        row("a leading zero",
            R"({"type":"snapshot","topic":"presence","x":012,"data":{"users":{}}})", false);
        // 100 nested arrays in an unread member.
        QByteArray deep = R"({"type":"snapshot","topic":"presence","data":{"users":{}},"x":)";
        deep += QByteArray(100, '[') + QByteArray(100, ']') + '}';
        QTest::newRow("deeply nested") << deep << false;
    }
    void readAsTheGeneralDecodingReadsIt()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, direct);
        // The direct reader answers only for the rows marked direct.
        QCOMPARE(live::PresenceFrameReader::read(frame).has_value(), direct);
        // Whichever way a frame goes, the feed's outcome must equal the general decoding's.
        QCOMPARE(decoded(frame), general(frame));
    }

    // The table looks users up by id, keeps one row per user in the order of the ids' code
    // points, and takes one user's change or a new user in place.
    void tableLooksUpAndChangesInPlace()
    {
        PresenceTable::Builder builder;
        // "u1" is added twice so the builder reports duplicates; the third id is "été" in UTF-8
        // bytes.
        for (const char* id : {"u3", "u1", "\xc3\xa9t\xc3\xa9", "u2", "u1"})
            builder.add(QByteArrayView(id),
                        QByteArrayView(id) == "u2" ? Presence::Busy : Presence::Idle);
        bool duplicates = false;
        PresenceTable table = builder.finish(&duplicates);
        QVERIFY(duplicates);
        QStringList ids;
        for (qsizetype row = 0; row < table.size(); ++row)
            ids << table.idAt(row);
        // The order is by code point, and é (U+00E9) is above 'u' (U+0075), so "été" sorts after
        // "u3".
        QCOMPARE(ids, (QStringList{"u1", "u2", "u3", QStringLiteral("été")}));
        QCOMPARE(table.value(QStringLiteral("u2")), Presence::Busy);
        QCOMPARE(table.find(QStringLiteral("été")), 3);
        QCOMPARE(table.find(QStringLiteral("u0")), -1);
        QCOMPARE(table.value(QStringLiteral("u0"), Presence::Offline), Presence::Offline);

        // A copy taken before the edits, checked afterwards to show that they do not reach it.
        const PresenceTable before = table;
        // lowerBound gives the row that keeps the order: "u10" sorts after "u1" and before "u2",
        // so it goes in at row 1 and "été" moves from row 3 to row 4.
        const qsizetype row = table.lowerBound(QStringLiteral("u10"));
        table.insertAt(row, QStringLiteral("u10"), Presence::Dnd);
        table.setStateAt(table.find(QStringLiteral("u3")), Presence::Ringing);
        QCOMPARE(table.size(), 5);
        QCOMPARE(table.value(QStringLiteral("u10")), Presence::Dnd);
        QCOMPARE(table.value(QStringLiteral("u3")), Presence::Ringing);
        QCOMPARE(table.find(QStringLiteral("été")), 4);
        // A copy taken before keeps what it had.
        QCOMPARE(before.size(), 4);
        QCOMPARE(before.value(QStringLiteral("u3")), Presence::Idle);
        QVERIFY(!before.sameUsers(table));
    }
};

QTEST_MAIN(PresenceFramesTest)
#include "PresenceFramesTest.moc"
