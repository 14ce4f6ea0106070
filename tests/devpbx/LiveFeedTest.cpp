/*
 * Drives the dev PBX's live WebSocket feed end to end with a real client socket. init starts a
 * fresh DevPbx for every test and cleanup drops it, so no connection or subscription carries over
 * from one test to the next. The Client helper keeps every incoming frame in arrival order, and
 * next() hands them out one at a time, so each test reads server frames in the same order it
 * triggered them. The tests cover the refused handshake for bad bearer tokens, subscribing and
 * unsubscribing, and the feed's ping, broadcast and close controls.
 */
#include "devpbx/LiveFeed.h"
#include "data/JsonReader.h"
#include "devpbx/DevPbx.h"
#include "live/ClientFrame.h"
#include "live/ServerFrame.h"

#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace kq;
using namespace kq::live;

namespace {

// A client socket that keeps every frame it receives, text or binary.
struct Client {
    // The lambdas in the constructor capture this. QWebSocket is a QObject, so a Client cannot be
    // copied, and the captured pointer stays valid for as long as the Client lives.
    QWebSocket socket;
    // Text frames are stored as UTF-8 bytes, so text and binary frames both go through the same
    // decode.
    QList<QByteArray> frames;

    Client()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { frames.append(t.toUtf8()); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& b) { frames.append(b); });
    }
    void open(const QUrl& url, const QString& token)
    {
        QNetworkRequest request(url);
        // The token travels in the handshake's Authorization header. refusesBadToken therefore
        // expects a refusal during the upgrade, never a connected socket.
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        socket.open(request);
    }
    // Waits for the next frame and decodes it.
    ServerFrame next()
    {
        // taken is a cursor into frames. The wait succeeds as soon as any frame beyond it exists,
        // and the oldest untaken frame is decoded. For example, with three frames received and
        // taken at 1, frame 1 is returned at once and taken becomes 2. A timeout throws, and the
        // QTest runner reports that as a failure of the running test.
        const qsizetype before = taken;
        if (!QTest::qWaitFor([&] { return frames.size() > before; }, 5000))
            throw std::runtime_error("no frame");
        return ServerFrame::decode(frames.at(taken++));
    }
    qsizetype taken = 0;
};

} // namespace

class LiveFeedTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        pbx = std::make_unique<devpbx::DevPbx>();
        QVERIFY(pbx->start());
        pbx->live().setPingInterval(std::chrono::milliseconds(0));
        // The live endpoint sits on the PBX's own address; only the scheme is switched to ws for
        // the WebSocket handshake.
        liveUrl = pbx->url("api/live");
        liveUrl.setScheme("ws");
    }
    void cleanup() { pbx.reset(); }

    // An unknown token and an empty token must both be refused in the same way.
    void refusesBadToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("unknown") << "nope";
        QTest::newRow("empty") << "";
    }

    void refusesBadToken()
    {
        QFETCH(QString, token);
        Client c;
        QSignalSpy connected(&c.socket, &QWebSocket::connected);
        // The refusal may be reported along with the closed connection, in either order.
        QStringList errors;
        connect(&c.socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [&] { errors << c.socket.errorString(); });
        c.open(liveUrl, token);
        // The refusal is detected by an error string that carries the HTTP status 401. Neither the
        // client's connected signal nor the server's connection count may move.
        QTRY_VERIFY_WITH_TIMEOUT(errors.filter("401").size() > 0, 5000);
        QCOMPARE(connected.size(), 0);
        QCOMPARE(pbx->live().connectionCount(), 0);
    }

    void subscribeSnapshotsAndDeltas()
    {
        Client c;
        QSignalSpy connected(&c.socket, &QWebSocket::connected);
        c.open(liveUrl, pbx->oauth().grantAccessToken());
        QVERIFY(connected.wait(5000));

        // Every subscription answers first with a snapshot of the topic, and later changes to it
        // arrive as deltas.
        c.socket.sendTextMessage(ClientFrame::sub("presence"));
        ServerFrame f = c.next();
        QVERIFY(f.isSnapshot());
        const auto presence = std::get<PresenceSnapshot>(*f.payload());
        QVERIFY(presence.users.contains(pbx->company().meId()));

        // The state is given as the text "busy", and the delta carries the parsed Presence value.
        pbx->live().setPresence("u-x", "busy");
        f = c.next();
        QVERIFY(f.isDelta());
        const auto delta = std::get<PresenceDelta>(*f.payload());
        QCOMPARE(delta.userId, QString("u-x"));
        QCOMPARE(delta.state, Presence::Busy);

        // A fresh PBX has no calls of the signed-in user, so the calls:mine snapshot is empty.
        c.socket.sendTextMessage(ClientFrame::sub("calls:mine"));
        QCOMPARE(std::get<MyCallsSnapshot>(*c.next().payload()).calls.size(), 0);
        // The call is upserted as raw JSON. The delta must carry it parsed, down to the SIP call
        // id of its first leg.
        pbx->live().upsertCall(
            QJsonObject{{"id", "c-1"},
                        {"direction", "outbound"},
                        {"state", "ringing"},
                        {"from", QJsonObject{{"number", "201"}}},
                        {"to", QJsonObject{{"number", "202"}}},
                        {"myLegs", QJsonArray{QJsonObject{{"sipCallId", "abc@127.0.0.1"}}}}});
        const auto upsert = std::get<MyCallsDelta>(*c.next().payload());
        QCOMPARE(upsert.op, QString("upsert"));
        QCOMPARE(upsert.call->myLegs->at(0).sipCallId, QString("abc@127.0.0.1"));

        // The board is set before the subscription, so the snapshot itself carries the queue's
        // name.
        pbx->live().setQueueBoard("q-1", QJsonObject{{"id", "q-1"},
                                                     {"name", "Sales"},
                                                     {"waiting", QJsonArray{}},
                                                     {"agents", QJsonArray{}}});
        c.socket.sendTextMessage(ClientFrame::sub("queue:q-1"));
        QCOMPARE(std::get<QueueBoard>(*c.next().payload()).name, QString("Sales"));

        // A topic the server does not serve comes back as an error frame.
        c.socket.sendTextMessage(ClientFrame::sub("queue:unknown"));
        f = c.next();
        QCOMPARE(f.envelope().type, QString("error"));
        QCOMPARE(f.envelope().topic, QString("queue:unknown"));

        // Unsubscribed topics get no more deltas.
        c.socket.sendTextMessage(ClientFrame::unsub("presence"));
        // Unsubscribing sends no reply, so the test polls the server's set of subscribed topics
        // until presence is gone.
        QTRY_VERIFY(!pbx->live().topicsOfAll().contains("presence"));
        // No frame may come from this presence change. The next frame read must be the end of the
        // call, and a stray presence delta arriving first would fail the op check.
        pbx->live().setPresence("u-x", "idle");
        pbx->live().endCall("c-1");
        QCOMPARE(std::get<MyCallsDelta>(*c.next().payload()).op, QString("end"));
    }

    void pingPushAndClose()
    {
        Client c;
        QSignalSpy connected(&c.socket, &QWebSocket::connected);
        c.open(liveUrl, pbx->oauth().grantAccessToken());
        QVERIFY(connected.wait(5000));
        // The server counts the connection on its own side, so the count is polled rather than
        // read once.
        QTRY_COMPARE(pbx->live().connectionCount(), 1);

        pbx->live().sendPing();
        QCOMPARE(c.next().envelope().type, QString("ping"));
        // The spy is created just before the pong is sent, so its first entry is the pong frame as
        // the server received it.
        QSignalSpy received(&pbx->live(), &devpbx::LiveFeed::frameReceived);
        c.socket.sendTextMessage(ClientFrame::pong());
        QVERIFY(received.wait(5000));
        QCOMPARE(received.at(0).at(0).toJsonObject().value("type").toString(), QString("pong"));

        // A raw JSON text sent to all connections reaches the client as an ordinary ping frame.
        pbx->live().sendToAll(R"({"type":"ping","seq":1})", true);
        QCOMPARE(c.next().envelope().type, QString("ping"));

        QSignalSpy closed(&c.socket, &QWebSocket::disconnected);
        // The client must see exactly the close code the server chose.
        pbx->live().closeConnections(4000, "bye");
        QVERIFY(closed.wait(5000));
        QCOMPARE(int(c.socket.closeCode()), 4000);
    }

private:
    std::unique_ptr<devpbx::DevPbx> pbx;
    QUrl liveUrl;
};

QTEST_GUILESS_MAIN(LiveFeedTest)
#include "LiveFeedTest.moc"
