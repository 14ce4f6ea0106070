/*
 * Tests how a forwarding target and the four forwarding rules (always, busy, no answer after some
 * seconds, offline) are read from JSON through JsonReader, written back and compared. Most slots
 * are data driven: each row holds the input JSON, the value expected and, for reads that must
 * fail, a prefix of the JsonReader::Error message. A target type the reader does not know becomes
 * an Unknown target. Such a target keeps the server's object and writes it back unchanged, so
 * editing one rule never rewrites another. Reading a user whose forwarding rules are broken must
 * fail as a whole.
 */
#include "data/Forwarding.h"
#include "data/JsonReader.h"
#include "data/Me.h"

#include <QJsonDocument>
#include <QTest>

using namespace kq;

namespace {

QJsonObject object(const QByteArray& json)
{
    // Qt gives a null document for text that does not parse, and its object() is then an empty
    // object.
    return QJsonDocument::fromJson(json).object();
}

QByteArray compact(const QJsonObject& o)
{
    // QJsonObject keeps its keys in sorted order, which is why the expected texts list "always,
    // busy, noAnswer, offline" and "number" before "type".
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A type no known kind uses, with a nested object inside, so the round trip is checked on more
// than flat values.
const QJsonObject unknownTarget{{"type", "queue"}, {"id", "q-1"}, {"ring", QJsonObject{{"s", 5}}}};

} // namespace

class ForwardingTest : public QObject {
    Q_OBJECT

private slots:
    void readTarget_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Target>("expected");
        QTest::addColumn<QString>("error"); // empty when it reads

        QTest::newRow("user") << QByteArray(R"({"type":"user","id":"u-1"})") << Target::user("u-1")
                              << "";
        QTest::newRow("group") << QByteArray(R"({"type":"group","id":"g-1"})")
                               << Target::group("g-1") << "";
        QTest::newRow("flow") << QByteArray(R"({"type":"flow","id":"f-1"})") << Target::flow("f-1")
                              << "";
        QTest::newRow("voicemail")
            << QByteArray(R"({"type":"voicemail","id":"vm"})") << Target::voicemail("vm") << "";
        // An external target is read from its number, and its id is ignored.
        QTest::newRow("external with id and number")
            << QByteArray(R"({"type":"external","id":"x","number":"+1555"})")
            << Target::external("+1555") << "";
        // Keys that a type does not use are ignored. A user reads only its id, and hang-up reads
        // neither id nor number.
        QTest::newRow("user ignores number")
            << QByteArray(R"({"type":"user","id":"u-1","number":"+1"})") << Target::user("u-1")
            << "";
        QTest::newRow("hangup ignores both")
            << QByteArray(R"({"type":"hangup","id":"u","number":"+1"})") << Target::hangup() << "";
        // A missing id fails the read, and the message names the key.
        QTest::newRow("user without id")
            << QByteArray(R"({"type":"user"})") << Target() << R"(key "id": expected a string)";
        // External needs a number even when an id is present.
        QTest::newRow("external with id only") << QByteArray(R"({"type":"external","id":"+1"})")
                                               << Target() << R"(key "number": expected a string)";
        QTest::newRow("type missing")
            << QByteArray(R"({"id":"u-1"})") << Target() << R"(key "type": expected a string)";
        // A type that is not text fails with the same message as a missing type.
        QTest::newRow("type not text")
            << QByteArray(R"({"type":1})") << Target() << R"(key "type": expected a string)";
    }

