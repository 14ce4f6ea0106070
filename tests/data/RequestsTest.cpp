#include "data/API.h"
#include "data/Directory.h"
#include "data/DndPatch.h"
#include "data/Endpoints.h"
#include "data/Me.h"
#include "data/QueueMembership.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "fakes/MemoryKeychain.h"
#include "fakes/StderrCapture.h"

#include <QTest>

using namespace kq;
using devpbx::DevPbx;
using devpbx::Fault;
using devpbx::HttpReply;
using test::await;

namespace {

// The merge answer's shape, as the session reads it.
struct MergeAnswer {
    QString conferenceId;
    static MergeAnswer read(const JsonReader& r) { return {r.string("conferenceId")}; }
};
struct WithBody {
    QString with;
    QJsonObject toJson() const { return {{"with", with}}; }
};
struct Avatar {
    static Avatar read(const JsonReader&) { return {}; }
};

} // namespace

class RequestsTest : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryKeychain> keychain;
    std::unique_ptr<DevPbx> pbx;
    std::unique_ptr<API> api;

private slots:
    void init()
    {
        keychain = MemoryKeychain::install();
        pbx = std::make_unique<DevPbx>();
        QVERIFY(pbx->start(QStringLiteral("/dash")));
        api = std::make_unique<API>(pbx->serverUrl());
        keychain->set(API::keychainService, api->keychainAccount(),
                      pbx->oauth().grantRefreshToken());
    }
    void cleanup()
    {
        api.reset();
        pbx.reset();
        Keychain::setBackend(nullptr);
    }

    void idsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "u-1" << QByteArray("u-1");
        QTest::newRow("slash") << "a/b" << QByteArray("a%2Fb");
        QTest::newRow("question mark") << "a?b=1" << QByteArray("a%3Fb=1");
        QTest::newRow("hash and space") << "a#b c" << QByteArray("a%23b%20c");
        QTest::newRow("dot dot") << ".." << QByteArray("%2E%2E");
        QTest::newRow("dot") << "." << QByteArray("%2E");
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
        QTest::newRow("non-ascii") << "Änna" << QByteArray("%C3%84nna");
    }
    void idsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, encoded);
        pbx->route("PATCH", QStringLiteral("api/users/([^/]+)"),
                   [](const devpbx::HttpRequest&) { return HttpReply::empty(204); });
        const auto outcome = await(api->patch(Endpoints::user(id), DndPatch{true}));
        QCOMPARE(Endpoints::user(id), "api/users/" + QString::fromLatin1(encoded));
        if (id == "." || id == "..") {
            // The network layer cannot carry an escaped dot: refused, nothing sent.
            QCOMPARE(outcome.errorAs<API::TransportError>()->code(),
                     QNetworkReply::ProtocolInvalidOperationError);
            QVERIFY(pbx->requests().isEmpty());
            return;
        }
        QVERIFY2(outcome.value, qPrintable(outcome.message()));
        const auto request = pbx->requests().constLast();
        QCOMPARE(request.route, "api/users/" + encoded);
        QCOMPARE(request.body, QByteArray(R"({"dnd":true})"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    void historyCursor_data()
    {
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::newRow("newest") << std::optional<QString>()
                                << std::optional<QString>("api/calls?mine=1&limit=50");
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
        if (!path || !before)
            return;
        pbx->route("GET", QStringLiteral("api/calls"),
                   [](const devpbx::HttpRequest&) { return HttpReply::empty(204); });
        QVERIFY(await(api->send(*path, "GET")).value);
        QCOMPARE(pbx->requests().constLast().queryValue("before"), *before);
    }

    void directoryIfChanged()
    {
        auto first = await(api->getIfChanged<Directory>(Endpoints::directory(), std::nullopt));
        QVERIFY2(first.value && *first.value, qPrintable(first.message()));
        QVERIFY(!pbx->requests().constLast().hasHeader("If-None-Match"));
        QVERIFY((*first.value)->etag);
        QCOMPARE((*first.value)->record.users.size(), 2);
        QCOMPARE((*first.value)->record.groups.constFirst().name, QStringLiteral("Sales"));

        auto second =
            await(api->getIfChanged<Directory>(Endpoints::directory(), (*first.value)->etag));
        QVERIFY(second.value);
        QVERIFY(!*second.value);
        QCOMPARE(pbx->requests().constLast().header("If-None-Match"),
                 (*first.value)->etag->toUtf8());

        // A lower-case header name is found; no header means no tag.
        for (const QByteArray& header : {QByteArray("etag"), QByteArray()}) {
            HttpReply reply = HttpReply::json(pbx->company().directory());
            if (!header.isEmpty())
                reply.withHeader(header, "\"v2\"");
            pbx->setFault("GET", "api/directory", Fault::answer(reply));
            auto third = await(api->getIfChanged<Directory>(Endpoints::directory(), "\"v1\""));
            QVERIFY(third.value && *third.value);
            QCOMPARE((*third.value)->etag,
                     header.isEmpty() ? std::nullopt : std::optional<QString>("\"v2\""));
        }
    }

    void failuresReachCaller()
    {
        // No queues on this account: the caller sees the 404 itself.
        auto queues = await(api->get<QList<QueueMembership>>(Endpoints::myQueues()));
        QVERIFY(queues.errorAs<API::Failure>());
        QCOMPARE(queues.errorAs<API::Failure>()->status(), 404);

        pbx->setFault("GET", "api/me", Fault::status(204));
        QVERIFY(await(api->get<Me>(Endpoints::me())).errorAs<JsonReader::Error>());
    }

    void unexpectedMergeAnswer()
    {
        pbx->route("POST", QStringLiteral("api/calls/([^/]+)/merge"),
                   [](const devpbx::HttpRequest&) { return HttpReply::json(QJsonObject{}); });
        fakes::StderrCapture stderrLines;
        const auto outcome =
            await(api->postDecoding<MergeAnswer>(Endpoints::callMerge("c1"), WithBody{"c2"}));
        QCOMPARE(outcome.message(),
                 QStringLiteral("HTTP 200: Unexpected answer from "
                                "api/calls/c1/merge. Is the server up to date?"));
        const QList<QByteArray> lines = stderrLines.read().split('\n');
        int apiLines = 0;
        for (const QByteArray& line : lines)
            apiLines += line.contains("[api] api/calls/c1/merge: HTTP 200, unexpected body: {}");
        QCOMPARE(apiLines, 1);
        QCOMPARE(pbx->requests().constLast().body, QByteArray(R"({"with":"c2"})"));
    }

    void uploadSendsItsOwnType()
    {
        pbx->route("PUT", QStringLiteral("api/me/avatar"),
                   [](const devpbx::HttpRequest&) { return HttpReply::json(QJsonObject{}); });
        QVERIFY(
            await(api->upload<Avatar>(Endpoints::avatar(), "\xff\xd8jpeg", "image/jpeg")).value);
        const auto request = pbx->requests().constLast();
        QCOMPARE(request.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(request.body, QByteArray("\xff\xd8jpeg"));
    }
};

Q_DECLARE_METATYPE(std::optional<QString>)

QTEST_GUILESS_MAIN(RequestsTest)
#include "RequestsTest.moc"
