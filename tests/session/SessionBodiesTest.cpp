/*
 * Checks the JSON that the session's small request bodies encode to, and how two answer types
 * decode. Each data row carries a callable. encoded() wraps a body so that bodies() compares the
 * object parsed back from API::encode's bytes with the expected object. answers() runs a decoder
 * and turns a JsonReader::Error into "<fails>", so a failed parse is a row's expected value like
 * any other result.
 */
#include "session/SessionBodies.h"
#include "data/API.h"
#include "data/JsonReader.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace kq;

namespace {

using Encode = std::function<QJsonObject()>;
using Decode = std::function<QString(const QByteArray&)>;

// The body is captured by value, so the callable stays valid after the row's temporary body is
// gone.
template <class Body> Encode encoded(Body body)
{
    // Through the bytes the client sends, so a null or a stray key would show.
    return [body] { return QJsonDocument::fromJson(API::encode(body)).object(); };
}

// "<absent>" marks a missing text, so an absent message reads differently from an empty one.
QString optionalText(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("<absent>");
}

} // namespace

// The small bodies of the call, conference, recording and queue requests, and the two answers.
class SessionBodiesTest : public QObject {
    Q_OBJECT

private slots:
    void bodies_data()
    {
        QTest::addColumn<Encode>("encode");
        QTest::addColumn<QJsonObject>("expected");

        QTest::newRow("user target")
            << encoded(SessionTargetBody{SessionTarget::user("u-ben")})
            << QJsonObject{{"target", QJsonObject{{"type", "user"}, {"id", "u-ben"}}}};
        // The number keeps its trailing space: the body encodes the target as given.
        QTest::newRow("external target")
            << encoded(SessionTargetBody{SessionTarget::external("201 ")})
            << QJsonObject{{"target", QJsonObject{{"type", "external"}, {"number", "201 "}}}};
        QTest::newRow("merge") << encoded(SessionWithBody{"call-2"})
                               << QJsonObject{{"with", "call-2"}};
        QTest::newRow("muted") << encoded(SessionMutedBody{true}) << QJsonObject{{"muted", true}};
        QTest::newRow("locked") << encoded(SessionLockedBody{false})
                                << QJsonObject{{"locked", false}};
        QTest::newRow("recording")
            << encoded(SessionRecordingBody{true}) << QJsonObject{{"recording", true}};
        // Fields left as nullopt are omitted rather than written as null, so a body with neither
        // field encodes to an empty object.
        QTest::newRow("agent login")
            << encoded(SessionAgentBody{false, std::nullopt}) << QJsonObject{{"loggedIn", false}};
        QTest::newRow("agent pause")
            << encoded(SessionAgentBody{std::nullopt, true}) << QJsonObject{{"paused", true}};
        QTest::newRow("agent nothing") << encoded(SessionAgentBody{}) << QJsonObject{};
    }
    void bodies()
    {
        QFETCH(Encode, encode);
        QFETCH(QJsonObject, expected);
        QCOMPARE(encode(), expected);
    }

    void answers_data()
    {
        QTest::addColumn<Decode>("decode");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        const Decode merge = [](const QByteArray& json) {
            return JsonReader::readDocument<SessionAnswer>(json).conferenceId;
        };
        const Decode message = [](const QByteArray& json) {
            const auto m = JsonReader::readDocument<SessionMessage>(json);
            return optionalText(m.message) + u'|' + optionalText(m.statusMessage);
        };
        // Keys the answer does not know are ignored. A conferenceId that is a number, null or
        // missing makes the read throw.
        QTest::newRow("merge with more keys")
            << merge << QByteArray(R"({"conferenceId":"conf-9","extra":1})") << "conf-9";
        QTest::newRow("merge id as number")
            << merge << QByteArray(R"({"conferenceId":12})") << "<fails>";
        QTest::newRow("merge id null")
            << merge << QByteArray(R"({"conferenceId":null})") << "<fails>";
        QTest::newRow("merge id missing") << merge << QByteArray("{}") << "<fails>";
        // A null message reads as absent and statusMessage is still read, while a message that is
        // a number makes the whole read throw.
        QTest::newRow("message null falls to status")
            << message << QByteArray(R"({"message":null,"statusMessage":"Busy"})")
            << "<absent>|Busy";
        QTest::newRow("message both")
            << message << QByteArray(R"({"message":"No","statusMessage":"x"})") << "No|x";
        QTest::newRow("message as number")
            << message << QByteArray(R"({"message":3})") << "<fails>";
    }
    void answers()
    {
        QFETCH(Decode, decode);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Starts as the failure marker, so a decode that throws leaves "<fails>" to compare.
        QString got = QStringLiteral("<fails>");
        try {
            got = decode(json);
        } catch (const JsonReader::Error&) {
        }
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(SessionBodiesTest)
#include "SessionBodiesTest.moc"