    void readTarget()
    {
        QFETCH(QByteArray, json);
        QFETCH(Target, expected);
        QFETCH(QString, error);
        // A row with an error must throw, and the message must start with that text. Only a prefix
        // is compared, since the message goes on to describe the value it found.
        try {
            const Target t = Target::read(JsonReader(object(json)));
            QVERIFY2(error.isEmpty(), "read although it must fail");
            QCOMPARE(t, expected);
        } catch (const JsonReader::Error& e) {
            QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    // A type this version does not know is kept as the server's object: never hang-up, and
    // written back unchanged, so saving another rule leaves it as the server had it.
    void unknownTypeIsKept_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::newRow("new type") << unknownTarget;
        // Type names are matched with case, so "User" is an unknown type and not a user.
        QTest::newRow("letter case of user") << QJsonObject{{"type", "User"}, {"id", "u-1"}};
        // An unknown type needs no id or other keys.
        QTest::newRow("no payload") << QJsonObject{{"type", "announcement"}};
    }

    void unknownTypeIsKept()
    {
        QFETCH(QJsonObject, json);
        const Target t = Target::read(JsonReader(json));
        QCOMPARE(t.kind(), Target::Kind::Unknown);
        // typeText gives back the type exactly as it was written.
        QCOMPARE(t.typeText(), json.value("type").toString());
        QCOMPARE(t.toJson(), json);
        // An unknown target equals none of the known kinds, hang-up included, even with the same
        // id.
        for (const Target& known :
             {Target::user("u-1"), Target::group("u-1"), Target::flow("u-1"),
              Target::voicemail("u-1"), Target::external("u-1"), Target::hangup()})
            QVERIFY2(!(t == known), qPrintable(known.typeText()));
        // Two reads of the same object compare equal, so a rule that stayed unknown counts as
        // unchanged.
        QCOMPARE(t, Target::read(JsonReader(json)));
    }

    void unknownRuleSurvivesSave()
    {
        const QJsonObject server{
            {"always", unknownTarget},
            {"noAnswer", QJsonObject{{"afterS", 15}, {"target", unknownTarget}}}};
        const Forwarding current = Forwarding::read(JsonReader(server));
        Forwarding edited = current;
        QCOMPARE(edited, current);
        // Only busy is edited. The unknown always and noAnswer rules must come out in the body
        // just as the server sent them.
        edited.busy = Target::external("+15550100");
        QVERIFY(!(edited == current));

        const QJsonObject body = edited.toJson();
        QCOMPARE(body.value("always").toObject(), unknownTarget);
        QCOMPARE(body.value("noAnswer").toObject().value("target").toObject(), unknownTarget);

        // A rule of another type that merely looks alike is a change the editor must save.
        Forwarding replaced = current;
        replaced.always = Target::hangup();
        // Hang-up put in place of an unknown rule counts as a change.
        QVERIFY(!(replaced == current));
    }

    void write_data()
    {
        QTest::addColumn<Forwarding>("rules");
        QTest::addColumn<QByteArray>("expected");
        // A rule that is off is written as null, never left out.
        QTest::newRow("all off")
            << Forwarding{}
            << QByteArray(R"({"always":null,"busy":null,"noAnswer":null,"offline":null})");
        // Designated initializers set one rule, and the others stay off.
        QTest::newRow("busy to external")
            << Forwarding{.busy = Target::external("+15550100")}
            << QByteArray(R"({"always":null,"busy":{"number":"+15550100","type":"external"},)"
                          R"("noAnswer":null,"offline":null})");
        // In positional order the rules are always, busy, noAnswer, offline.
        QTest::newRow("every kind")
            << Forwarding{Target::hangup(), Target::group("g"),
                          Forwarding::NoAnswer{25, Target::flow("f")}, Target::voicemail("v")}
            << QByteArray(R"({"always":{"type":"hangup"},"busy":{"id":"g","type":"group"},)"
                          R"("noAnswer":{"afterS":25,"target":{"id":"f","type":"flow"}},)"
                          R"("offline":{"id":"v","type":"voicemail"}})");
    }

    void write()
    {
        QFETCH(Forwarding, rules);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(rules.toJson()), expected);
        // Reading the written JSON gives back rules equal to the ones written.
        QCOMPARE(Forwarding::read(JsonReader(rules.toJson())), rules);
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Forwarding>("expected");
        QTest::addColumn<QString>("error");
        // Missing keys read the same as null, meaning off.
        QTest::newRow("empty object") << QByteArray("{}") << Forwarding{} << "";
        QTest::newRow("busy null") << QByteArray(R"({"busy":null,"always":{"type":"hangup"}})")
                                   << Forwarding{.always = Target::hangup()} << "";
        QTest::newRow("afterS 30")
            << QByteArray(R"({"noAnswer":{"afterS":30,"target":{"type":"user","id":"u"}}})")
            << Forwarding{.noAnswer = Forwarding::NoAnswer{30, Target::user("u")}} << "";
        // afterS must be a whole number, and the error names it by the dotted path
        // "noAnswer.afterS".
        QTest::newRow("afterS 20.5")
            << QByteArray(R"({"noAnswer":{"afterS":20.5,"target":{"type":"user","id":"u"}}})")
            << Forwarding{} << R"(key "noAnswer.afterS": expected a whole number)";
        QTest::newRow("noAnswer without afterS")
            << QByteArray(R"({"noAnswer":{"target":{"type":"hangup"}}})") << Forwarding{}
            << R"(key "noAnswer.afterS")";
        // A rule must be an object or null. Text such as "hangup" is refused.
        QTest::newRow("rule as text") << QByteArray(R"({"offline":"hangup"})") << Forwarding{}
                                      << R"(key "offline": expected an object)";
    }

