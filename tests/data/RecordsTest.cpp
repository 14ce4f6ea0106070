/*
 * Tests the JSON records read from server answers and written back. Each fixture under
 * data/records is read with JsonReader, written with toJson and read again, and the two reads must
 * be equal. readers() maps a fixture file to that round trip. Data-driven tests name a file and a
 * slash-separated path, change the value there with mutate and check how reading reacts. Required
 * fields fail with a JsonReader::Error naming the path, optional ones read as empty, overlong
 * texts are cut and entries with overlong ids are skipped. Further tests cover equality, request
 * bodies and a call log saved to disk and read back.
 */
#include "data/AppDevice.h"
#include "data/AppDeviceRequest.h"
#include "data/AvatarResponse.h"
#include "data/CallLogPage.h"
#include "data/Directory.h"
#include "data/DndPatch.h"
#include "data/JsonFixture.h"
#include "data/JsonReader.h"
#include "data/Me.h"
#include "data/QueueMembership.h"
#include "data/ReadPatch.h"
#include "data/VoicemailMessage.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace kq;

namespace {

// Loads a fixture from the records folder by file name.
QJsonValue fixture(const QString& name)
{
    return test::fixture("data/records/" + name);
}

// Writes each element with its own toJson into a JSON array, for answers that are a top-level
// list.
template <class T> QJsonValue writeList(const QList<T>& list)
{
    QJsonArray a;
    for (const T& t : list)
        a.append(t.toJson());
    return a;
}

// Reads a fixture's record and writes it back; throws JsonReader::Error when it does not read.
// Reading the written form again must give an equal record.
using ReadWrite = std::function<QJsonValue(const QJsonValue&)>;

// A failed read throws JsonReader::Error from the first line. A record that writes a form it
// cannot read back equal throws logic_error, so callers see both as failures.
template <class T> QJsonValue readWriteObject(const QJsonValue& v)
{
    const T record = T::read(JsonReader(v));
    const QJsonObject written = record.toJson();
    if (!(T::read(JsonReader(written)) == record))
        throw std::logic_error("written record reads back different");
    return written;
}

// The same round trip for answers that are a top-level array, reading with readList and writing
// with writeList.
template <class T> QJsonValue readWriteList(const QJsonValue& v)
{
    const QList<T> list = JsonReader::readList<T>(v);
    const QJsonValue written = writeList(list);
    if (!(JsonReader::readList<T>(written) == list))
        throw std::logic_error("written list reads back different");
    return written;
}

const QHash<QString, ReadWrite>& readers()
{
    // Built once on first use. The key is the fixture file and the value is the round trip that
    // reads it.
    static const QHash<QString, ReadWrite> r{
        {"me.json", readWriteObject<Me>},
        {"app-device.json", readWriteObject<AppDevice>},
        {"avatar-response.json", readWriteObject<AvatarResponse>},
        {"directory.json", readWriteObject<Directory>},
        {"call-log.json", readWriteObject<CallLogPage>},
        {"forwarding.json", readWriteObject<Forwarding>},
        {"voicemail.json", readWriteList<VoicemailMessage>},
        {"queues.json", readWriteList<QueueMembership>},
    };
    return r;
}

using test::at;
using test::errorPath;
using test::mutate;

// Required fails the read. Optional reads as no value and is left out when written. Rule is a
// forwarding rule that reads as off and is written as null.
enum class Field { Required, Optional, Rule };

} // namespace

class RecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Every fixture must read and survive its round trip; any exception fails the test.
    void fixturesRead()
    {
        for (auto it = readers().begin(); it != readers().end(); ++it)
            it.value()(fixture(it.key()));
    }

    // Every field of every record: missing, null and of the wrong JSON type. Required fields
    // fail the whole answer naming the key; optional ones read as no value (and are then left
    // out when written); forwarding rules read as off (and are written as null).
    void fields_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Field>("field");
        QTest::addColumn<QJsonValue>("wrong");

        // One value of each JSON type, used as the wrong type for a field.
        const QJsonValue text("x"), num(5), boolean(true), obj(QJsonObject{}), arr(QJsonArray{});
        struct Row {
            const char* file;
            const char* path;
            Field field;
            QJsonValue wrong;
        };
        // Each row gives a fixture, the path to a field, its kind and a value of the wrong type. A
        // numeric step addresses an array element: edge/1 is the second edge.
        const Row rows[] = {
            {"me.json", "id", Field::Required, num},
            {"me.json", "name", Field::Required, boolean},
            {"me.json", "email", Field::Optional, num},
            {"me.json", "extension", Field::Optional, arr},
            {"me.json", "voicemailBoxId", Field::Optional, num},
            {"me.json", "avatar", Field::Optional, text},
            {"me.json", "avatar/url", Field::Required, num},
            {"me.json", "avatar/version", Field::Required, num},
            {"me.json", "dnd", Field::Optional, text},
            {"me.json", "forwarding", Field::Optional, arr},
            {"me.json", "forwarding/busy/number", Field::Required, num},
            {"me.json", "forwarding/noAnswer/afterS", Field::Required, QJsonValue(20.5)},
            {"me.json", "forwarding/noAnswer/target", Field::Required, text},
            {"me.json", "forwarding/offline/id", Field::Required, obj},
            {"me.json", "recording", Field::Optional, boolean},
            {"forwarding.json", "always", Field::Rule, text},
            {"forwarding.json", "busy", Field::Rule, num},
            {"forwarding.json", "noAnswer", Field::Rule, arr},
            {"forwarding.json", "offline", Field::Rule, boolean},
            {"forwarding.json", "always/type", Field::Required, num},
            {"forwarding.json", "always/id", Field::Required, num},
            {"forwarding.json", "noAnswer/afterS", Field::Required, text},
            {"forwarding.json", "noAnswer/target/type", Field::Required, boolean},
            {"avatar-response.json", "avatar", Field::Optional, arr},
            {"avatar-response.json", "avatar/version", Field::Required, num},
            {"app-device.json", "deviceId", Field::Required, num},
            {"app-device.json", "name", Field::Required, num},
            {"app-device.json", "sipUsername", Field::Required, num},
            {"app-device.json", "password", Field::Required, num},
            {"app-device.json", "realm", Field::Required, num},
            {"app-device.json", "srtp", Field::Required, text},
            {"app-device.json", "edge", Field::Required, obj},
            {"app-device.json", "edge/1", Field::Required, text},
            {"app-device.json", "edge/1/host", Field::Required, num},
            {"app-device.json", "edge/1/port", Field::Required, QJsonValue("5061")},
            {"app-device.json", "edge/0/port", Field::Required, QJsonValue(5060.5)},
            {"app-device.json", "edge/1/transport", Field::Required, num},
            {"directory.json", "users", Field::Required, obj},
            {"directory.json", "groups", Field::Required, text},
            {"directory.json", "flows", Field::Required, num},
            {"directory.json", "users/0/id", Field::Required, num},
            {"directory.json", "users/0/name", Field::Required, num},
            {"directory.json", "users/0/email", Field::Optional, num},
            {"directory.json", "users/0/extension", Field::Optional, num},
            {"directory.json", "users/0/numbers", Field::Optional, text},
            {"directory.json", "users/0/numbers/1", Field::Required, num},
            {"directory.json", "users/0/avatar", Field::Optional, text},
            {"directory.json", "flows/0/name", Field::Required, obj},
            {"call-log.json", "calls", Field::Required, obj},
            {"call-log.json", "calls/0/callUuid", Field::Required, num},
            {"call-log.json", "calls/0/from", Field::Required, num},
            {"call-log.json", "calls/0/to", Field::Required, num},
            {"call-log.json", "calls/0/direction", Field::Required, num},
            {"call-log.json", "calls/1/startAt", Field::Required, num},
            {"call-log.json", "calls/0/answerAt", Field::Optional, num},
            {"call-log.json", "calls/0/endAt", Field::Optional, num},
            {"call-log.json", "calls/0/result", Field::Optional, num},
            {"call-log.json", "calls/0/voicemail", Field::Optional, text},
            {"call-log.json", "calls/0/fromName", Field::Optional, num},
            {"call-log.json", "calls/0/toName", Field::Optional, num},
            {"call-log.json", "calls/0/mine", Field::Optional, boolean},
            {"call-log.json", "calls/0/mine/role", Field::Required, num},
            {"call-log.json", "calls/0/mine/answeredByMe", Field::Required, text},
            {"call-log.json", "calls/0/answeredBy", Field::Optional, num},
            {"voicemail.json", "0", Field::Required, text},
            {"voicemail.json", "0/id", Field::Required, num},
            {"voicemail.json", "0/caller", Field::Optional, num},
            {"voicemail.json", "0/durationS", Field::Optional, text},
            {"voicemail.json", "1/createdAt", Field::Required, num},
            {"voicemail.json", "0/readAt", Field::Optional, num},
            {"queues.json", "0/id", Field::Required, num},
            {"queues.json", "0/name", Field::Required, num},
            {"queues.json", "1/loggedIn", Field::Required, text},
            {"queues.json", "1/paused", Field::Required, num},
            {"queues.json", "0/waiting", Field::Optional, QJsonValue(2.5)},
        };
        // Each row becomes up to three data rows named by file, path and case.
        for (const Row& row : rows) {
            const QString name = QString("%1 %2").arg(row.file, row.path);
            for (const char* how : {"missing", "null", "mistyped"}) {
                const bool missing = qstrcmp(how, "missing") == 0;
                const bool null = qstrcmp(how, "null") == 0;
                // The null case uses JSON null; the mistyped case uses the row's value.
                const QJsonValue wrong = null ? QJsonValue(QJsonValue::Null) : row.wrong;
                // Removing an array element shifts the rest, which proves nothing.
                if (missing && row.path[qstrlen(row.path) - 1] >= '0' &&
                    row.path[qstrlen(row.path) - 1] <= '9')
                    continue;
                QTest::addRow("%s %s", qPrintable(name), how)
                    << row.file << row.path << row.field
                    << (missing ? QJsonValue(QJsonValue::Undefined) : wrong);
            }
        }
    }

    void fields()
    {
        QFETCH(QString, file);
        QFETCH(QString, path);
        QFETCH(Field, field);
        QFETCH(QJsonValue, wrong);
        // mutate removes the value at the path when to is empty and replaces it otherwise.
        const QStringList steps = path.split('/');
        const std::optional<QJsonValue> to =
            wrong.isUndefined() ? std::nullopt : std::optional<QJsonValue>(wrong);
        const QJsonValue mutated = mutate(fixture(file), steps, to);
        // Only missing and null count as absent; a value of the wrong type never does.
        const bool absent = wrong.isUndefined() || wrong.isNull();

        // An optional or rule field with no value must still read, and the written form shows how
        // it was kept. Every other case, including an optional field of the wrong type, must fail.
        if (field != Field::Required && absent) {
            const QJsonValue written = readers().value(file)(mutated);
            const QJsonValue back = at(written, steps);
            if (field == Field::Rule)
                QVERIFY2(back.isNull(), "an off rule is written as null");
            else
                QVERIFY2(back.isUndefined(), "an absent optional is left out");
            return;
        }
        try {
            readers().value(file)(mutated);
            // Reaching this line means the read accepted a bad value.
            QFAIL("read although it must fail");
        } catch (const JsonReader::Error& e) {
            // The error names the exact path in errorPath's form and quotes it in its message.
            QCOMPARE(e.path(), errorPath(steps));
            QVERIFY2(e.message().contains("\"" + errorPath(steps) + "\""), qPrintable(e.message()));
        }
    }

    void meFixture()
    {
        const Me me = Me::read(JsonReader(fixture("me.json")));
        const Me expected{
            .id = "u-1",
            .name = "Ada Quell",
            .email = "ada@example.test",
            .extension_ = "201", // from "extension"; "extension_" is no key of ours
            .voicemailBoxId = "vm-1",
            .avatar = AvatarRef{"/avatars/u-1.jpg", "3"},
            .dnd = false,
            .forwarding = Forwarding{std::nullopt, Target::external("+15550100"),
                                     Forwarding::NoAnswer{20, Target::voicemail("vm-1")},
                                     Target::user("u-2")},
            .recording = "always",
        };
        QCOMPARE(me, expected);

        // Only id and name are required, so an object with just those reads, with every optional
        // empty.
        const Me bare = Me::read(JsonReader(QJsonObject{{"id", "u-1"}, {"name", "A"}}));
        QCOMPARE(bare, (Me{.id = "u-1", .name = "A"}));
        QVERIFY(!bare.dnd.has_value());
        QVERIFY(!bare.forwarding.has_value());
    }

    void appDevice()
    {
        const AppDevice d = AppDevice::read(JsonReader(fixture("app-device.json")));
        QCOMPARE(d.edge.size(), 2);
        // The second edge reads host, port and transport as given.
        QCOMPARE(d.edge.at(1), (AppDevice::Edge{"127.0.0.1", 5061, "tcp"}));
        QVERIFY(d.srtp);

        QJsonObject noEdges = fixture("app-device.json").toObject();
        // An empty edge array is accepted and reads as no edges.
        noEdges.insert("edge", QJsonArray{});
        QVERIFY(AppDevice::read(JsonReader(noEdges)).edge.isEmpty());
    }

    void listFixtures()
    {
        const Directory dir = Directory::read(JsonReader(fixture("directory.json")));
        QCOMPARE(dir.users.size(), 2);
        QCOMPARE(dir.users.at(0).numbers, QStringList({"+15550101", "+15550102"}));
        QCOMPARE(dir.users.at(0).extension_, QString("201"));
        // A user without numbers reads as no value, which differs from the present but empty list
        // below.
        QVERIFY(!dir.users.at(1).numbers.has_value());
        QCOMPARE(dir.groups.at(0).numbers, QStringList()); // present and empty
        QVERIFY(dir.groups.at(0).numbers.has_value());
        // Its texts made again after the answer (to lie together in memory), every field as
        // it was: none, empty and given alike.
        QCOMPARE(Directory::packed(dir), dir);

        const auto messages = JsonReader::readList<VoicemailMessage>(fixture("voicemail.json"));
        QCOMPARE(messages.at(0).durationS, 12.5);
        // The second message reads with only id and createdAt set. Its date is copied from what
        // was read, so the check is that every other field is empty.
        QCOMPARE(messages.at(1),
                 (VoicemailMessage{.id = "m-2", .createdAt = messages[1].createdAt}));
        // An integer 30 at durationS reads as the double 30.0.
        QJsonValue whole = mutate(fixture("voicemail.json"), {"1", "durationS"}, QJsonValue(30));
        QCOMPARE(JsonReader::readList<VoicemailMessage>(whole).at(1).durationS, 30.0);

        const auto queues = JsonReader::readList<QueueMembership>(fixture("queues.json"));
        QCOMPARE(queues.at(0), (QueueMembership{"q-1", "Sales", true, false, 3}));
        // The second queue has no waiting count, and that reads as empty, not 0.
        QCOMPARE(queues.at(1), (QueueMembership{"q-2", "Support", false, true, std::nullopt}));
    }

    // A server's texts are bounded where they are read: one past its bound (a colleague's name
    // of 1,025 characters, a caller's name of a megabyte) is cut and loses its bidirectional
    // controls, and the answer reads; it does not fail the whole directory or call log.
    void longTextsAreCut_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Every listed text is set to a megabyte of n and must come back as exactly maxTextLength
        // characters.
        const qsizetype bound = JsonReader::maxTextLength;
        const QString megabyte(1024 * 1024, u'n');
        const QString cut(bound, u'n');
        const char* texts[][2] = {
            {"directory.json", "users/1/name"},
            {"directory.json", "users/0/email"},
            {"directory.json", "users/0/numbers/1"},
            {"directory.json", "groups/0/extension"},
            {"directory.json", "flows/0/name"},
            {"call-log.json", "calls/0/fromName"},
            {"call-log.json", "calls/0/toName"},
            {"call-log.json", "calls/0/answeredBy"},
            {"call-log.json", "calls/1/from"},
            {"call-log.json", "calls/0/to"},
            {"call-log.json", "calls/0/result"},
            {"call-log.json", "calls/0/mine/role"},
            {"voicemail.json", "0/caller"},
            {"voicemail.json", "0/readAt"},
            {"queues.json", "1/name"},
            {"me.json", "name"},
            {"me.json", "email"},
        };
        for (const auto& [file, path] : texts)
            QTest::addRow("%s %s", file, path) << file << path << megabyte << cut;
        // One character over the bound is enough to be cut.
        QTest::newRow("a colleague's name one past the bound")
            << "directory.json"
            << "users/1/name" << QString(bound + 1, u'n') << cut;
        // A leading right-to-left override is removed, leaving the letters in stored order.
        QTest::newRow("a caller's name reversed") << "call-log.json"
                                                  << "calls/0/fromName"
                                                  << "\u202Eecila"
                                                  << "ecila";
        // Directional isolates around a number are dropped, leaving the plus sign and digits.
        QTest::newRow("an isolated number") << "directory.json"
                                            << "users/0/numbers/0"
                                            << "\u2067+15550101\u2069"
                                            << "+15550101";
    }
    void longTextsAreCut()
    {
        QFETCH(QString, file);
        QFETCH(QString, path);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QStringList steps = path.split('/');
        // The mutated answer is read and written again, so the check is on what the app keeps.
        const QJsonValue written = readers().value(file)(mutate(fixture(file), steps, text));
        QCOMPARE(at(written, steps).toString(), expected);
        // No entry lost.
        const auto entries = [&](const QJsonValue& whole) {
            const QJsonValue list = whole.isArray() ? whole : at(whole, {steps.first()});
            return list.isArray() ? list.toArray().size() : 1;
        };
        QCOMPARE(entries(written), entries(fixture(file)));
    }

    // An id or a URL must stay as it came: an entry with one past its bound is skipped, and the
    // rest of its list reads.
    void entriesWithLongIdsAreSkipped_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("kept");
        const QString longId(JsonReader::maxIdLength + 1, u'x');
        QTest::newRow("colleague") << "directory.json"
                                   << "users/0/id"
                                   << "users"
                                   << "id" << QStringList{"u-2"};
        QTest::newRow("colleague's picture") << "directory.json"
                                             << "users/0/avatar/url"
                                             << "users"
                                             << "id" << QStringList{"u-2"};
        QTest::newRow("call") << "call-log.json"
                              << "calls/0/callUuid"
                              << "calls"
                              << "callUuid" << QStringList{"c-1"};
        // An empty list column means the answer itself is the array.
        QTest::newRow("message") << "voicemail.json"
                                 << "1/id"
                                 << ""
                                 << "id" << QStringList{"m-1"};
        QTest::newRow("queue") << "queues.json"
                               << "0/id"
                               << ""
                               << "id" << QStringList{"q-2"};
    }
    void entriesWithLongIdsAreSkipped()
    {
        QFETCH(QString, file);
        QFETCH(QString, path);
        QFETCH(QString, list);
        QFETCH(QString, identity);
        QFETCH(QStringList, kept);
        // One past the URL bound for paths ending in url, one past the id bound otherwise.
        const QString over(path.endsWith("url") ? JsonReader::maxUrlLength + 1
                                                : JsonReader::maxIdLength + 1,
                           u'x');
        const QJsonValue written =
            readers().value(file)(mutate(fixture(file), path.split('/'), over));
        QStringList ids;
        // Collects the ids left in the written list. Only those in kept may remain, in that order.
        for (const QJsonValue& entry : (list.isEmpty() ? written : at(written, {list})).toArray())
            ids.append(entry[identity].toString());
        QCOMPARE(ids, kept);
    }

    void equality_data()
    {
        // Each comparison runs while the rows are built, so a row holds both the expected and the
        // actual result.
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("actual");
        DirectoryEntry a{.id = "u-1", .name = "Ada", .email = "a@x"};
        DirectoryEntry b = a;
        b.email = "b@x";
        QTest::newRow("entries differing in email") << false << (a == b);
        b.email = a.email;
        QTest::newRow("entries alike") << true << (a == b);
        // An empty numbers list is a value, and it differs from no numbers at all.
        b.numbers = QStringList();
        QTest::newRow("entry with empty numbers vs none") << false << (a == b);

        CallLogRow r{
            .callUuid = "c", .from = "1", .to = "2", .direction = "inbound", .startAt = "t"};
        CallLogRow s = r;
        s.mine = CallLogRow::Mine{"callee", false};
        QTest::newRow("row with mine vs without") << false << (r == s);
        r.mine = CallLogRow::Mine{"callee", true};
        QTest::newRow("rows differing in answeredByMe") << false << (r == s);
        // With mine equal again, voicemail false against none is the only difference left.
        s.voicemail = false;
        r.mine = s.mine;
        QTest::newRow("voicemail false vs none") << false << (r == s);

        // A waiting count of 0 and no count at all differ.
        QTest::newRow("queues differing in waiting")
            << false
            << (QueueMembership{"q", "Q", true, false, 0} ==
                QueueMembership{"q", "Q", true, false, std::nullopt});

        const AvatarRef v1{"/a.jpg", "1"}, v2{"/a.jpg", "2"};
        QTest::newRow("avatar versions") << false << (v1 == v2);
        // Two versions of one URL hash and compare as two separate keys.
        QHash<AvatarRef, int> cache{{v1, 1}, {v2, 2}};
        QTest::newRow("avatar versions are two cache keys") << true << (cache.size() == 2);
    }

    void equality()
    {
        QFETCH(bool, equal);
        QFETCH(bool, actual);
        QCOMPARE(actual, equal);
    }

    void requestBodies_data()
    {
        QTest::addColumn<QJsonObject>("written");
        QTest::addColumn<QByteArray>("expected");
        // Compact JSON writes object keys in sorted order, so the expected text is fixed. An
        // absent model is left out.
        QTest::newRow("device without model")
            << AppDeviceRequest{"iid", "Linux of Ada", "linux", std::nullopt}.toJson()
            << QByteArray(R"({"installId":"iid","name":"Linux of Ada","platform":"linux"})");
        QTest::newRow("device with model")
            << AppDeviceRequest{"iid", "Linux of Ada", "linux", "ThinkPad"}.toJson()
            << QByteArray(
                   R"({"installId":"iid","model":"ThinkPad","name":"Linux of Ada","platform":"linux"})");
        QTest::newRow("dnd on") << DndPatch{true}.toJson() << QByteArray(R"({"dnd":true})");
        QTest::newRow("read off") << ReadPatch{false}.toJson() << QByteArray(R"({"read":false})");
    }

    void requestBodies()
    {
        QFETCH(QJsonObject, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(QJsonDocument(written).toJson(QJsonDocument::Compact), expected);
    }

    // The call history keeps the last page in a file of the same JSON form and reads it at the
    // next start: what comes back must equal what was written, absent values included.
    void callLogCacheRoundTrip()
    {
        // A row built in code is appended, so the page also holds one with fromName and mine set.
        CallLogPage page = CallLogPage::read(JsonReader(fixture("call-log.json")));
        page.calls.append(CallLogRow{.callUuid = "c-0",
                                     .from = "201",
                                     .to = "202",
                                     .direction = "internal",
                                     .startAt = "2024-04-30T12:00:00Z",
                                     .fromName = "Ada Quell",
                                     .mine = CallLogRow::Mine{"caller", false}});
        QVERIFY(!page.calls.at(1).voicemail.has_value());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("calls.v1.json");
        // QSaveFile writes to a temporary file and renames it on commit, so the cache file is
        // either whole or absent.
        QSaveFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(page.toJson()).toJson(QJsonDocument::Compact));
        QVERIFY(out.commit());

        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // readDocument parses the bytes and reads a CallLogPage from them, as a later start would.
        const CallLogPage back = JsonReader::readDocument<CallLogPage>(in.readAll());
        QCOMPARE(back, page);
        QVERIFY(!back.calls.at(1).voicemail.has_value());
        QVERIFY(!back.calls.at(1).mine.has_value());
        // voicemail false on the first row stays false, distinct from the absent value on the
        // second.
        QCOMPARE(back.calls.at(0).voicemail, false);
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "RecordsTest.moc"
