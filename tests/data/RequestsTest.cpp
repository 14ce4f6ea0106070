/*
 * Drives the typed API client against an in-process development PBX and checks both what the
 * client decoded and what the fake server recorded. Before each test function and each data row,
 * init signs in a fresh SignedInDevPbx, and cleanup drops it, so recorded requests, faults and
 * company edits never carry over. The table test pairs a coroutine that makes one call with the
 * method, route, body and short answer text it must produce. The other slots cover
 * percent-encoding of ids, call-history cursors and paging, conditional directory fetches, and how
 * HTTP and decoding failures reach the caller.
 */
#include "data/API.h"
#include "data/AppDevice.h"
#include "data/AppDeviceRequest.h"
#include "data/AvatarResponse.h"
#include "data/CallLogPage.h"
#include "data/Directory.h"
#include "data/DndPatch.h"
#include "data/Endpoints.h"
#include "data/Forwarding.h"
#include "data/Me.h"
#include "data/QueueMembership.h"
#include "data/ReadPatch.h"
#include "data/VoicemailMessage.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "fakes/SignedInDevPbx.h"
#include "fakes/StderrCapture.h"

#include <QSet>
#include <QTest>

#include <functional>

using namespace kq;
using devpbx::DevPbx;
using devpbx::Fault;
using devpbx::HttpReply;
using test::await;

// Lets QTest hold optional strings in the historyCursor columns, where an empty value means no
// cursor or no path.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The merge answer's shape, as the session reads it.
struct MergeAnswer {
    QString conferenceId;
    // Reads only conferenceId; the unexpectedMergeAnswer rows show that an object without it, or
    // with a number there, ends as a failure rather than an empty id.
    static MergeAnswer read(const JsonReader& r) { return {r.string("conferenceId")}; }
};
// The session's own small bodies ({"with": ...}, {"paused": ...}, ...) are plain objects here.
struct Body {
    QJsonObject json;
    // Hands the object back unchanged; QJsonObject keeps its keys sorted, which is why the
    // expected bodies in the table list keys alphabetically.
    QJsonObject toJson() const { return json; }
};

// One typed request; gives a short text of what it decoded, for the table to compare.
using Request = std::function<QCoro::Task<QString>(API&)>;

// Built outside the coroutines: GCC 12 cannot keep an initializer list in a coroutine frame.
template <class... Parts> QString join(const Parts&... parts)
{
    // An empty part still gets its separator, so each answer text compares field for field.
    return QStringList{parts...}.join(u' ');
}
Body one(const QString& key, const QJsonValue& value)
{
    // Used for the one-key bodies in the table, such as paused, recording, with, muted and locked.
    return Body{QJsonObject{{key, value}}};
}

} // namespace

// Must follow the Request alias from the anonymous namespace so QTest can store the closures in a
// data column.
Q_DECLARE_METATYPE(Request)

// Typed requests and endpoint paths against the development dashboard and its company.
class RequestsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<fakes::SignedInDevPbx> signedIn;
    // Both pointers are borrowed from signedIn and are valid only between init and cleanup; the
    // fixture owns the objects.
    DevPbx* pbx = nullptr;
    API* api = nullptr;

