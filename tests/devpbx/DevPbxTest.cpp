/*
 * Exercises the development PBX server that other tests use as a dashboard: its OAuth authorize
 * and token endpoints, the bearer check on api routes, the loopback-only rules on Host and browser
 * headers, scripted faults and the request log. init() starts a fresh server under the "/dash"
 * base path before each case and replaces its clock with one that returns the member 'now', so
 * cases age codes and tokens by moving 'now' forward. Requests go through a QNetworkAccessManager
 * helper, or through a raw socket where the headers must be set by hand.
 */
#include "devpbx/DevPbx.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace kq::devpbx;
using namespace std::chrono_literals;

// Lets a data column hold an optional error string, so authorizeRefusals rows can leave the
// configured error unset.
Q_DECLARE_METATYPE(std::optional<QString>)

// The dashboard fixture other tests lean on: its OAuth rules, bearer check, base path and faults.
class DevPbxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DevPbx> pbx;
    QNetworkAccessManager client;
    QDateTime now;

    // What a finished exchange gave; a zero status means no HTTP answer, as after a timeout or a
    // dropped connection.
    struct Result {
        int status = 0;
        QByteArray body;
        QByteArray location;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };
    Result request(const QByteArray& method, const QString& route, const QByteArray& body = {},
                   const QByteArray& bearer = {})
    {
        QNetworkRequest request(pbx->url(route));
        // Redirects are not followed, so a 302 from authorize stays visible together with its
        // Location header.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        if (!body.isEmpty())
            request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer);
        // sendCustomRequest takes any verb, which lets one helper send GET, POST and PATCH.
        std::unique_ptr<QNetworkReply> reply(client.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // On timeout a default Result with status 0 is returned, so the caller's status comparison
        // fails.
        if (!finished.wait(10000))
            return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->readAll(), reply->rawHeader("Location"), reply->error()};
    }
    // Builds a urlencoded body by joining percent-encoded pairs with '&': {{"a","x y"},{"b","1"}}
    // gives "a=x%20y&b=1".
    static QByteArray form(const QList<QPair<QString, QString>>& fields)
    {
        QByteArray out;
        for (const auto& [k, v] : fields)
            out += (out.isEmpty() ? "" : "&") + QUrl::toPercentEncoding(k) + '=' +
                   QUrl::toPercentEncoding(v);
        return out;
    }
    // Authorize route with an S256 code challenge and state "st"; callers check that "st" comes
    // back in the redirect.
    static QString authorizeRoute(const QString& challenge, const QString& redirect)
    {
        QUrlQuery query;
        query.setQueryItems({{"response_type", "code"},
                             {"client_id", "kq-mobile"},
                             {"redirect_uri", redirect},
                             {"code_challenge", challenge},
                             {"code_challenge_method", "S256"},
                             {"state", "st"}});
        return "oauth/authorize?" + query.toString(QUrl::FullyEncoded);
    }

