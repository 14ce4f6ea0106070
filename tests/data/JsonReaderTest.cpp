/*
 * Tests JsonReader, the typed reader that turns server JSON into records. One data table checks
 * each kind of value read both as a required and as an optional key; readAs turns every outcome
 * into text, whether a value, "absent" or "error: " with the message. Other slots check the
 * following: bounds on ids, URLs and texts, and the removal of bidirectional controls from texts;
 * lists that skip entries whose id is too long; error paths through nested records; and whole
 * answer bodies. Errors are JsonReader::Error or JsonReader::OverLong, and each carries the path
 * of the key it concerns.
 */
#include "data/JsonReader.h"

#include <QJsonArray>
#include <QTest>

using namespace kq;

namespace {

// A tiny record to drive the nesting helpers.
struct Leaf {
    QString name;
    // A nested record with one required text, so an error inside it shows the outer path as well,
    // such as "k.name".
    static Leaf read(const JsonReader& r) { return {r.string("name")}; }
};

QJsonObject doc(const QByteArray& json)
{
    return JsonReader::parse(json).toObject();
}

// Picks which pair of accessors readAs calls, one required and one optional.
enum class Kind { String, Boolean, Integer, Number, StringList, Object, Array };

// Reads key "k" as `kind`, required or optional; returns "absent", the value as text, or
// "error: <message>".
QString readAs(Kind kind, bool optional, const QJsonObject& object)
{
    const JsonReader r(object);
    try {
        switch (kind) {
        case Kind::String:
            if (optional) {
                auto v = r.optionalString("k");
                // An optional read that finds nothing returns nullopt, printed here as "absent".
                return v ? *v : "absent";
            }
            return r.string("k");
        case Kind::Boolean:
            if (optional) {
                auto v = r.optionalBoolean("k");
                return v ? QString::number(*v) : "absent";
            }
            // The bool becomes an int, so false is printed as "0".
            return QString::number(r.boolean("k"));
        case Kind::Integer:
            if (optional) {
                auto v = r.optionalInteger("k");
                return v ? QString::number(*v) : "absent";
            }
            return QString::number(r.integer("k"));
        case Kind::Number:
            if (optional) {
                auto v = r.optionalNumber("k");
                return v ? QString::number(*v) : "absent";
            }
            return QString::number(r.number("k"));
        case Kind::StringList:
            if (optional) {
                auto v = r.optionalStringList("k");
                // Joined with '|'. An empty list gives "", which is kept apart from "absent".
                return v ? v->join('|') : "absent";
            }
            return r.stringList("k").join('|');
        case Kind::Object:
            if (optional) {
                auto v = r.optionalRecord<Leaf>("k");
                return v ? v->name : "absent";
            }
            return r.record<Leaf>("k").name;
        case Kind::Array:
            if (optional) {
                auto v = r.optionalRecordList<Leaf>("k");
                // A list of records is checked only by its size.
                return v ? QString::number(v->size()) : "absent";
            }
            return QString::number(r.recordList<Leaf>("k").size());
        }
    } catch (const JsonReader::Error& e) {
        // Each accessor reports failure by throwing. The message is caught here so that a row can
        // compare it as text.
        return "error: " + e.message();
    }
    // Reached only for a value outside the enum, since every case returns.
    return {};
}

} // namespace

class JsonReaderTest : public QObject {
    Q_OBJECT

private slots:
    void fields_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("required");
        QTest::addColumn<QString>("optional");

        // A missing key is reported as "got nothing", while a null is reported as "got null".
        const QString missStr = R"(error: key "k": expected a string, got nothing)";
        QTest::newRow("string") << Kind::String << QByteArray(R"({"k":"a"})") << "a"
                                << "a";
        QTest::newRow("string empty") << Kind::String << QByteArray(R"({"k":""})") << ""
                                      << "";
        QTest::newRow("string missing") << Kind::String << QByteArray("{}") << missStr << "absent";
        // Null counts as absent for an optional read, but fails a required one.
        QTest::newRow("string null") << Kind::String << QByteArray(R"({"k":null})")
                                     << R"(error: key "k": expected a string, got null)"
                                     << "absent";
        // A value of the wrong type fails the optional read as well. Only null and a missing key
        // count as absent.
        QTest::newRow("string as number")
            << Kind::String << QByteArray(R"({"k":5})")
            << R"(error: key "k": expected a string, got the number 5)"
            << R"(error: key "k": expected a string, got the number 5)";
        // Keys are matched with case, so "K" is not "k".
        QTest::newRow("string key case")
            << Kind::String << QByteArray(R"({"K":"a"})") << missStr << "absent";