private slots:
    void init()
    {
        signedIn = std::make_unique<fakes::SignedInDevPbx>();
        // start reports whether sign-in worked; QVERIFY returns from init before pbx and api are
        // set, so a failed sign-in stops the test here.
        QVERIFY(signedIn->start(QStringLiteral("/dash")));
        pbx = signedIn->pbx.get();
        api = signedIn->api.get();
    }
    // Releasing the fixture frees the server and client together, leaving pbx and api dangling
    // until the next init.
    void cleanup() { signedIn.reset(); }

    void everyEndpoint_data()
    {
        // Each row: the call to make, then what the fake must have recorded (method, route without
        // a leading slash, raw body bytes) and the text the call's coroutine returns.
        QTest::addColumn<Request>("request");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");

        // Sets always to an external number and noAnswer to 15 with group g-sales, leaving busy
        // and offline empty; the expected body shows those empty ones sent as explicit nulls.
        const Forwarding rules{Target::external("+4930999"), std::nullopt,
                               Forwarding::NoAnswer{15, Target::group("g-sales")}, std::nullopt};
        auto row = [](const char* name, Request request, const char* method, const char* route,
                      const QByteArray& body, const QString& answer) {
            QTest::newRow(name) << request << QByteArray(method) << QByteArray(route) << body
                                << answer;
        };
        // What a raw request answered: its status and content type.
        auto sent = [](QString path, QByteArray method) -> Request {
            // Captures path and method by value because the coroutine runs after sent has
            // returned, so references to its parameters would dangle.
            return [path, method](API& api) -> QCoro::Task<QString> {
                const API::Answer answer = co_await api.send(path, method);
                // Status and Content-Type joined by one space; a 204 with no content type yields
                // "204 ", with a trailing space.
                co_return QString::number(answer.status) + u' ' +
                    QString::fromUtf8(answer.header("Content-Type"));
            };
        };

        row(
            "user",
            [](API& api) -> QCoro::Task<QString> {
                co_return (co_await api.get<Me>(Endpoints::me())).name;
            },
            "GET", "api/me", {}, QStringLiteral("Änna Lindqvist"));
        row("do not disturb",
            [](API& api) -> QCoro::Task<QString> {
                co_await api.patch(Endpoints::user("u-anna"), DndPatch{true});
                co_return QString();
            },
            "PATCH", "api/users/u-anna", R"({"dnd":true})", {});
        row(
            "forwarding",
            [rules](API& api) -> QCoro::Task<QString> {
                // The decoded answer is compared whole with the rules sent, so any field lost in
                // the round trip leaves an empty text and fails the row.
                const auto answer = co_await api.put<Forwarding>(Endpoints::forwarding(), rules);
                co_return answer == rules ? QStringLiteral("same rules") : QString();
            },
            "PUT", "api/me/forwarding",
            R"({"always":{"number":"+4930999","type":"external"},"busy":null,)"
            R"("noAnswer":{"afterS":15,"target":{"id":"g-sales","type":"group"}},"offline":null})",
            QStringLiteral("same rules"));
        row(
            "app device",
            [](API& api) -> QCoro::Task<QString> {
                // A named body: GCC 12 destroys a braced temporary in a co_await twice.
                const AppDeviceRequest request{"i-1", "Computer of Änna", "linux", std::nullopt};
                // The expected body has no platform-independent key for the nullopt field at all,
                // unlike Forwarding, which sends its empty members as null.
                const auto device = co_await api.put<AppDevice>(Endpoints::appDevice(), request);
                // at(1) needs at least two edge entries in the answer; the expected text takes its
                // transport from the second.
                co_return join(device.name, device.sipUsername, device.edge.at(1).transport);
            },
            "PUT", "api/me/app-device",
            R"({"installId":"i-1","name":"Computer of Änna","platform":"linux"})",
            QStringLiteral("Computer of Änna 1001 tcp"));
        row("device removal", sent(Endpoints::device("d-desk-201"), "DELETE"), "DELETE",
            "api/devices/d-desk-201", {}, QStringLiteral("204 "));
        row(
            "directory",
            [](API& api) -> QCoro::Task<QString> {
                // No tag is passed, so the server must send the full directory; fresh is
                // dereferenced on that basis.
                const auto fresh =
                    co_await api.getIfChanged<Directory>(Endpoints::directory(), std::nullopt);
                co_return join(QString::number(fresh->record.users.size()),
                               fresh->record.groups.constFirst().name,
                               fresh->record.flows.constFirst().name);
            },
            "GET", "api/directory", {}, QStringLiteral("30 Sales Main line"));
        row(
            "call log",
            [](API& api) -> QCoro::Task<QString> {
                // calls() without a cursor gives the newest page; its optional is empty only for a
                // cursor it cannot encode, so dereferencing it here is sound.
                const auto page = co_await api.get<CallLogPage>(*Endpoints::calls());
                co_return join(QString::number(page.calls.size()), page.calls.constFirst().startAt);
            },
            "GET", "api/calls", {}, QStringLiteral("50 2024-05-03T15:53:00Z"));
        row(
            "queues",
            [](API& api) -> QCoro::Task<QString> {
                QStringList ids;
                for (const auto& queue :
                     co_await api.get<QList<QueueMembership>>(Endpoints::myQueues()))
                    ids << queue.id;
                // The order follows the server's list, which the expected text fixes as q-support
                // before q-sales.
                co_return ids.join(u' ');
            },
            "GET", "api/me/queues", {}, QStringLiteral("q-support q-sales"));
        row("queue agent",
            [](API& api) -> QCoro::Task<QString> {
                co_await api.post(Endpoints::queueAgent("q-support"), one("paused", true));
                co_return QString();
            },
            "POST", "api/queues/q-support/agent", R"({"paused":true})", {});
        row("recording",
            [](API& api) -> QCoro::Task<QString> {
                co_await api.post(Endpoints::callRecording("call-1"), one("recording", true));
                co_return QString();
            },
            "POST", "api/calls/call-1/recording", R"({"recording":true})", {});
        row(
            "merge",
            [](API& api) -> QCoro::Task<QString> {
                // postDecoding, unlike post, decodes the answer, here into MergeAnswer for its
                // conference id.
                co_return (co_await api.postDecoding<MergeAnswer>(Endpoints::callMerge("call-1"),
                                                                  one("with", "call-2")))
                    .conferenceId;
            },
            "POST", "api/calls/call-1/merge", R"({"with":"call-2"})", QStringLiteral("conf-1"));
        row(
            "voicemail",
            [](API& api) -> QCoro::Task<QString> {
                const auto messages = co_await api.get<QList<VoicemailMessage>>(
                    Endpoints::voicemailMessages("vm-201"));
                co_return join(QString::number(messages.size()), messages.constFirst().id);
            },
            "GET", "api/voicemail-boxes/vm-201/messages", {}, QStringLiteral("5 m-1001"));
        row("message read",
            [](API& api) -> QCoro::Task<QString> {
                co_await api.patch(Endpoints::voicemailMessage("m-1001"), ReadPatch{true});
                co_return QString();
            },
            "PATCH", "api/voicemail-messages/m-1001", R"({"read":true})", {});
        // Raw sends skip decoding, so the answer text records the audio reply's own content type.
        row("message audio", sent(Endpoints::voicemailAudio("m-1001"), "GET"), "GET",
            "api/voicemail-messages/m-1001/audio", {}, QStringLiteral("200 audio/wav"));
        row("message removal", sent(Endpoints::voicemailMessage("m-1002"), "DELETE"), "DELETE",
            "api/voicemail-messages/m-1002", {}, QStringLiteral("204 "));
        row(
            "picture upload",
            [](API& api) -> QCoro::Task<QString> {
                // upload sends the bytes as they are with the given content type; the row expects
                // the recorded body to be identical.
                const auto answer = co_await api.upload<AvatarResponse>(
                    Endpoints::avatar(), "\xff\xd8\xff jpeg", "image/jpeg");
                co_return join(answer.avatar->url, answer.avatar->version);
            },
            "PUT", "api/me/avatar", "\xff\xd8\xff jpeg", QStringLiteral("/api/pictures/u-anna 2"));
        row("picture removal", sent(Endpoints::avatar(), "DELETE"), "DELETE", "api/me/avatar", {},
            QStringLiteral("204 "));
        // picture takes the server-relative URL an avatar carries and yields a route without the
        // leading slash.
        row("picture", sent(Endpoints::picture("/api/pictures/u-ben"), "GET"), "GET",
            "api/pictures/u-ben", {}, QStringLiteral("200 image/png"));
        // Built and captured before the lambda, keeping the nested initializer list out of the
        // coroutine frame.
        const Body colleague = one("target", QJsonObject{{"type", "user"}, {"id", "u-ben"}});
        row("participant added",
            [colleague](API& api) -> QCoro::Task<QString> {
                co_await api.post(Endpoints::participants("conf-a"), colleague);
                co_return QString();
            },
            "POST", "api/conferences/conf-a/participants",
            R"({"target":{"id":"u-ben","type":"user"}})", {});
        row("participant muted",
            [](API& api) -> QCoro::Task<QString> {
                co_await api.post(Endpoints::participantMute("conf-a", "p-a"), one("muted", true));
                co_return QString();
            },
            "POST", "api/conferences/conf-a/participants/p-a/mute", R"({"muted":true})", {});
        row("participant removed", sent(Endpoints::participant("conf-a", "p-a"), "DELETE"),
            "DELETE", "api/conferences/conf-a/participants/p-a", {}, QStringLiteral("204 "));
        row("conference locked",
            [](API& api) -> QCoro::Task<QString> {
                co_await api.patch(Endpoints::conference("conf-a"), one("locked", true));
                co_return QString();
            },
            "PATCH", "api/conferences/conf-a", R"({"locked":true})", {});
        row("conference ended", sent(Endpoints::conference("conf-a"), "DELETE"), "DELETE",
            "api/conferences/conf-a", {}, QStringLiteral("204 "));
    }
    void everyEndpoint()
    {
        QFETCH(Request, request);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        // await runs the coroutine to completion; the outcome's value is empty on failure, and
        // message() says why.
        const auto outcome = await(request(*api));
        QVERIFY2(outcome.value, qPrintable(outcome.message()));
        QCOMPARE(*outcome.value, answer);

        // Only the last recorded request is checked, the one made by the row's single call.
        const auto seen = pbx->requests().constLast();
        QCOMPARE(seen.method, method);
        QCOMPARE(seen.route, route);
        QCOMPARE(seen.body, body);
        // Any 2xx passes; the raw rows pin the exact status through their answer text.
        QVERIFY2(seen.status >= 200 && seen.status < 300, QByteArray::number(seen.status));
        // A JSON body says so; the picture says what it is and nothing else.
        const QByteArray type = route == "api/me/avatar" && method == "PUT" ? "image/jpeg"
                                : body.isEmpty()                            ? ""
                                                                            : "application/json";
        QCOMPARE(seen.header("Content-Type"), type);
    }

    void idsStayOneSegment_data()
    {
        // Each id must land as exactly one path segment: slash, question mark, hash, space and
        // percent are escaped, non-ASCII goes as UTF-8 bytes, and a bare . or .. is escaped as
        // well, while dots inside a longer id stay literal.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "m-1" << QByteArray("m-1");
        QTest::newRow("slash") << "a/b" << QByteArray("a%2Fb");
        QTest::newRow("question mark") << "a?b=1" << QByteArray("a%3Fb=1");
        QTest::newRow("hash and space") << "a#b c" << QByteArray("a%23b%20c");
        QTest::newRow("dot dot inside") << "a/../b" << QByteArray("a%2F..%2Fb");
        QTest::newRow("dot dot") << ".." << QByteArray("%2E%2E");
        QTest::newRow("dot") << "." << QByteArray("%2E");
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
        QTest::newRow("non-ascii") << "Änna" << QByteArray("%C3%84nna");
    }
    void idsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, encoded);
        // A message with that id in the user's box: the server finds it only when the whole id
        // arrived as one segment.
        pbx->company().update("voicemailBoxes", "vm-201", [&id](QJsonObject& box) {
            QJsonArray messages = box.value("messages").toArray();
            messages.append(QJsonObject{{"id", id}, {"createdAt", "2024-05-04T08:00:00Z"}});
            box.insert("messages", messages);
        });
        const auto outcome = await(api->patch(Endpoints::voicemailMessage(id), ReadPatch{true}));
        // The path is compared after the call so that, in each row, both the encoder and the
        // transport are exercised.
        QCOMPARE(Endpoints::voicemailMessage(id),
                 "api/voicemail-messages/" + QString::fromLatin1(encoded));
        if (id == "." || id == "..") {
            // The network layer cannot carry an escaped dot: refused, nothing sent.
            QCOMPARE(outcome.errorAs<API::TransportError>()->code(),
                     QNetworkReply::ProtocolInvalidOperationError);
            // Refused before sending: the fake recorded no request at all.
            QVERIFY(pbx->requests().isEmpty());
            return;
        }
        QVERIFY2(outcome.value, qPrintable(outcome.message()));
        const auto request = pbx->requests().constLast();
        QCOMPARE(request.route, "api/voicemail-messages/" + encoded);
        // 204 shows the server found and updated the message.
        QCOMPARE(request.status, 204);
        const auto messages =
            await(api->get<QList<VoicemailMessage>>(Endpoints::voicemailMessages("vm-201")));
        QVERIFY(messages.value);
        // The added message is the last in the box; its readAt being set shows the PATCH reached
        // that message and not another one.
        QVERIFY(messages.value->constLast().readAt);
    }

    void historyCursor_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::newRow("newest") << std::optional<QString>()
                                << std::optional<QString>("api/calls?mine=1&limit=50");
        // Each of the characters -, :, . and + in the cursor is percent-encoded in the query; for
        // instance, 10:00 becomes 10%3A00.
        QTest::newRow("older") << std::optional<QString>("2024-05-01T10:00:00Z")
                               << std::optional<QString>("api/calls?mine=1&limit=50&before="
                                                         "2024%2D05%2D01T10%3A00%3A00Z");
        QTest::newRow("offset") << std::optional<QString>("2024-05-01T10:00:00.5+02:00")
                                << std::optional<QString>(
                                       "api/calls?mine=1&limit=50&before="
                                       "2024%2D05%2D01T10%3A00%3A00%2E5%2B02%3A00");
        // A lone surrogate cannot be encoded: paging stops instead of refetching the newest.
        QTest::newRow("not encodable")
            << std::optional<QString>(QString(QChar(0xD800))) << std::optional<QString>();
    }
    void historyCursor()
    {
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, path);
        QCOMPARE(Endpoints::calls(before), path);
        // Only rows with both a cursor and a path go to the server; the newest page is already
        // covered by everyEndpoint.
        if (!path || !before)
            return;
        const auto page = await(api->get<CallLogPage>(*path));
        QVERIFY2(page.value, qPrintable(page.message()));
        // The server decoded the query value back to exactly the cursor text.
        QCOMPARE(pbx->requests().constLast().queryValue("before"), *before);
        // The server understood the cursor: only older calls, the row at it excluded.
        const QDateTime cursor = QDateTime::fromString(*before, Qt::ISODateWithMs);
        QVERIFY(!page.value->calls.isEmpty());
        for (const auto& row : page.value->calls)
            QVERIFY2(QDateTime::fromString(row.startAt, Qt::ISODate) < cursor,
                     qPrintable(row.startAt));
    }

    void pagingEnds()
    {
        // Walks history from the newest page, using each page's last startAt as the next cursor,
        // capped at 20 pages so a server that never shortens a page cannot loop forever.
        QSet<QString> seen;
        std::optional<QString> path = Endpoints::calls();
        int pages = 0;
        while (path && pages < 20) {
            const auto page = await(api->get<CallLogPage>(*path));
            QVERIFY2(page.value, qPrintable(page.message()));
            ++pages;
            for (const auto& row : page.value->calls) {
                // A call seen twice would mean the cursor overlapped the previous page.
                QVERIFY2(!seen.contains(row.callUuid), qPrintable(row.callUuid));
                seen.insert(row.callUuid);
            }
            // Fewer than a page: no older page.
            if (page.value->calls.size() < 50)
                break;
            // The last row of a full page becomes the cursor, which the server excludes from the
            // next page.
            path = Endpoints::calls(page.value->calls.constLast().startAt);
        }
        int mine = 0;
        // Counts the company's calls that list the signed-in user; the pages must add up to
        // exactly these.
        for (const QJsonValue& row : pbx->company().list("calls"))
            mine += row["users"].toArray().contains(pbx->company().meId());
        QCOMPARE(seen.size(), mine);
        // Full pages of 50 plus one short, possibly empty, final page: 120 calls give 50, 50 and
        // 20, three pages, and (120+50)/50 = 3; exactly 100 give 50, 50 and an empty third page,
        // and (100+50)/50 = 3.
        QCOMPARE(pages, (mine + 50) / 50);
    }

    void directoryIfChanged()
    {
        auto first = await(api->getIfChanged<Directory>(Endpoints::directory(), std::nullopt));
        QVERIFY2(first.value && *first.value, qPrintable(first.message()));
        // Without a tag, no If-None-Match may be sent, and the full answer must carry a tag for
        // the next call.
        QVERIFY(!pbx->requests().constLast().hasHeader("If-None-Match"));
        QVERIFY((*first.value)->etag);
        QCOMPARE((*first.value)->record.users.size(), pbx->company().list("users").size());

        auto second =
            await(api->getIfChanged<Directory>(Endpoints::directory(), (*first.value)->etag));
        QVERIFY(second.value);
        // A set outcome holding an empty inner optional is the 304 case: unchanged, nothing
        // decoded.
        QVERIFY(!*second.value);
        QCOMPARE(pbx->requests().constLast().status, 304);
        QCOMPARE(pbx->requests().constLast().header("If-None-Match"),
                 (*first.value)->etag->toUtf8());

        // A changed directory is sent again with a new tag.
        pbx->company().update("users", "u-ben",
                              [](QJsonObject& user) { user.insert("name", "Ben Okafor-Smith"); });
        auto third =
            await(api->getIfChanged<Directory>(Endpoints::directory(), (*first.value)->etag));
        QVERIFY(third.value && *third.value);
        // Relies on u-ben being the second user the server lists.
        QCOMPARE((*third.value)->record.users.at(1).name, QStringLiteral("Ben Okafor-Smith"));
        QVERIFY((*third.value)->etag != (*first.value)->etag);

        // A lower-case header name is found; no header means no tag.
        for (const QByteArray& header : {QByteArray("etag"), QByteArray()}) {
            // The directory is answered with a fixed 200 reply, so the tag seen comes only from
            // the header set here.
            HttpReply reply = HttpReply::json(pbx->company().directory());
            if (!header.isEmpty())
                reply.withHeader(header, "\"v2\"");
            pbx->setFault("GET", "api/directory", Fault::answer(reply));
            auto fourth = await(api->getIfChanged<Directory>(Endpoints::directory(), "\"v1\""));
            QVERIFY(fourth.value && *fourth.value);
            // With no header at all, the decoded tag is empty, not the "v1" that was sent.
            QCOMPARE((*fourth.value)->etag,
                     header.isEmpty() ? std::nullopt : std::optional<QString>("\"v2\""));
        }
    }

    void failuresReachCaller()
    {
        // An account that is no queue's agent: the caller sees the 404 itself.
        pbx->company().data().remove("queues");
        auto queues = await(api->get<QList<QueueMembership>>(Endpoints::myQueues()));
        // The 404 reaches the caller as an Http Failure carrying the server's status, not as an
        // empty list.
        QVERIFY(queues.errorAs<API::Failure>());
        QCOMPARE(queues.errorAs<API::Failure>()->kind(), API::Failure::Kind::Http);
        QCOMPARE(queues.errorAs<API::Failure>()->status(), 404);

        pbx->setFault("GET", "api/me", Fault::status(204));
        // A 204 has no body to read, so decoding Me fails with a JsonReader::Error rather than
        // giving a default Me.
        QVERIFY(await(api->get<Me>(Endpoints::me())).errorAs<JsonReader::Error>());
    }

    void unexpectedMergeAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("id of the wrong type") << QByteArray(R"({"conferenceId":42})");
    }
    void unexpectedMergeAnswer()
    {
        QFETCH(QByteArray, answer);
        // The merge answers 200 with exactly these bytes, so the failure comes from decoding
        // alone.
        pbx->setFault("POST", "api/calls/call-1/merge",
                      Fault::answer(HttpReply::bytes(answer, "application/json")));
        // Captures stderr while the call runs so the log line it writes can be counted.
        fakes::StderrCapture stderrLines;
        const auto outcome = await(
            api->postDecoding<MergeAnswer>(Endpoints::callMerge("call-1"), one("with", "c2")));
        QCOMPARE(outcome.message(),
                 QStringLiteral("HTTP 200: Unexpected answer from "
                                "api/calls/call-1/merge. Is the server up to date?"));
        const QList<QByteArray> lines = stderrLines.read().split('\n');
        int apiLines = 0;
        for (const QByteArray& line : lines)
            apiLines +=
                line.contains("[api] api/calls/call-1/merge: HTTP 200, unexpected body: " + answer);
        // A single log line per failure, naming the path and status and quoting the raw body.
        QCOMPARE(apiLines, 1);
        // The request itself went out with its own body; the error is in reading the answer.
        QCOMPARE(pbx->requests().constLast().body, QByteArray(R"({"with":"c2"})"));
    }
};

// QTEST_GUILESS_MAIN supplies a QCoreApplication, enough for the network calls and coroutines
// without any widgets.
QTEST_GUILESS_MAIN(RequestsTest)
#include "RequestsTest.moc"