private slots:
    void init()
    {
        pbx = std::make_unique<DevPbx>();
        QVERIFY(pbx->start(QStringLiteral("/dash")));
        now = QDateTime::currentDateTimeUtc();
        // The server reads time through this lambda, so advancing 'now' ages codes and tokens
        // without waiting.
        pbx->setClock([this] { return now; });
    }

    void refusesNonLoopback()
    {
        DevPbx open;
        // Starting with an empty base path, port 0 and every address as the bind target is
        // refused.
        QVERIFY(!open.start({}, 0, QHostAddress::Any));
    }

    // The RFC 7636 example pair; the code it yields is exchanged with `verifier`.
    void codeExchange_data()
    {
        QTest::addColumn<QString>("verifier");
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<QByteArray>("answer"); // a key of the success answer, or the error
        const QString good = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
        QTest::newRow("right verifier")
            << good << "kqmobile://oauth/callback" << 0 << QByteArray("\"refresh_token\"");
        // The 43-character verifier with its last character replaced by 'x'.
        QTest::newRow("wrong verifier")
            << good.left(42) + "x"
            << "kqmobile://oauth/callback" << 0 << QByteArray("invalid_grant");
        QTest::newRow("other redirect")
            << good << "kqmobile://other" << 0 << QByteArray("invalid_grant");
        // An age of 61 seconds is past the code's lifetime, while an age of 0 is within it.
        QTest::newRow("expired code")
            << good << "kqmobile://oauth/callback" << 61 << QByteArray("invalid_grant");
    }
    void codeExchange()
    {
        QFETCH(QString, verifier);
        QFETCH(QString, redirect);
        QFETCH(int, ageSeconds);
        QFETCH(QByteArray, answer);
        const Result page =
            request("GET", authorizeRoute("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
                                          "kqmobile://oauth/callback"));
        QCOMPARE(page.status, 302);
        // query(FullyEncoded) keeps the code's escapes intact until queryItemValue fully decodes
        // them below.
        const QUrlQuery back(QUrl(QString::fromUtf8(page.location)).query(QUrl::FullyEncoded));
        QCOMPARE(back.queryItemValue("state"), QStringLiteral("st"));
        const QString code = back.queryItemValue("code", QUrl::FullyDecoded);
        now = now.addSecs(ageSeconds);
        const QByteArray body = form({{"grant_type", "authorization_code"},
                                      {"client_id", "kq-mobile"},
                                      {"redirect_uri", redirect},
                                      {"code", code},
                                      {"code_verifier", verifier}});
        // The first exchange must contain 'answer'; the same body sent again is refused whatever
        // the first outcome was.
        const Result first = request("POST", "oauth/token", body);
        QVERIFY2(first.body.contains(answer), first.body);
        // A code works once.
        QVERIFY(request("POST", "oauth/token", body).body.contains("invalid_grant"));
    }

    void authorizeRefusals_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<std::optional<QString>>("configuredError");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // in the redirect; empty when not redirected
        // 43 characters pass the challenge check, while "abc" is refused as invalid_request.
        const QString challenge(43, u'a');
        QTest::newRow("user refuses")
            << authorizeRoute(challenge, "kqmobile://oauth/callback")
            << std::optional<QString>("access_denied") << 302 << "access_denied";
        QTest::newRow("short challenge") << authorizeRoute("abc", "kqmobile://oauth/callback")
                                         << std::optional<QString>() << 302 << "invalid_request";
        QTest::newRow("foreign redirect") << authorizeRoute(challenge, "https://evil.example/")
                                          << std::optional<QString>() << 400 << "";
    }
    void authorizeRefusals()
    {
        QFETCH(QString, route);
        QFETCH(std::optional<QString>, configuredError);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Set on every row; the unset optional leaves no configured refusal.
        pbx->oauth().authorizeError = configuredError;
        const Result page = request("GET", route);
        QCOMPARE(page.status, status);
        if (error.isEmpty()) {
            QVERIFY(page.location.isEmpty());
            return;
        }
        const QUrlQuery back(QUrl(QString::fromUtf8(page.location)).query());
        QCOMPARE(back.queryItemValue("error"), error);
        QCOMPARE(back.queryItemValue("state"), QStringLiteral("st"));
        // Refusals carry the error and the state but never a code.
        QVERIFY(!back.hasQueryItem("code"));
    }

    void refreshRotatesAndExpires()
    {
        const QString token = pbx->oauth().grantRefreshToken();
        auto refresh = [&](const QString& t) {
            return request("POST", "oauth/token",
                           form({{"grant_type", "refresh_token"},
                                 {"client_id", "kq-mobile"},
                                 {"refresh_token", t}}));
        };
        const Result first = refresh(token);
        QCOMPARE(first.status, 200);
        // Refresh tokens rotate: the token just used is refused on a second use.
        QVERIFY(refresh(token).body.contains("invalid_grant"));
        const QString rotated = QJsonDocument::fromJson(first.body)["refresh_token"].toString();
        // Advancing by exactly the refresh lifetime already invalidates the rotated token.
        now = now.addSecs(pbx->oauth().refreshLifetime.count());
        QVERIFY(refresh(rotated).body.contains("invalid_grant"));
    }

    void bearerGuardsEveryApiPath_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::newRow("me without token") << "api/me" << false << 401;
        // Without a token an unknown api path still gets 401, not 404, so the bearer check comes
        // before route lookup.
        QTest::newRow("unknown api path without token") << "api/nothing" << false << 401;
        QTest::newRow("me with token") << "api/me" << true << 200;
        QTest::newRow("unknown api path with token") << "api/nothing" << true << 404;
    }
    void bearerGuardsEveryApiPath()
    {
        QFETCH(QString, route);
        QFETCH(bool, withToken);
        QFETCH(int, status);
        const QByteArray bearer = withToken ? pbx->oauth().grantAccessToken().toUtf8() : "";
        QCOMPARE(request("GET", route, {}, bearer).status, status);
    }

    void onlyThisComputersRequests_data()
    {
        // The request's Host and further headers, and whether it is served.
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("served");
        // The server's port, known once it runs.
        const QByteArray port = "%P";
        QTest::newRow("loopback address") << "127.0.0.1:" + port << QByteArray() << true;
        QTest::newRow("localhost") << "localhost:" + port << QByteArray() << true;
        QTest::newRow("IPv6 loopback") << "[::1]:" + port << QByteArray() << true;
        QTest::newRow("typed in the browser")
            << "127.0.0.1:" + port << QByteArray("Sec-Fetch-Site: none\r\n") << true;
        QTest::newRow("its own page") << "127.0.0.1:" + port
                                      << QByteArray("Sec-Fetch-Site: same-origin\r\nOrigin: "
                                                    "http://127.0.0.1:" +
                                                    port + "\r\n")
                                      << true;
        // A name made to point at 127.0.0.1 by the page's own server.
        QTest::newRow("rebound name") << "attacker.example:" + port << QByteArray() << false;
        // A request with no Host, or with user info in the Host, is refused as well.
        QTest::newRow("no host") << QByteArray() << QByteArray() << false;
        QTest::newRow("user in host") << "a@127.0.0.1:" + port << QByteArray() << false;
        // Fetch metadata naming another site, or an Origin of another site, gets a 403 even though
        // the Host is loopback.
        QTest::newRow("another site's page")
            << "127.0.0.1:" + port << QByteArray("Sec-Fetch-Site: cross-site\r\n") << false;
        QTest::newRow("another origin's script")
            << "127.0.0.1:" + port << QByteArray("Origin: https://attacker.example\r\n") << false;
    }
    void onlyThisComputersRequests()
    {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, headers);
        QFETCH(bool, served);
        const QByteArray port = QByteArray::number(pbx->serverUrl().port());
        host.replace("%P", port);
        headers.replace("%P", port);
        // The server answers on this thread: the socket is waited for through the event loop.
        QTcpSocket socket;
        QByteArray answer;
        // The raw socket lets the test omit Host or send unusual values, which
        // QNetworkAccessManager would fill in itself.
        connect(&socket, &QTcpSocket::readyRead, this, [&] { answer += socket.readAll(); });
        connect(&socket, &QTcpSocket::connected, this, [&] {
            socket.write("GET /dash/oauth/authorize HTTP/1.1\r\n" +
                         (host.isEmpty() ? QByteArray() : "Host: " + host + "\r\n") + headers +
                         "Connection: close\r\n\r\n");
        });
        socket.connectToHost(QHostAddress::LocalHost, quint16(pbx->serverUrl().port()));
        // With "Connection: close" the server closes after answering, so reaching UnconnectedState
        // marks a complete answer.
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 10000);
        QVERIFY2(answer.startsWith("HTTP/1.1 "), answer.constData());
        // Only the status line decides: 403 means refused, and any other status counts as served.
        QCOMPARE(answer.startsWith("HTTP/1.1 403"), !served);
    }

    void logsAndScriptsFaults()
    {
        const QByteArray bearer = pbx->oauth().grantAccessToken().toUtf8();
        // The fault answers 503 to the next two matching requests and normal handling then returns
        // 200; the query string does not stop the match.
        pbx->setFault("GET", "api/me", Fault::status(503, "later", 2));
        QCOMPARE(request("GET", "api/me?x=a%2Bb", {}, bearer).status, 503);
        QCOMPARE(request("GET", "api/me", {}, bearer).status, 503);
        QCOMPARE(request("GET", "api/me", {}, bearer).status, 200);
        // With this fault the connection closes without an answer, which the client sees as a
        // network error.
        pbx->setFault("GET", "api/me", Fault::dropConnection(-1));
        QVERIFY(request("GET", "api/me", {}, bearer).error != QNetworkReply::NoError);
        pbx->clearFaults();

        // The log lists requests in arrival order: the two 503s, the 200, then the dropped
        // request.
        const HttpRequest first = pbx->requests().constFirst();
        QCOMPARE(first.rawPath, QByteArray("/dash/api/me"));
        QCOMPARE(first.route, QByteArray("api/me"));
        QCOMPARE(first.status, 503);
        QCOMPARE(pbx->requests().at(2).status, 200);
        // The dropped request was never answered.
        QCOMPARE(pbx->requests().constLast().status, 0);
        // "%2B" in the query decodes to '+', not to a space.
        QCOMPARE(first.queryValue("x"), QStringLiteral("a+b"));
        // Looking the header up by its lowercase name finds the one sent as "Authorization".
        QCOMPARE(first.header("authorization"), "Bearer " + bearer);
        // The path is kept as sent and decoded.
        QCOMPARE(request("PATCH", "api/users/a%2Fb%20c", "x", bearer).status, 404);
        QCOMPARE(pbx->requests().constLast().rawPath, QByteArray("/dash/api/users/a%2Fb%20c"));
        // rawPath keeps the escapes as sent, while path decodes them, so "%2F" becomes a slash
        // inside the segment.
        QCOMPARE(pbx->requests().constLast().path, QStringLiteral("/dash/api/users/a/b c"));
        QCOMPARE(pbx->requests().constLast().body, QByteArray("x"));

        // Outside the base path nothing is served.
        QNetworkRequest outside(QUrl(pbx->serverUrl().toString().replace("/dash", "/api/me")));
        std::unique_ptr<QNetworkReply> reply(client.get(outside));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // Replacing "/dash" in the server URL gives a path outside the base path, which is
        // answered with 404.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    }
};

QTEST_GUILESS_MAIN(DevPbxTest)
#include "DevPbxTest.moc"