        QTest::newRow("bool") << Kind::Boolean << QByteArray(R"({"k":false})") << "0"
                              << "0";
        QTest::newRow("bool as string") << Kind::Boolean << QByteArray(R"({"k":"true"})")
                                        << R"(error: key "k": expected a boolean, got a string)"
                                        << R"(error: key "k": expected a boolean, got a string)";
        // The number 1 is not taken as a boolean.
        QTest::newRow("bool as 1") << Kind::Boolean << QByteArray(R"({"k":1})")
                                   << R"(error: key "k": expected a boolean, got the number 1)"
                                   << R"(error: key "k": expected a boolean, got the number 1)";

        QTest::newRow("int") << Kind::Integer << QByteArray(R"({"k":30})") << "30"
                             << "30";
        QTest::newRow("int negative") << Kind::Integer << QByteArray(R"({"k":-7})") << "-7"
                                      << "-7";
        // A number written with ".0" still reads as a whole number.
        QTest::newRow("int written as 30.0") << Kind::Integer << QByteArray(R"({"k":30.0})") << "30"
                                             << "30";
        // The value is 2^53 + 1, which a double cannot hold exactly. The expected text is exact,
        // so the integer read must keep every digit.
        QTest::newRow("int 64-bit")
            << Kind::Integer << QByteArray(R"({"k":9007199254740993})") << "9007199254740993"
            << "9007199254740993";
        QTest::newRow("int fraction")
            << Kind::Integer << QByteArray(R"({"k":20.5})")
            << R"(error: key "k": expected a whole number, got the number 20.5)"
            << R"(error: key "k": expected a whole number, got the number 20.5)";
        // A whole number too large for the integer type is refused, and the message prints it as
        // 1e+30.
        QTest::newRow("int too large")
            << Kind::Integer << QByteArray(R"({"k":1e30})")
            << R"(error: key "k": expected a whole number, got the number 1e+30)"
            << R"(error: key "k": expected a whole number, got the number 1e+30)";
        QTest::newRow("int as string")
            << Kind::Integer << QByteArray(R"({"k":"5"})")
            << R"(error: key "k": expected a whole number, got a string)"
            << R"(error: key "k": expected a whole number, got a string)";
        QTest::newRow("int null") << Kind::Integer << QByteArray(R"({"k":null})")
                                  << R"(error: key "k": expected a whole number, got null)"
                                  << "absent";

        QTest::newRow("double fraction") << Kind::Number << QByteArray(R"({"k":20.5})") << "20.5"
                                         << "20.5";
        // Reading a number accepts whole values too.
        QTest::newRow("double whole") << Kind::Number << QByteArray(R"({"k":30})") << "30"
                                      << "30";
        QTest::newRow("double as bool") << Kind::Number << QByteArray(R"({"k":true})")
                                        << R"(error: key "k": expected a number, got a boolean)"
                                        << R"(error: key "k": expected a number, got a boolean)";

        QTest::newRow("strings") << Kind::StringList << QByteArray(R"({"k":["a","b"]})") << "a|b"
                                 << "a|b";
        QTest::newRow("strings empty") << Kind::StringList << QByteArray(R"({"k":[]})") << ""
                                       << "";
        // An element's error carries its index, as in "k[1]".
        QTest::newRow("strings with number")
            << Kind::StringList << QByteArray(R"({"k":["a",2]})")
            << R"(error: key "k[1]": expected a string, got the number 2)"
            << R"(error: key "k[1]": expected a string, got the number 2)";
        QTest::newRow("strings as string") << Kind::StringList << QByteArray(R"({"k":"a"})")
                                           << R"(error: key "k": expected an array, got a string)"
                                           << R"(error: key "k": expected an array, got a string)";

        QTest::newRow("object") << Kind::Object << QByteArray(R"({"k":{"name":"n","x":1}})") << "n"
                                << "n";
        // A missing key inside a nested record is named by the dotted path "k.name".
        QTest::newRow("object inner missing")
            << Kind::Object << QByteArray(R"({"k":{}})")
            << R"(error: key "k.name": expected a string, got nothing)"
            << R"(error: key "k.name": expected a string, got nothing)";
        QTest::newRow("object as array") << Kind::Object << QByteArray(R"({"k":[]})")
                                         << R"(error: key "k": expected an object, got an array)"
                                         << R"(error: key "k": expected an object, got an array)";
        QTest::newRow("object null") << Kind::Object << QByteArray(R"({"k":null})")
                                     << R"(error: key "k": expected an object, got null)"
                                     << "absent";