    void read()
    {
        QFETCH(QByteArray, json);
        QFETCH(Forwarding, expected);
        QFETCH(QString, error);
        try {
            const Forwarding f = Forwarding::read(JsonReader(object(json)));
            QVERIFY2(error.isEmpty(), "read although it must fail");
            QCOMPARE(f, expected);
        } catch (const JsonReader::Error& e) {
            QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
        }
    }

    void equality_data()
    {
        QTest::addColumn<std::optional<Forwarding>>("a");
        QTest::addColumn<std::optional<Forwarding>>("b");
        QTest::addColumn<bool>("equal");
        using F = std::optional<Forwarding>;
        // No rules object at all differs from one with every rule off.
        QTest::newRow("no rules object vs all off") << F() << F(Forwarding{}) << false;
        QTest::newRow("all off") << F(Forwarding{}) << F(Forwarding{}) << true;
        // Targets of different kinds differ even with the same id.
        QTest::newRow("user vs group of one id")
            << F(Forwarding{.always = Target::user("x")})
            << F(Forwarding{.always = Target::group("x")}) << false;
        // A rule that is off differs from a rule that hangs up.
        QTest::newRow("off vs hangup")
            << F(Forwarding{}) << F(Forwarding{.busy = Target::hangup()}) << false;
        QTest::newRow("afterS differs")
            << F(Forwarding{.noAnswer = Forwarding::NoAnswer{20, Target::hangup()}})
            << F(Forwarding{.noAnswer = Forwarding::NoAnswer{25, Target::hangup()}}) << false;
        QTest::newRow("same rules") << F(Forwarding{.offline = Target::external("+1")})
                                    << F(Forwarding{.offline = Target::external("+1")}) << true;
    }

    void equality()
    {
        QFETCH(std::optional<Forwarding>, a);
        QFETCH(std::optional<Forwarding>, b);
        QFETCH(bool, equal);
        QCOMPARE(a == b, equal);
    }

    // A broken rule makes the whole user unreadable, not just the rule.
    void brokenRuleFailsUser()
    {
        // The always rule is a user with no id, so it is broken.
        const QJsonObject me{
            {"id", "u"},
            {"name", "N"},
            {"forwarding", QJsonObject{{"always", QJsonObject{{"type", "user"}}}}}};
        // The rule's error reaches the caller of Me::read.
        QVERIFY_THROWS_EXCEPTION(JsonReader::Error, Me::read(JsonReader(me)));
    }
};

QTEST_GUILESS_MAIN(ForwardingTest)
#include "ForwardingTest.moc"
