/*
 * Tests the API client against a DevPbx fake server on loopback and an in-memory keychain. The
 * areas covered are URL resolution, access-token renewal and its sharing, the retry after 401,
 * error descriptions, bounds on answer size and time, OAuth sign-in and sign-out, and keychain
 * reads. init gives each test a new server and a new client, which both read the same `now`, so
 * tests make tokens expire by moving that clock instead of waiting. signIn puts a refresh token
 * granted by the server into the keychain, and most tests start from there. EndlessAnswerServer
 * and FloodingServer stand in for servers whose answers never end, for the tests on bounds.
 */
#include "data/API.h"
#include "devpbx/DevPbx.h"
#include "fakes/AwaitTask.h"
#include "fakes/MemoryKeychain.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kq;
using namespace std::chrono_literals;
using devpbx::DevPbx;
using devpbx::Fault;
using devpbx::HttpReply;
using test::await;

// Registers these types with the meta-type system so they can serve as QTest data columns.
Q_DECLARE_METATYPE(std::chrono::seconds)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(kq::API::AnswerKind)

// A server on loopback that answers every request with the given head, then a body that never
// ends: one chunk, or a byte at every interval.
class EndlessAnswerServer : public QTcpServer {
public:
    // A body that is either one 64 KB block, or single bytes at each interval, then nothing more
    // and no close.
    EndlessAnswerServer(QByteArray head, int intervalMs) : m_head(std::move(head))
    {
        // Each new connection signal drains every pending connection, since more than one can be
        // queued by then.
        connect(this, &QTcpServer::newConnection, this, [this, intervalMs] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, intervalMs] {
                    // readyRead can fire more than once per socket, and the "answered" property
                    // makes sure the head is written only once.
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(m_head);
                    // With no interval, it writes 64 KB of 'x' once and then stays silent, which
                    // is larger than the bounds the tests set.
                    if (intervalMs <= 0) {
                        socket->write(QByteArray(64 * 1024, 'x'));
                        return;
                    }
                    // The timer is a child of the socket, so it dies with the connection; each
                    // tick writes one more byte.
                    auto* timer = new QTimer(socket);
                    connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
                    timer->start(intervalMs);
                });
            }
        });
    }

private:
    // The status line and headers sent ahead of the body, including the blank line that ends them.
    QByteArray m_head;
};

// A server on loopback, on a thread of its own, that answers one request with a chunked body of
// 256 MB, as fast as the client's end takes it, and counts what it took.
class FloodingServer {
public:
    // Uses plain blocking sockets on its own thread, so it keeps sending whatever the test's event
    // loop does. A send blocks once the client stops reading, which makes m_taken measure what the
    // client's end actually took in.
    FloodingServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed port makes the system choose one, and getsockname reads it back. If any step
        // fails, m_port stays 0 and no thread starts, which the test checks.
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        // The port comes back in network byte order, hence ntohs.
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { flood(); });
    }
    // Shutting down the listener lets an accept that is still waiting return, so join does not
    // hang when no client ever came.
    ~FloodingServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    // Zero when the server could not start listening.
    quint16 port() const { return m_port; }
    // The bytes the client's end has taken so far.
    qint64 taken() const { return m_taken; }

private:
    // Accepts one client and reads one request without looking at it. It then sends the head and
    // 64 KB chunks until 256 MB have gone, or until a send fails because the client closed.
    void flood()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        char request[4096];
        if (::recv(client, request, sizeof request, 0) > 0) {
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                    "Transfer-Encoding: chunked\r\n\r\n";
            QByteArray chunk(64 * 1024, 'x');
            // Frames the block as one HTTP chunk: its size in hex, CRLF, the data, CRLF. For 65536
            // bytes the size line is "10000".
            chunk = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE in the test process.
            if (::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL) > 0) {
                while (m_taken < 256 * 1024 * 1024) {
                    const ssize_t sent =
                        ::send(client, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
                    if (sent <= 0)
                        break;
                    // Counts the framing bytes too, as the kernel accepted them.
                    m_taken += sent;
                }
            }
        }
        ::close(client);
    }

    // Stays -1 when socket creation failed.
    int m_listener = -1;
    quint16 m_port = 0;
    // Atomic because the flood thread writes it while the test thread reads it through taken().
    std::atomic<qint64> m_taken{0};
    std::thread m_thread;
};

namespace {

// Parses the fully encoded query, so percent-encoded values stay as they were sent until they are
// asked for decoded.
QUrlQuery queryOf(const QUrl& url)
{
    return QUrlQuery(url.query(QUrl::FullyEncoded));
}

} // namespace

// Each slot runs with a fresh server, client and clock, made in init and torn down in cleanup.
class APITest : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryKeychain> keychain;
    // The fake server, which records every request it gets and lets a test inject faults per
    // method and path.
    std::unique_ptr<DevPbx> pbx;
    std::unique_ptr<API> api;
    // The one clock that both the server and the client read; tests move it to age tokens.
    QDateTime now;

    // The stored refresh token of the API under test.
    std::optional<QString> storedToken() const
    {
        // Looked at directly: the keychain's read count is the client's alone.
        const auto items = keychain->items();
        // Looks the token up by the client's service and account, which is the same key signIn
        // writes.
        const auto it = items.constFind({API::keychainService, api->keychainAccount()});
        return it == items.cend() ? std::nullopt : std::optional(*it);
    }
    // Signs in as if a browser sign-in had happened earlier.
    QString signIn()
    {
        // A refresh token the fake server will accept, stored just as a finished sign-in would
        // leave it.
        const QString token = pbx->oauth().grantRefreshToken();
        keychain->set(API::keychainService, api->keychainAccount(), token);
        return token;
    }
    // Replaces the client, and points its clock at `now` so token expiry follows the test's clock.
    void makeApi(const QUrl& server)
    {
        api = std::make_unique<API>(server);
        api->setClock([this] { return now; });
    }
    // The number of token renewals the server has seen, one per POST to oauth/token.
    qsizetype tokenPosts() const { return pbx->requests("POST", "oauth/token").size(); }