        QTest::newRow("array") << Kind::Array << QByteArray(R"({"k":[{"name":"a"},{"name":"b"}]})")
                               << "2"
                               << "2";
        QTest::newRow("array empty") << Kind::Array << QByteArray(R"({"k":[]})") << "0"
                                     << "0";
        // Paths combine indexes and keys, as in "k[1].name".
        QTest::newRow("array bad element")
            << Kind::Array << QByteArray(R"({"k":[{"name":"a"},{"name":null}]})")
            << R"(error: key "k[1].name": expected a string, got null)"
            << R"(error: key "k[1].name": expected a string, got null)";
        QTest::newRow("array element not object")
            << Kind::Array << QByteArray(R"({"k":["a"]})")
            << R"(error: key "k[0]": expected an object, got a string)"
            << R"(error: key "k[0]": expected an object, got a string)";
        QTest::newRow("array as object") << Kind::Array << QByteArray(R"({"k":{}})")
                                         << R"(error: key "k": expected an array, got an object)"
                                         << R"(error: key "k": expected an array, got an object)";
    }

    // Every text of an answer is bounded, so that a server cannot make one the size of the
    // answer. A text is cut past its bound and loses its bidirectional controls (a caller's
    // name drawn reversed); an id or a URL must stay exact, and one past its bound is refused.
    void textsAreBounded_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        // A null expected value means the read must throw OverLong.
        QTest::addColumn<QString>("expected"); // null: refused as over-long
        const qsizetype id = JsonReader::maxIdLength;
        const qsizetype url = JsonReader::maxUrlLength;
        const qsizetype text = JsonReader::maxTextLength;
        // One code point, stored as two UTF-16 units (a surrogate pair).
        const QString face = QStringLiteral("\U0001F600");
        QTest::newRow("id at the bound") << "id" << QString(id, u'x') << QString(id, u'x');
        // An id past its bound is refused, never cut.
        QTest::newRow("id past the bound") << "id" << QString(id + 1, u'x') << QString();
        // Ids keep bidirectional controls such as U+202E. Only texts lose them.
        QTest::newRow("id keeps its marks") << "id"
                                            << "a\u202Eb"
                                            << "a\u202Eb";
        QTest::newRow("url at the bound") << "url" << QString(url, u'x') << QString(url, u'x');
        QTest::newRow("url past the bound") << "url" << QString(url + 1, u'x') << QString();
        QTest::newRow("text at the bound") << "text" << QString(text, u'x') << QString(text, u'x');
        // A text of 1024 × 1024 characters is cut down to the bound.
        QTest::newRow("text past the bound")
            << "text" << QString(1024 * 1024, u'x') << QString(text, u'x');
        // The input is (bound − 1) x's plus the two units of the face, which is one unit over the
        // bound. Cutting at the bound would split the pair, so the whole pair is dropped, leaving
        // bound − 1 units.
        QTest::newRow("cut before a surrogate pair")
            << "text" << QString(text - 1, u'x') + face << QString(text - 1, u'x');
        QTest::newRow("override dropped") << "text"
                                          << "\u202Eecila"
                                          << "ecila";
        QTest::newRow("every control dropped")
            << "text"
            << "\u202AA\u202BB\u202CC\u202DD\u2066E\u2067F\u2068G\u2069H\u200EI\u200FJ\u061CK"
            << "ABCDEFGHIJK";
        QTest::newRow("only controls") << "text"
                                       << "\u202E\u2066"
                                       << "";
        // Controls are removed before the length is counted. Ten controls and bound x's leave
        // exactly bound x's, with none cut off.
        QTest::newRow("controls do not count toward the bound")
            << "text" << QString(10, u'\u202E') + QString(text, u'x') << QString(text, u'x');
        // Arabic letters stay. Only the mark U+061C, among the controls of the earlier row, is
        // removed.
        QTest::newRow("arabic with its letters kept")
            << "text" << QStringLiteral("\u0639\u0644\u064A")
            << QStringLiteral("\u0639\u0644\u064A");
        // Each element of a text list is cleaned and cut the same way. U+2067 goes, and bound + 5
        // y's become bound y's.
        QTest::newRow("list element cut and cleaned")
            << "textList"
            << "\u2067" + QString(text + 5, u'y') << QString(text, u'y');
    }
    void textsAreBounded()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const JsonReader reader(
            QJsonObject{{"k", text}, {"list", QJsonArray{QStringLiteral("ok"), text}}});
        try {
            QString read;
            if (how == "id")
                read = reader.id("k");
            else if (how == "url")
                read = reader.url("k");
            else if (how == "text")
                read = *reader.optionalText("k");
            else
                read = reader.textList("list").at(1);
            QVERIFY2(!expected.isNull(), "read although it is past its bound");
            QCOMPARE(read.size(), expected.size());
            QCOMPARE(read, expected);
            // The required read of a text gives the same result as the optional one.
            if (how == "text")
                QCOMPARE(reader.text("k"), expected);
        } catch (const JsonReader::OverLong& error) {
            QVERIFY2(expected.isNull(), error.what());
            // The refusal names the key it concerns.
            QCOMPARE(error.path(), QStringLiteral("k"));
        }
    }

    // A list entry holding an id past its bound is skipped and the others are read; any other
    // fault of an entry still fails the list.
    void listSkipsEntriesWithOverLongIds()
    {
        struct Keyed {
            QString id;
            static Keyed read(const JsonReader& r) { return {r.id("id")}; }
        };
        const QString longId(JsonReader::maxIdLength + 1, u'x');
        const QJsonArray entries{QJsonObject{{"id", "a"}}, QJsonObject{{"id", longId}},
                                 QJsonObject{{"id", "c"}}};
        // The entry whose id is too long is skipped, and the others keep their order.
        const QList<Keyed> read = JsonReader::readList<Keyed>(entries);
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.at(0).id, QStringLiteral("a"));
        QCOMPARE(read.at(1).id, QStringLiteral("c"));
        // An id that is a number is a different fault, so the whole list fails.
        QVERIFY_THROWS_EXCEPTION(JsonReader::Error,
                                 JsonReader::readList<Keyed>(
                                     QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", 2}}}));
        // Alone, not one of a list, the record is refused.
        QVERIFY_THROWS_EXCEPTION(JsonReader::OverLong,
                                 Keyed::read(JsonReader(QJsonObject{{"id", longId}})));
    }

    // Each row is read twice from the same object, once as a required key and once as an optional
    // one.
    void fields()
    {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, json);
        QFETCH(QString, required);
        QFETCH(QString, optional);
        const QJsonObject object = doc(json);
        QCOMPARE(readAs(kind, false, object), required);
        QCOMPARE(readAs(kind, true, object), optional);
    }

    void errorCarriesPath()
    {
        const QJsonValue v = JsonReader::parse(R"({"a":{"b":[{"name":"x"},{"name":1}]}})");
        try {
            // Element 1 of "b" has a number for its name, so the path joins child, key, index and
            // key.
            JsonReader(v).child("a").recordList<Leaf>("b");
            QFAIL("no error");
        } catch (const JsonReader::Error& e) {
            QCOMPARE(e.path(), QString("a.b[1].name"));
            // what() gives the same text as message(), as UTF-8.
            QCOMPARE(QString::fromUtf8(e.what()), e.message());
        }
    }

    void documents_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // An empty body, markup and cut-off JSON all fail with a message starting "not JSON".
        QTest::newRow("empty body") << QByteArray() << "not JSON";
        QTest::newRow("garbage") << QByteArray("<html>") << "not JSON";
        QTest::newRow("truncated") << QByteArray(R"({"name":)") << "not JSON";
        // An answer body must be an object. It is named "the answer" in the error.
        QTest::newRow("array for object")
            << QByteArray(R"([{"name":"a"}])") << "the answer: expected an object, got an array";
        // A null error means the row must read, with the name "a".
        QTest::newRow("object") << QByteArray(R"({"name":"a"})") << QString();
    }

    void documents()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            const Leaf leaf = JsonReader::readDocument<Leaf>(json);
            QVERIFY2(error.isEmpty(), "read although it should fail");
            QCOMPARE(leaf.name, QString("a"));
        } catch (const JsonReader::Error& e) {
            // An empty expected error is a row that must read, so if it throws it fails here too.
            QVERIFY2(e.message().startsWith(error) && !error.isEmpty(), qPrintable(e.message()));
        }
    }

    void topLevelList()
    {
        // readList accepts a top-level array. A top-level object is refused.
        const auto leaves = JsonReader::readList<Leaf>(JsonReader::parse(R"([{"name":"a"}])"));
        QCOMPARE(leaves.size(), 1);
        QVERIFY_THROWS_EXCEPTION(JsonReader::Error,
                                 JsonReader::readList<Leaf>(JsonReader::parse(R"({"name":"a"})")));
    }
};

// Runs the tests with a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(JsonReaderTest)
#include "JsonReaderTest.moc"