private slots:
    void init()
    {
        // A new in-memory keychain per test; cleanup clears the backend again.
        keychain = MemoryKeychain::install();
        pbx = std::make_unique<DevPbx>();
        QVERIFY(pbx->start());
        now = QDateTime::currentDateTimeUtc();
        pbx->setClock([this] { return now; });
        makeApi(pbx->serverUrl());
    }
    // Drops the client first, then the server, then the keychain backend.
    void cleanup()
    {
        api.reset();
        pbx.reset();
        Keychain::setBackend(nullptr);
    }

    // A relative path is added under the server's base path, whether or not that path ends in a
    // slash. A path starting with "/" resolves from the host root and drops /dash. An absolute URL
    // is kept as given, and %2F stays encoded.
    void resolvesPaths_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no base path") << "https://pbx.example"
                                      << "api/me"
                                      << "https://pbx.example/api/me";
        QTest::newRow("base path") << "https://pbx.example/dash"
                                   << "api/me"
                                   << "https://pbx.example/dash/api/me";
        QTest::newRow("base path with slash") << "https://pbx.example/dash/"
                                              << "api/me"
                                              << "https://pbx.example/dash/api/me";
        QTest::newRow("query kept") << "https://pbx.example/dash"
                                    << "api/calls?mine=1&limit=50"
                                    << "https://pbx.example/dash/api/calls?mine=1&limit=50";
        QTest::newRow("absolute path") << "https://pbx.example/dash"
                                       << "/api/me"
                                       << "https://pbx.example/api/me";
        QTest::newRow("other origin") << "https://pbx.example/dash"
                                      << "https://cdn.example/a.png"
                                      << "https://cdn.example/a.png";
        QTest::newRow("encoded segment kept") << "http://127.0.0.1:8080"
                                              << "api/users/a%2Fb"
                                              << "http://127.0.0.1:8080/api/users/a%2Fb";
    }
    void resolvesPaths()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // Compares the fully encoded form, so an encoded slash is not taken for a path separator.
        QCOMPARE(API(QUrl(server)).url(path).toString(QUrl::FullyEncoded), expected);
    }

    void basePathReachesServer()
    {
        // Replaces the server made by init with one that serves under /dash.
        pbx = std::make_unique<DevPbx>();
        QVERIFY(pbx->start(QStringLiteral("/dash")));
        makeApi(pbx->serverUrl());
        signIn();
        const auto outcome = await(api->send(QStringLiteral("api/me"), "GET"));
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->status, 200);
        // Both the request and the renewal it needed go under the base path.
        QCOMPARE(pbx->requests().constLast().rawPath, QByteArray("/dash/api/me"));
        QCOMPARE(pbx->requests("POST", "oauth/token").constFirst().rawPath,
                 QByteArray("/dash/oauth/token"));
    }

    // The token answer lasts 3600 s; the clock then moves to leave `remaining` seconds.
    void renewsWithinMargin_data()
    {
        // The remaining/minValidity rows show that a token is renewed when its time left is at
        // most the margin. With the default margin, 30 s left renews and 31 s does not; with 120 s
        // asked, 90 renews and 121 does not.
        QTest::addColumn<int>("remaining");
        QTest::addColumn<std::chrono::seconds>("minValidity");
        QTest::addColumn<bool>("renews");
        QTest::newRow("30 s left") << 30 << API::defaultMinValidity << true;
        QTest::newRow("31 s left") << 31 << API::defaultMinValidity << false;
        QTest::newRow("90 s left, 120 s asked") << 90 << std::chrono::seconds(120) << true;
        QTest::newRow("121 s left, 120 s asked") << 121 << std::chrono::seconds(120) << false;
    }
    void renewsWithinMargin()
    {
        QFETCH(int, remaining);
        QFETCH(std::chrono::seconds, minValidity);
        QFETCH(bool, renews);
        signIn();
        // The first call always renews, because only a refresh token is stored.
        const auto first = await(api->validToken());
        QVERIFY(first.value);
        // Moves the clock so that `remaining` seconds are left; for 30 s left it moves by 3570 s.
        now = now.addSecs(3600 - remaining);
        const auto second = await(api->validToken(minValidity));
        QVERIFY(second.value);
        // One POST for the first token, plus a second only when the margin forced a renewal.
        QCOMPARE(tokenPosts(), renews ? 2 : 1);
        QCOMPARE(*second.value == *first.value, !renews);
        // The cache still holds the token it handed out: no further renewal.
        QVERIFY(await(api->send(QStringLiteral("api/me"), "GET")).value);
        // The request after that carries the newest token the client handed out.
        QCOMPARE(pbx->requests("GET", "api/me").constLast().header("Authorization"),
                 "Bearer " + second.value->toUtf8());
        QCOMPARE(tokenPosts(), renews ? 2 : 1);
    }

    void shortLivedTokenRenewsEveryTime()
    {
        // A 30-second lifetime is already inside the default margin, so every send renews: three
        // sends give three POSTs.
        pbx->oauth().accessLifetime = 30s;
        signIn();
        for (int i = 0; i < 3; ++i)
            QVERIFY(await(api->send(QStringLiteral("api/me"), "GET")).value);
        QCOMPARE(tokenPosts(), 3);
    }

    // Ten sends start during one slow renewal, and all of them wait for that same renewal.
    void concurrentRequestsShareOneRenewal()
    {
        signIn();
        // A slow token answer, so every request arrives while the renewal runs.
        pbx->setFault("POST", QStringLiteral("oauth/token"), Fault::delayed(200ms));
        QList<std::shared_ptr<test::Outcome<API::Answer>>> outcomes;
        for (int i = 0; i < 10; ++i)
            outcomes.append(test::start(api->send(QStringLiteral("api/me"), "GET")));
        // Waits up to 20 s for every send to finish.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(outcomes.cbegin(), outcomes.cend(), [](const auto& o) { return o->done; }),
            20000);
        for (const auto& outcome : outcomes)
            QVERIFY2(outcome->value, qPrintable(outcome->message()));
        // Only one renewal was sent, and all ten requests carry the same bearer token.
        QCOMPARE(tokenPosts(), 1);
        const auto requests = pbx->requests("GET", "api/me");
        QCOMPARE(requests.size(), 10);
        for (const auto& request : requests)
            QCOMPARE(request.header("Authorization"),
                     requests.constFirst().header("Authorization"));
    }

    // A renewal that fails with 503 fails its send with that status and text. The next send starts
    // a new renewal instead of reusing the failed one, which makes two POSTs.
    void failedRenewalIsNotReused()
    {
        signIn();
        pbx->setFault("POST", QStringLiteral("oauth/token"), Fault::status(503, "busy"));
        const auto failed = await(api->send(QStringLiteral("api/me"), "GET"));
        QCOMPARE(failed.errorAs<API::Failure>(), API::Failure::http(503, QStringLiteral("busy")));
        QVERIFY(await(api->send(QStringLiteral("api/me"), "GET")).value);
        QCOMPARE(tokenPosts(), 2);
    }

    // The first 401 leads to one renewal and one retry, so there are always two GETs and two
    // POSTs. A second 401 is returned to the caller, not retried again.
    void retriesOnceAfter401_data()
    {
        QTest::addColumn<int>("unauthorized");
        QTest::addColumn<int>("status");
        QTest::newRow("one 401") << 1 << 200;
        QTest::newRow("two 401") << 2 << 401;
    }
    void retriesOnceAfter401()
    {
        QFETCH(int, unauthorized);
        QFETCH(int, status);
        signIn();
        pbx->setFault(
            "GET", QStringLiteral("api/me"),
            Fault::answer(HttpReply::error(401, QStringLiteral("expired")), unauthorized));
        const auto outcome = await(api->send(QStringLiteral("api/me"), "GET"));
        QCOMPARE(pbx->requests("GET", "api/me").size(), 2);
        QCOMPARE(tokenPosts(), 2);
        if (status == 200) {
            QVERIFY(outcome.value);
        } else {
            const auto failure = outcome.errorAs<API::Failure>();
            QVERIFY(failure);
            QCOMPARE(failure->status(), 401);
        }
    }

    // 204 and 304 count as success. For failures the description is "HTTP <status>: " followed by
    // the body cut to 200 characters. Invalid UTF-8 bytes become U+FFFD, and the cut falls between
    // whole characters.
    void answersByStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description"); // empty: success
        // 1000 bytes, of which the 200 kept in the description are all 'a'.
        const QByteArray long1000 = QByteArray(600, 'a') + QByteArray(400, 'b');
        QTest::newRow("204") << 204 << QByteArray() << QString();
        QTest::newRow("304") << 304 << QByteArray() << QString();
        QTest::newRow("500 long body")
            << 500 << long1000 << QStringLiteral("HTTP 500: ") + QString(200, u'a');
        QTest::newRow("404 short body")
            << 404 << QByteArray("no such user") << QStringLiteral("HTTP 404: no such user");
        QTest::newRow("invalid UTF-8") << 502 << QByteArray("bad \xff\xfe gateway")
                                       << QStringLiteral("HTTP 502: bad \uFFFD\uFFFD gateway");
        // Characters as a reader sees them: "é" written as e and a combining accent counts once.
        QTest::newRow("combining marks")
            << 500 << QStringLiteral("e\u0301").repeated(201).toUtf8()
            << QStringLiteral("HTTP 500: ") + QStringLiteral("e\u0301").repeated(200);
    }
    // An empty description in the row marks the answer as a success.
    void answersByStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        signIn();
        pbx->setFault("GET", QStringLiteral("api/me"), Fault::status(status, body));
        const auto outcome = await(api->send(QStringLiteral("api/me"), "GET"));
        if (description.isEmpty()) {
            QVERIFY(outcome.value);
            QCOMPARE(outcome.value->status, status);
            return;
        }
        const auto failure = outcome.errorAs<API::Failure>();
        QVERIFY(failure);
        QCOMPARE(failure->status(), status);
        // The text holds the whole decoded body; only the description is cut short.
        QCOMPARE(failure->text(), QString::fromUtf8(body));
        QCOMPARE(failure->description(), description);
    }

    // An answer is read up to its kind's bound as it arrives and ends by its deadline, so an
    // endless or trickling answer cannot hold a request or fill memory.
    void answersAreBoundedWhileTheyArrive_data()
    {
        // The Record bound is set to 4096 bytes and 400 ms. An undeclared 64 KB body, or a
        // declared 100000000 bytes, gives UnknownContentError. 2000 bytes at one per 20 ms would
        // take 40 s, and they are under the size bound, so only the deadline trips and gives
        // TimeoutError.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<QNetworkReply::NetworkError>("code");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        QTest::newRow("larger than the bound") << ok + "\r\n"
                                               << 0 << QNetworkReply::UnknownContentError;
        QTest::newRow("declared larger than the bound") << ok + "Content-Length: 100000000\r\n\r\n"
                                                        << 0 << QNetworkReply::UnknownContentError;
        QTest::newRow("a byte at a time, past the deadline") << ok + "Content-Length: 2000\r\n\r\n"
                                                             << 20 << QNetworkReply::TimeoutError;
    }
    void answersAreBoundedWhileTheyArrive()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, intervalMs);
        QFETCH(QNetworkReply::NetworkError, code);
        EndlessAnswerServer server(head, intervalMs);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A small bound, so that both limits are reached within the test's time.
        api->setBound(API::AnswerKind::Record, {4096, 400ms});
        const QString elsewhere =
            QStringLiteral("http://127.0.0.1:%1/api/me").arg(server.serverPort());
        // Waits up to 10 s, well past the 400 ms deadline.
        const auto outcome = await(api->send(elsewhere, "GET"), 10000);
        QVERIFY(outcome.done);
        const auto error = outcome.errorAs<API::TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), code);
    }

    // An answer past its bound is read from the network no faster than it is taken: what the
    // client takes in before it gives up is its bound and a small constant, not whatever the
    // server could send meanwhile (the memory of each answer in flight).
    void answersPastTheirBoundAreNotReadOn()
    {
        // The flooding server would send up to 256 MB, far past the default List bound.
        FloodingServer server;
        QVERIFY(server.port() != 0);
        const qint64 bound = API::defaultBound(API::AnswerKind::List).bytes;
        const QString elsewhere =
            QStringLiteral("http://127.0.0.1:%1/api/calls").arg(server.port());
        const auto outcome =
            await(api->send(elsewhere, "GET", std::nullopt, {}, API::AnswerKind::List), 60000);
        QVERIFY(outcome.done);
        const auto error = outcome.errorAs<API::OverBound>();
        QVERIFY(error);
        QCOMPARE(error->kind(), API::OverBound::Kind::TooLarge);
        // The bound, the reply's buffer and what the loopback's socket buffers hold.
        QVERIFY2(server.taken() < bound + 24 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 MB taken").arg(server.taken() / 1024 / 1024)));
    }

    // A picture is known by its first bytes: an answer that begins as something else ends there,
    // not at the picture's bound or deadline.
    void picturesAreCheckedAsTheyArrive()
    {
        // The answer calls itself a PNG but sends 64 KB of 'x'.
        EndlessAnswerServer server("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n", 0);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A large bound and a long deadline, so neither of them can be what ends the answer.
        api->setBound(API::AnswerKind::Picture, {8 * 1024 * 1024, 30s});
        const QString elsewhere =
            QStringLiteral("http://127.0.0.1:%1/picture").arg(server.serverPort());
        const auto outcome =
            await(api->send(elsewhere, "GET", std::nullopt, {}, API::AnswerKind::Picture), 10000);
        QVERIFY(outcome.done);
        const auto error = outcome.errorAs<API::TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), QNetworkReply::UnknownContentError);
        // The error has to come from a check of the first bytes.
        QCOMPARE(error->description(), QStringLiteral("The server's answer is not a picture."));
    }

    // An answer holds the bytes that came, not room for its kind's bound: a list or a recording
    // may be allowed tens of megabytes, and a few answers in flight held that much each.
    void answersHoldWhatArrived_data()
    {
        // Covers the Record, List and Audio kinds.
        QTest::addColumn<API::AnswerKind>("kind");
        QTest::newRow("record") << API::AnswerKind::Record;
        QTest::newRow("list") << API::AnswerKind::List;
        QTest::newRow("audio") << API::AnswerKind::Audio;
    }
    void answersHoldWhatArrived()
    {
        QFETCH(API::AnswerKind, kind);
        signIn();
        const auto outcome =
            await(api->send(QStringLiteral("api/me"), "GET", std::nullopt, {}, kind));
        QVERIFY(outcome.value);
        const QByteArray& body = outcome.value->body;
        QVERIFY(!body.isEmpty());
        // The body's capacity must stay below 64 KB plus twice what arrived, not grow toward the
        // kind's bound.
        QVERIFY2(body.capacity() < 64 * 1024 + 2 * body.size(),
                 QByteArray::number(body.capacity()).constData());
    }

    // Of an error page only the start is kept: it says what went wrong.
    void errorAnswersKeepTheirStart()
    {
        signIn();
        // The page holds errorBodyBytes of 'a' followed by 512 KB of 'b'.
        const QByteArray page = QByteArray(API::errorBodyBytes, 'a') + QByteArray(512 * 1024, 'b');
        pbx->setFault("GET", QStringLiteral("api/me"), Fault::status(500, page));
        const auto failure =
            await(api->send(QStringLiteral("api/me"), "GET")).errorAs<API::Failure>();
        QVERIFY(failure);
        QCOMPARE(failure->status(), 500);
        // The text is exactly the 'a' part; none of the 'b' bytes are kept.
        QCOMPARE(failure->text(), QString(API::errorBodyBytes, u'a'));
    }

    void headers_data()
    {
        // A JSON body gets application/json, and no body means no Content-Type. A caller's
        // Content-Type is kept, and a caller's Authorization is replaced by the bearer token.
        QTest::addColumn<API::Headers>("extra");
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("json body") << API::Headers{} << true << QByteArray("application/json");
        QTest::newRow("no body") << API::Headers{} << false << QByteArray();
        QTest::newRow("caller content type")
            << API::Headers{{"Content-Type", "image/jpeg"}} << true << QByteArray("image/jpeg");
        QTest::newRow("caller authorization replaced")
            << API::Headers{{"Authorization", "Basic eDp5"}} << false << QByteArray();
    }
    void headers()
    {
        QFETCH(API::Headers, extra);
        QFETCH(bool, withBody);
        QFETCH(QByteArray, contentType);
        signIn();
        const auto outcome =
            await(api->send(QStringLiteral("api/me"), "GET",
                            withBody ? std::optional(QByteArray("{}")) : std::nullopt, extra));
        QVERIFY(outcome.value);
        const auto request = pbx->requests("GET", "api/me").constLast();
        QCOMPARE(request.header("Content-Type"), contentType);
        QVERIFY(request.header("Authorization").startsWith("Bearer "));
        // The bearer the client sent is one the server itself issued.
        QVERIFY(pbx->oauth().acceptsBearer(request));
    }

    // What the token endpoint answers to a renewal, and what the caller and the store see.
    void renewalFailures_data()
    {
        // invalid_grant signs the user out and deletes the stored token. Other OAuth errors,
        // non-JSON answers and dropped connections keep it. A 201 with an error body still counts
        // as an OAuth error. A missing or negative expires_in fails as a JSON read error, and a
        // dropped connection fails as a transport error.
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("tokenKept");
        QTest::newRow("invalid_grant")
            << Fault::answer(HttpReply::error(400, QStringLiteral("invalid_grant")))
            << "Signed out. Please sign in again." << false;
        QTest::newRow("other oauth error")
            << Fault::answer(HttpReply::error(400, QStringLiteral("invalid_request")))
            << "OAuth: invalid_request" << true;
        QTest::newRow("not json") << Fault::status(502, "bad gateway") << "HTTP 502: bad gateway"
                                  << true;
        QTest::newRow("201 with error body")
            << Fault::answer(HttpReply::error(201, QStringLiteral("slow_down")))
            << "OAuth: slow_down" << true;
        QTest::newRow("no expires_in")
            << Fault::answer(
                   HttpReply::json(QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}}))
            << "" << true;
        QTest::newRow("negative expires_in")
            << Fault::answer(HttpReply::json(
                   QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", -5}}))
            << "" << true;
        // The network layer resends once after a dropped connection; drop them all.
        QTest::newRow("dropped") << Fault::dropConnection(-1) << "" << true;
    }
    // In no case does the failed renewal let the request go out or leave an expiry recorded.
    void renewalFailures()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, description);
        QFETCH(bool, tokenKept);
        const QString token = signIn();
        pbx->setFault("POST", QStringLiteral("oauth/token"), fault);
        const auto outcome = await(api->send(QStringLiteral("api/me"), "GET"));
        QVERIFY(outcome.error);
        if (!description.isEmpty())
            QCOMPARE(outcome.message(), description);
        else if (fault.drop)
            QVERIFY(outcome.errorAs<API::TransportError>());
        else
            QVERIFY(outcome.errorAs<JsonReader::Error>());
        QCOMPARE(storedToken(), tokenKept ? std::optional(token) : std::nullopt);
        QCOMPARE(pbx->requests("GET", "api/me").size(), 0);
        QVERIFY(!api->accessExpiry());
    }

    // A lifetime beyond a year counts as a year, so the expiry stays a valid time ahead.
    void tokenLifetimeIsClamped_data()
    {
        // 63072000 s is two years. 1e16 s is 1e19 ms, beyond the roughly 9.22e18 that fit in a
        // signed 64-bit count. 9e18 s is near the 64-bit limit itself. All three are clamped to
        // the longest lifetime.
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<qint64>("lifetime");
        QTest::newRow("an hour") << 3600.0 << qint64(3600);
        QTest::newRow("two years") << 63072000.0 << qint64(API::longestTokenLifetime.count());
        QTest::newRow("past milliseconds of 64 bits")
            << 1e16 << qint64(API::longestTokenLifetime.count());
        QTest::newRow("near the 64-bit limit") << 9e18 << qint64(API::longestTokenLifetime.count());
    }
    void tokenLifetimeIsClamped()
    {
        QFETCH(double, expiresIn);
        QFETCH(qint64, lifetime);
        signIn();
        // The token answer carries the given expires_in as a double, just as it arrives in JSON.
        pbx->setFault(
            "POST", QStringLiteral("oauth/token"),
            Fault::answer(HttpReply::json(QJsonObject{
                {"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", expiresIn}})));
        const auto outcome = await(api->validToken());
        QVERIFY(outcome.value);
        // The expiry is the test's clock plus the clamped lifetime.
        QCOMPARE(api->accessExpiry(), std::optional(now.addSecs(lifetime)));
    }

    // With nothing in the keychain, the send fails as signed out and no request reaches the
    // server.
    void noRefreshTokenIsSignedOut()
    {
        const auto outcome = await(api->send(QStringLiteral("api/me"), "GET"));
        QCOMPARE(outcome.errorAs<API::Failure>(), API::Failure::signedOut());
        QVERIFY(pbx->requests().isEmpty());
    }

    // A space, '+', '=' and '&' are percent-encoded, while '/', ':', '?', '@' and ';' are kept.
    // Non-ASCII text is encoded as UTF-8 bytes, and an empty form gives an empty body.
    void formBody_data()
    {
        QTest::addColumn<API::Form>("form");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << API::Form{} << QByteArray();
        QTest::newRow("plus slash equals")
            << API::Form{{"refresh_token", "a+b/c="}} << QByteArray("refresh_token=a%2Bb/c%3D");
        QTest::newRow("space ampersand colon")
            << API::Form{{"a b", "x&y:z"}, {"c", ""}} << QByteArray("a%20b=x%26y:z&c=");
        QTest::newRow("non-ascii") << API::Form{{"name", "Änna"}} << QByteArray("name=%C3%84nna");
        QTest::newRow("query characters kept")
            << API::Form{{"u", "kqmobile://oauth/callback?x@y;z"}}
            << QByteArray("u=kqmobile://oauth/callback?x@y;z");
    }
    void formBody()
    {
        QFETCH(API::Form, form);
        QFETCH(QByteArray, body);
        QCOMPARE(API::formBody(form), body);
    }

    void renewalSendsStoredTokenUnchanged()
    {
        // The dashboard's refresh tokens hold "+", "/" and "="; a mangled one would be rejected.
        const QString token = signIn();
        // Makes sure the granted token really has a '+', so the test checks what it means to
        // check.
        QVERIFY(token.contains(u'+'));
        QVERIFY(await(api->validToken()).value);
        const auto post = pbx->requests("POST", "oauth/token").constFirst();
        QCOMPARE(post.formValue(QStringLiteral("refresh_token")), token);
        QCOMPARE(post.formValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
        QCOMPARE(post.formValue(QStringLiteral("client_id")), QStringLiteral("kq-mobile"));
        // The renewal sends no Authorization header; the client identifies itself with client_id
        // alone.
        QVERIFY(!post.hasHeader("Authorization"));
        // Rotation: the new refresh token replaced the used one.
        QVERIFY(storedToken() != token);
        QVERIFY(pbx->oauth().isRefreshTokenValid(*storedToken()));
    }

    // Covers a target given as an absolute URL and a target reached by a redirect.
    void otherOriginNeverSeesToken_data()
    {
        QTest::addColumn<bool>("viaRedirect");
        QTest::newRow("absolute URL") << false;
        QTest::newRow("redirect") << true;
    }
    void otherOriginNeverSeesToken()
    {
        QFETCH(bool, viaRedirect);
        // A second server, which is another origin because it has a different port.
        DevPbx other;
        QVERIFY(other.start());
        signIn();
        const QString target = other.url(QStringLiteral("api/me")).toString();
        // With a redirect, the own server sends the request on to the other server's URL.
        if (viaRedirect)
            pbx->setFault("GET", QStringLiteral("api/me"),
                          Fault::answer(HttpReply::redirect(target.toUtf8())));
        const auto outcome =
            await(api->send(viaRedirect ? QStringLiteral("api/me") : target, "GET"));
        const auto failure = outcome.errorAs<API::Failure>();
        QVERIFY(failure);
        // The other server's bearer check refuses; no retry follows.
        QCOMPARE(failure->status(), viaRedirect ? 302 : 401);
        // At most one request reached the other server, and none of them carried an Authorization
        // header.
        QVERIFY(other.requests().size() <= 1);
        for (const auto& request : other.requests())
            QVERIFY(!request.hasHeader("Authorization"));
        // For the absolute URL, no renewal is even started.
        if (!viaRedirect)
            QCOMPARE(tokenPosts(), 0);
    }

    // file, data and qrc URLs are refused with ProtocolUnknownError.
    void refusesOtherSchemes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("data") << "data:,hello";
        QTest::newRow("qrc") << "qrc:/qt-project.org/qmime/freedesktop.org.xml";
    }
    void refusesOtherSchemes()
    {
        QFETCH(QString, path);
        const auto outcome = await(api->send(path, "GET"));
        const auto error = outcome.errorAs<API::TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), QNetworkReply::ProtocolUnknownError);
    }

    // https maps to wss and http to ws, with the base path kept and api/live added.
    void liveFeedAddress_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("feed");
        QTest::newRow("https") << "https://pbx.example/dash"
                               << "wss://pbx.example/dash/api/live";
        QTest::newRow("http with port") << "http://127.0.0.1:8080/"
                                        << "ws://127.0.0.1:8080/api/live";
    }
    void liveFeedAddress()
    {
        QFETCH(QString, server);
        QFETCH(QString, feed);
        makeApi(QUrl(server));
        // Stores access token "at" and refresh token "rt" with 600 s to live; the feed reuses that
        // access token.
        QVERIFY(*await(api->store({QStringLiteral("at"), QStringLiteral("rt"), 600})).value);
        const auto outcome = await(api->liveFeed());
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->url.toString(), feed);
        QCOMPARE(outcome.value->token, QStringLiteral("at"));
        // The expiry is the store time plus 600 s.
        QCOMPARE(outcome.value->expiry, now.addSecs(600));
    }

    // Two calls give different verifiers and states. A verifier is 43 characters and a state 22,
    // both URL-safe base64 characters. The query lists its six items in a fixed order, with
    // redirect_uri left unencoded.
    void authorizeUrl()
    {
        const auto first = API::authorize(QUrl(QStringLiteral("https://pbx.example/dash?x=1")));
        const auto second = API::authorize(QUrl(QStringLiteral("https://pbx.example/dash")));
        QVERIFY(first.verifier != second.verifier);
        QVERIFY(first.state != second.state);
        const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
        for (const auto& sign : {first, second}) {
            QCOMPARE(sign.verifier.size(), 43);
            QCOMPARE(sign.state.size(), 22);
            QVERIFY(urlSafe.match(sign.verifier).hasMatch());
            QVERIFY(urlSafe.match(sign.state).hasMatch());
            QCOMPARE(sign.url.path(), QStringLiteral("/dash/oauth/authorize"));
            const QUrlQuery query = queryOf(sign.url);
            QStringList names;
            for (const auto& item : query.queryItems())
                names.append(item.first);
            QCOMPARE(names, (QStringList{"response_type", "client_id", "redirect_uri",
                                         "code_challenge", "code_challenge_method", "state"}));
            // The challenge in the URL is the one derived from the verifier the caller keeps.
            QCOMPARE(query.queryItemValue("code_challenge"), API::challenge(sign.verifier));
            QCOMPARE(query.queryItemValue("state"), sign.state);
            QVERIFY(sign.url.toString(QUrl::FullyEncoded)
                        .contains(QLatin1String("redirect_uri=kqmobile://oauth/callback&")));
        }
        // Checks challenge() against a fixed verifier and challenge pair.
        QCOMPARE(API::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    // Follows the dashboard's sign-in page as a browser would, up to the app's redirect.
    void exchange_data()
    {
        // A right verifier signs in. A wrong one gets invalid_grant from the server. A keyring
        // that refuses writes makes the sign-in fail with the keyring's message.
        QTest::addColumn<bool>("rightVerifier");
        QTest::addColumn<QString>("keychainFailure");
        QTest::addColumn<QString>("description"); // empty: success
        QTest::newRow("signed in") << true << QString() << QString();
        QTest::newRow("wrong verifier") << false << QString() << "OAuth: invalid_grant";
        QTest::newRow("keyring refuses")
            << true << "The keyring is locked"
            << "The sign-in could not be saved in the keyring: The keyring is locked";
    }
    void exchange()
    {
        QFETCH(bool, rightVerifier);
        QFETCH(QString, keychainFailure);
        QFETCH(QString, description);
        // Starts from the server's own URL, so the authorize path is resolved the way the client
        // does it.
        const auto sign = API::authorize(pbx->serverUrl());
        QNetworkAccessManager browser;
        QNetworkRequest request(sign.url);
        // Redirects are not followed, so that the app's callback URL can be read from Location.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* page = browser.get(request);
        QSignalSpy finished(page, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        const QUrl redirect(QString::fromUtf8(page->rawHeader("Location")));
        page->deleteLater();
        QVERIFY(redirect.toString().startsWith(QLatin1String("kqmobile://oauth/callback?")));
        const QUrlQuery query = queryOf(redirect);
        // The state comes back unchanged in the callback.
        QCOMPARE(query.queryItemValue("state"), sign.state);

        if (!keychainFailure.isEmpty())
            keychain->failWrites(keychainFailure);
        const auto outcome =
            await(api->exchange(query.queryItemValue("code", QUrl::FullyDecoded),
                                rightVerifier ? sign.verifier : API::randomURLSafe(32)));
        if (description.isEmpty()) {
            QVERIFY(outcome.value);
            QVERIFY(pbx->oauth().isRefreshTokenValid(*storedToken()));
            QVERIFY(await(api->send(QStringLiteral("api/me"), "GET")).value);
            // After a sign-in, the first request is served with the access token from the
            // exchange, and no renewal is needed.
            QCOMPARE(tokenPosts(), 1);
            return;
        }
        // A failed sign-in leaves no token and no expiry, and even with working keychain writes
        // the client stays signed out.
        QCOMPARE(outcome.message(), description);
        QVERIFY(!storedToken());
        QVERIFY(!api->accessExpiry());
        keychain->failWrites({});
        QCOMPARE(await(api->send(QStringLiteral("api/me"), "GET")).errorAs<API::Failure>(),
                 API::Failure::signedOut());
    }

    void signOut_data()
    {
        // Sign-out revokes at the server only when asked, when a token is stored, and when the
        // server is reachable. In every row the stored token is removed.
        QTest::addColumn<bool>("revoke");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<int>("revocations");
        QTest::newRow("revoke") << true << true << true << 1;
        QTest::newRow("keep at server") << false << true << true << 0;
        QTest::newRow("nothing stored") << true << false << true << 0;
        QTest::newRow("server gone") << true << true << false << 0;
    }
    void signOut()
    {
        QFETCH(bool, revoke);
        QFETCH(bool, signedIn);
        QFETCH(bool, reachable);
        QFETCH(int, revocations);
        const QString token = signedIn ? signIn() : QString();
        // An unreachable server refuses the connection; nothing was opened to it before.
        if (signedIn && reachable)
            QVERIFY(await(api->validToken()).value);
        // After the renewal, the stored token is the rotated one, and that is the token a
        // revocation must send.
        const QString current = storedToken().value_or(QString());
        // Closing the server's listeners makes the revocation fail, which must not fail the
        // sign-out.
        if (!reachable)
            for (QTcpServer* server : pbx->servers())
                server->close();
        QVERIFY(await(api->signOut(revoke)).value);
        QVERIFY(!storedToken());
        const auto revokes = pbx->requests("POST", "oauth/revoke");
        QCOMPARE(revokes.size(), revocations);
        if (revocations) {
            // The revoked token is the current one, and the server no longer accepts it.
            QCOMPARE(revokes.constFirst().formValue(QStringLiteral("token")), current);
            QVERIFY(!pbx->oauth().isRefreshTokenValid(current));
        }
        const auto after = await(api->send(QStringLiteral("api/me"), "GET"));
        QCOMPARE(after.errorAs<API::Failure>(), API::Failure::signedOut());
    }

    // With a slow keyring, everyone who needs the refresh token while it is being read shares
    // that one read, and the token kept is used from then on, also the one a renewal brings.
    void refreshTokenIsReadOnce()
    {
        // Every keychain answer takes 50 ms, so the three calls started next are all waiting at
        // once.
        signIn();
        keychain->answerAfter(50ms);
        const auto first = test::start(api->refreshToken());
        const auto second = test::start(api->refreshToken());
        const auto token = test::start(api->validToken());
        QVERIFY(!first->done && !second->done && !token->done);
        QTRY_VERIFY(first->done && second->done && token->done);
        QVERIFY(first->value && second->value && token->value);
        QCOMPARE(*first->value, *second->value);
        QCOMPARE(tokenPosts(), 1);
        const auto reads = [this] {
            return keychain->readCount(API::keychainService, api->keychainAccount());
        };
        // The token was read from the keychain once for all three callers.
        QCOMPARE(reads(), 1);

        // The renewal's token is kept as the keyring stores it, and the next renewal sends it.
        const QString renewed = await(api->refreshToken()).value->value_or(QString());
        QVERIFY(renewed != *first->value);
        QTRY_COMPARE(storedToken(), std::optional(renewed));
        // Forgetting the access token forces a second renewal, which has to send the renewed
        // refresh token without reading the keychain again.
        api->forgetAccessToken();
        QVERIFY(await(api->validToken()).value);
        QCOMPARE(tokenPosts(), 2);
        QCOMPARE(pbx->requests("POST", "oauth/token")
                     .constLast()
                     .formValue(QStringLiteral("refresh_token")),
                 renewed);
        QCOMPARE(reads(), 1);
    }

    // A sign-out while the keyring still stores the renewed refresh token: its removal comes
    // after that write, so nothing of the sign-in is left.
    void signOutAfterRenewalWithSlowKeyring_data()
    {
        QTest::addColumn<bool>("revoke");
        QTest::newRow("keep at server") << false;
        QTest::newRow("revoke") << true;
    }
    // The second renewal's write of the new refresh token is slow, and the sign-out comes right
    // behind it.
    void signOutAfterRenewalWithSlowKeyring()
    {
        QFETCH(bool, revoke);
        signIn();
        QVERIFY(await(api->validToken()).value);
        keychain->answerAfter(100ms);
        api->forgetAccessToken();
        QVERIFY(await(api->validToken()).value);
        QCOMPARE(tokenPosts(), 2);
        QVERIFY(await(api->signOut(revoke)).value);
        QVERIFY(!storedToken());
        // Both the keychain and the client's own copy are empty after the sign-out.
        QVERIFY(!api->hasRefreshToken());
        QCOMPARE(await(api->send(QStringLiteral("api/me"), "GET")).errorAs<API::Failure>(),
                 API::Failure::signedOut());
        QCOMPARE(pbx->requests("POST", "oauth/revoke").size(), revoke ? 1 : 0);
    }

    // A renewal under way when the user signs out must not sign them in again.
    void signOutVoidsRunningRenewal_data()
    {
        // The rows choose whether the token answer or the revocation answer takes longer, and
        // whether the sign-out revokes at all.
        QTest::addColumn<bool>("revoke");
        QTest::addColumn<int>("tokenDelayMs");
        QTest::addColumn<int>("revokeDelayMs");
        QTest::newRow("renewal outlasts sign-out") << false << 300 << 0;
        QTest::newRow("renewal outlasts revocation") << true << 400 << 100;
        QTest::newRow("revocation outlasts renewal") << true << 0 << 300;
    }
    void signOutVoidsRunningRenewal()
    {
        QFETCH(bool, revoke);
        QFETCH(int, tokenDelayMs);
        QFETCH(int, revokeDelayMs);
        signIn();
        pbx->setFault("POST", QStringLiteral("oauth/token"),
                      Fault::delayed(std::chrono::milliseconds(tokenDelayMs)));
        pbx->setFault("POST", QStringLiteral("oauth/revoke"),
                      Fault::delayed(std::chrono::milliseconds(revokeDelayMs)));
        std::shared_ptr<test::Outcome<API::Answer>> request;
        std::shared_ptr<test::Outcome<void>> signOut;
        // With revocation, the sign-out starts first, and the request's renewal begins while the
        // revocation is held up.
        if (revoke) {
            // The sign-out starts first; the request's renewal begins while it revokes.
            signOut = test::start(api->signOut(true));
            QTRY_COMPARE(pbx->requests("POST", "oauth/revoke").size(), 1);
            request = test::start(api->send(QStringLiteral("api/me"), "GET"));
        } else {
            // Without revocation, the sign-out comes while the renewal is held up.
            request = test::start(api->send(QStringLiteral("api/me"), "GET"));
            QTRY_COMPARE(tokenPosts(), 1);
            signOut = test::start(api->signOut(false));
        }
        // Whichever finishes last, no token is left and the user stays signed out.
        QTRY_VERIFY_WITH_TIMEOUT(request->done && signOut->done, 10000);
        QVERIFY(!storedToken());
        const auto after = await(api->send(QStringLiteral("api/me"), "GET"));
        QCOMPARE(after.errorAs<API::Failure>(), API::Failure::signedOut());
    }

    void destroyedWhileWaiting()
    {
        signIn();
        // The renewal is held for 5 s, so both sends are still waiting on it when the client goes.
        pbx->setFault("POST", QStringLiteral("oauth/token"), Fault::delayed(5s));
        auto first = test::start(api->send(QStringLiteral("api/me"), "GET"));
        auto second = test::start(api->send(QStringLiteral("api/me"), "GET"));
        QTRY_COMPARE(tokenPosts(), 1);
        // Destroying the client ends both waiting sends with OperationCanceledError.
        api.reset();
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(first->errorAs<API::TransportError>()->code(),
                 QNetworkReply::OperationCanceledError);
        QCOMPARE(second->errorAs<API::TransportError>()->code(),
                 QNetworkReply::OperationCanceledError);
    }
};

// Runs the tests with no GUI application object.
QTEST_GUILESS_MAIN(APITest)
#include "APITest.moc"
