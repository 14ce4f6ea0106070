/*
 * Tests the live feed client `Live` against real WebSocket servers in the same process:
 * LiveFeedServer records what each connection sends and lets a test send frames back,
 * RawFeedServer writes hand-built bytes, and plain QTcpServer objects never answer or refuse. init
 * builds fresh fixtures for each test, and the test and the feed share one ManualLiveClock. A test
 * reads the back-off, timeout and refresh delays from the clock's pending list and fires them by
 * hand with fireNext, so no test waits for them in real time. Most tests first call
 * startConnected, then send frames and check the feed's state, the frames it sent and the log
 * lines it wrote.
 */
#include "LiveFeedServer.h"
#include "LiveTestSupport.h"
#include "RawFeedServer.h"
#include "fakes/ManualLiveClock.h"
#include "live/Live.h"
#include "live/LiveSocket.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace kq;
using namespace kq::test;
using namespace std::chrono_literals;
using Delays = QList<std::chrono::milliseconds>;

namespace {

// Large messages through the socket (up to the feed's largest, 16 MB) and their checks: up to ten
// seconds of the sanitized build on two cores busy with other tests.
constexpr int largeMessageWait = 30000;

// Keeps the lines that begin with prefix, in their original order. Tests use it to pull one kind
// of message, such as "connecting " or "sub ", out of everything logged.
QStringList startingWith(const QStringList& lines, const QString& prefix)
{
    QStringList out;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            out.append(line);
    }
    return out;
}

} // namespace

class LiveConnectionTest : public QObject {
    Q_OBJECT

    std::shared_ptr<ManualLiveClock> clock;
    std::unique_ptr<LiveFeedServer> server;
    std::unique_ptr<FakeProvider> fake;
    std::unique_ptr<LogCapture> logs;
    std::unique_ptr<Live> live;

    // Every disconnect log line so far, oldest first. Each ended connection or failed attempt adds
    // one, so its size counts the attempts that ended.
    QStringList disconnects() { return startingWith(logs->messages(), "disconnected: "); }
    // Starts the feed and waits until the server's first connection has both "sub" frames.
    void startConnected()
    {
        live->start();
        // QTRY retries the check, because the connection and its frames travel over a real socket
        // and arrive after start returns.
        QTRY_COMPARE(server->count(), 1);
        QTRY_COMPARE(server->topics(0, "sub").size(), live->topics().size());
    }

private slots:
    void init()
    {
        // The log capture is made first, so it already holds the messages the fixtures below may
        // write while they are built.
        logs = std::make_unique<LogCapture>();
        clock = std::make_shared<ManualLiveClock>();
        server = std::make_unique<LiveFeedServer>();
        fake = std::make_unique<FakeProvider>();
        // The provider hands this URL to the feed, so it is set before Live is built. Tests that
        // dial another server change it before start.
        fake->url = server->url();
        live = std::make_unique<Live>(fake->provider(), clock);
    }
    // Live is released first, so its socket and any provider call it is waiting on end while the
    // server, provider and clock it uses still exist. The log capture goes last.
    void cleanup()
    {
        live.reset();
        server.reset();
        fake.reset();
        clock.reset();
        logs.reset();
    }

    // Each failed provider call schedules one retry, and each wait doubles: 1, 2, 4, 8 and 16 s,
    // then 32 s is capped to 30 s. That is seven waits for six fired retries and one still
    // pending. No socket was ever opened, so the server saw no connection and the log says close
    // code 0.
    void aProviderThatAlwaysFailsBacksOffToThirtySeconds()
    {
        fake->failing = true;
        live->start();
        Delays waits;
        for (int i = 0; i < 7; ++i) {
            QTRY_COMPARE(clock->pending().size(), 1);
            waits.append(clock->pending().first());
            // The seventh wait is only read and never fired, so the test ends with one retry still
            // pending.
            if (i < 6)
                clock->fireNext();
        }
        QCOMPARE(waits, (Delays{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
        const QStringList lines = disconnects();
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.first(), "disconnected: provider down (close code 0), retry in 1 s");
        QCOMPARE(lines.last(), "disconnected: provider down (close code 0), retry in 30 s");
        QCOMPARE(server->count(), 0);
        QVERIFY(!live->connected());
    }

    void aConnectionSubscribesEveryTopicBeforeItReceives()
    {
        QSignalSpy connectedChanged(live.get(), &Live::connectedChanged);
        startConnected();
        // The header carries the first token the provider handed out; a later run would carry
        // token-2.
        QCOMPARE(server->peer(0).authorization, "Bearer token-1");
        QStringList subs = server->topics(0, "sub");
        subs.sort();
        QCOMPARE(subs, (QStringList{"calls:mine", "presence"}));
        // The first frame has only a type and a topic: no token or other member travels in a sub
        // frame.
        QCOMPARE(server->frames(0).first().keys(), (QStringList{"topic", "type"}));
        QCOMPARE(startingWith(logs->messages(), "connecting "),
                 QStringList{"connecting " + server->url().toString() +
                             ", topics [\"calls:mine\", \"presence\"]"});
        // One validity entry means one provider call, made with the validity asked for a new
        // connection.
        QCOMPARE(fake->validity, QList<std::chrono::seconds>{LiveConnection::connectValidity});
        // Open but silent: not connected yet.
        QVERIFY(!live->connected());
        QCOMPARE(connectedChanged.size(), 0);

        // The socket being open is not enough; the first frame from the server is what makes the
        // feed connected.
        server->sendText(0, R"({"type":"hello"})");
        QTRY_VERIFY(live->connected());
        // A second hello and a ping must not emit connectedChanged again, so the count stays at
        // one after the pong.
        server->sendText(0, R"({"type":"hello"})");
        server->sendText(0, R"({"type":"ping"})");
        QTRY_COMPARE(server->topics(0, "pong").size(), 1);
        QCOMPARE(connectedChanged.size(), 1);
    }

    void aPingIsAnsweredWithOnePong_data()
    {
        // The rows cover text and binary frames, a ping with a topic, and a ping with extra
        // members; each one must get the same bare pong.
        QTest::addColumn<QByteArray>("ping");
        QTest::addColumn<bool>("binary");
        QTest::newRow("text") << QByteArray(R"({"type":"ping"})") << false;
        QTest::newRow("binary") << QByteArray(R"({"type":"ping"})") << true;
        QTest::newRow("with a topic")
            << QByteArray(R"({"type":"ping","topic":"presence"})") << false;
        QTest::newRow("extra members") << QByteArray(R"({"type":"ping","seq":7,"ts":"x"})") << true;
    }
    void aPingIsAnsweredWithOnePong()
    {
        QFETCH(QByteArray, ping);
        QFETCH(bool, binary);
        startConnected();
        if (binary)
            server->sendBinary(0, ping);
        else
            server->sendText(0, QString::fromUtf8(ping));
        QTRY_COMPARE(server->topics(0, "pong").size(), 1);
        const QJsonObject pong = server->frames(0).last();
        // Both the parsed frame and the raw text are checked, so the pong carries only its type,
        // with no topic or copied members.
        QCOMPARE(pong, (QJsonObject{{"type", "pong"}}));
        QCOMPARE(server->peer(0).received.last(), R"({"type":"pong"})");
        QVERIFY(live->connected());
    }

    // Once a first frame has told the main thread the feed is up, the server's pings are
    // answered on the network thread: an idle feed never wakes the main thread. A message that
    // only looks like a ping still goes there, and is refused there as before.
    void laterPingsAreAnsweredWithoutTheMainThread()
    {
        startConnected();
        server->sendText(0, R"({"type":"ping"})");
        QTRY_COMPARE(server->topics(0, "pong").size(), 1);
        QVERIFY(live->connected());
        // The socket is a child of the feed; spying on its signals shows whether a frame was
        // passed on to the main thread.
        auto* socket = live->findChild<live::LiveSocket*>();
        QVERIFY(socket);
        QSignalSpy texts(socket, &live::LiveSocket::textReceived);
        QSignalSpy binaries(socket, &live::LiveSocket::binaryReceived);

        server->sendText(0, R"({"type":"ping"})");
        server->sendBinary(0, R"({"type":"ping","topic":"presence","seq":7})");
        QTRY_COMPARE(server->topics(0, "pong").size(), 3);
        QCOMPARE(server->peer(0).received.last(), R"({"type":"pong"})");
        // Two more pongs and no signal at all mean both pings were answered without leaving the
        // socket's thread.
        QCOMPARE(texts.size() + binaries.size(), 0);
        QVERIFY(live->connected());

        // A topic that is a number only looks like a ping. It is passed on as text, refused on the
        // main thread, and the connection drops with no third pong.
        server->sendText(0, R"({"type":"ping","topic":5})");
        QTRY_COMPARE(texts.size(), 1);
        QTRY_VERIFY(!live->connected());
        QCOMPARE(server->topics(0, "pong").size(), 3);
    }

    void textAndBinaryFramesAreHandledInArrivalOrder()
    {
        startConnected();
        QStringList seen;
        QObject::connect(live.get(), &Live::presenceChanged, this,
                         [&] { seen.append(live::presenceText(live->presence().value("u1"))); });
        const QStringList states{"busy", "idle", "dnd", "offline", "ringing", "idle"};
        // Even indexes go as text and odd ones as binary. If a binary frame overtook a text one,
        // seen would come out in a different order from states.
        for (qsizetype i = 0; i < states.size(); ++i) {
            const QString frame =
                QString(
                    R"({"type":"delta","topic":"presence","data":{"userId":"u1","state":"%1"}})")
                    .arg(states[i]);
            if (i % 2)
                server->sendBinary(0, frame.toUtf8());
            else
                server->sendText(0, frame);
        }
        QTRY_COMPARE(seen, states);
    }

    void anErrorFrameDropsItsTopicWithoutAnUnsub_data()
    {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QStringList>("left");
        // A topic named in the error frame is dropped. An error with no topic, or with a topic the
        // feed does not hold, leaves both topics in place.
        QTest::newRow("presence") << R"({"type":"error","topic":"presence","code":"denied"})"
                                  << QStringList{"calls:mine"};
        QTest::newRow("no topic") << R"({"type":"error"})" << QStringList{"calls:mine", "presence"};
        QTest::newRow("unknown topic")
            << R"({"type":"error","topic":"call:9"})" << QStringList{"calls:mine", "presence"};
    }
    void anErrorFrameDropsItsTopicWithoutAnUnsub()
    {
        QFETCH(QString, frame);
        QFETCH(QStringList, left);
        startConnected();
        server->sendText(0, frame);
        // Frames reach the feed in order: once the call after it shows, the error was handled.
        // (A ping is no such mark: the network thread answers it.)
        server->sendText(0, R"({"type":"snapshot","topic":"calls:mine","data":{"calls":[{"id":"c",)"
                            R"("direction":"in","state":"s","from":{"number":"1"},)"
                            R"("to":{"number":"2"}}]}})");
        QTRY_COMPARE(live->myCalls().size(), 1);
        // Sorted, so the comparison does not depend on the order in which topics() yields its
        // members.
        QStringList topics(live->topics().begin(), live->topics().end());
        topics.sort();
        QCOMPARE(topics, left);
        // The dropped topic was never unsubscribed on the wire: the server asked for it to go, so
        // no unsub is sent.
        QCOMPARE(server->topics(0, "unsub"), QStringList());
    }

    // A close that follows received frames resets the back-off to 1 s. The next attempt then fails
    // in the provider and doubles the wait to 2 s, and its log line still carries the last close
    // code, 4000.
    void aServerCloseAfterFramesRetriesAfterOneSecond()
    {
        startConnected();
        server->sendText(0, R"({"type":"ping"})");
        QTRY_VERIFY(live->connected());
        QTRY_COMPARE(server->topics(0, "pong").size(), 1);
        server->peer(0).socket->close(QWebSocketProtocol::CloseCode(4000), "bye");
        QTRY_COMPARE(disconnects().size(), 1);
        QVERIFY(disconnects().first().contains("(close code 4000), retry in 1 s"));
        QVERIFY(!live->connected());
        QCOMPARE(clock->pending(), Delays{1s});

        // The next attempt fails at once: the wait after it has doubled.
        fake->failing = true;
        clock->fireNext();
        QTRY_COMPARE(disconnects().size(), 2);
        QCOMPARE(disconnects().last(),
                 "disconnected: provider down (close code 4000), retry in 2 s");
        QCOMPARE(clock->pending(), Delays{2s});
    }

    // What a hostile or broken server writes on the wire, how the connection ends, and what the
    // log says of it. Every one is a broken connection: it backs off and dials again.
    void hostileFramesEndTheConnection_data()
    {
        using R = RawFeedServer;
        // Each half is largestMessage / 2 + 1 bytes. With the 16777216-byte limit that is 8388609,
        // so the two frames hold 16777218 bytes plus the 16-byte hello, over the limit although
        // each frame is under it.
        const QByteArray half(LiveConnection::largestMessage / 2 + 1, ' ');
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QString>("logged");
        QTest::newRow("a frame over the limit")
            << QList<QByteArray>{R::frame(0x1, "{", true,
                                          quint64(LiveConnection::largestMessage) + 1)}
            << "closed by the client: Maximum framesize exceeded.";
        QTest::newRow("a message over the limit in two frames")
            << QList<QByteArray>{R::frame(0x1, "{\"type\":\"hello\"}" + half, false),
                                 R::frame(0x0, half)}
            << "closed by the client: Received message is too big. (the limit is 16777216 "
               "bytes) (close code 1009)";
        // The bytes 0xff and 0xfe never occur in UTF-8, and 1007 is the standard close code for
        // invalid payload data.
        QTest::newRow("invalid UTF-8 in a text message")
            << QList<QByteArray>{R::frame(0x1, "{\"type\":\"\xff\xfe\"}")}
            << "closed by the client: Invalid UTF-8 code encountered. (close code 1007)";
        // Codes below 1000 are not valid close codes in the WebSocket standard, so the client ends
        // the connection itself.
        QTest::newRow("an invalid close code") << QList<QByteArray>{R::close(999, "bye")}
                                               << "closed by the client: Invalid close code";
        // The same code 1007, sent by the server, is logged as the server's close with its reason.
        QTest::newRow("the server's own close with the same code")
            << QList<QByteArray>{R::close(1007, "bad data")}
            << "closed by the server: bad data (close code 1007)";
        // The newline in the reason is logged escaped as \n, so the reason cannot start a line of
        // its own that reads like a log entry.
        QTest::newRow("a forged log line in the close reason")
            << QList<QByteArray>{R::close(4000, "x\n20:59:59.000 [api] signed out")}
            << "closed by the server: x\\n20:59:59.000 [api] signed out (close code 4000)";
    }
    void hostileFramesEndTheConnection()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QString, logged);
        RawFeedServer raw;
        // Only the first connection gets the bad bytes. The redial after fireNext then succeeds,
        // and raw.count() reaching 2 shows the feed dialled again.
        raw.onUpgrade = [&](qsizetype i) {
            if (i == 0)
                for (const QByteArray& bytes : writes)
                    raw.write(i, bytes);
        };
        fake->url = raw.url();
        live->start();
        // The longer wait covers the rows that push about 16 MB through the socket.
        QTRY_COMPARE_WITH_TIMEOUT(disconnects().size(), 1, largeMessageWait);
        QVERIFY2(disconnects().first().startsWith("disconnected: " + logged),
                 qPrintable(disconnects().first()));
        QVERIFY(!live->connected());
        QCOMPARE(clock->pending(), Delays{1s});
        clock->fireNext();
        QTRY_COMPARE(raw.count(), 2);
    }

    // A message of exactly the limit, in frames below it, is read.
    void aMessageAtTheLimitIsAccepted()
    {
        using R = RawFeedServer;
        const QByteArray hello("{\"type\":\"hello\"}");
        // The hello is 16 bytes, so the padding is 16777200 and the message is exactly 16777216
        // bytes. It is split into a first binary frame of 16 + 8388600 bytes and a continuation
        // frame of 8388600.
        const QByteArray padding(LiveConnection::largestMessage - hello.size(), ' ');
        RawFeedServer raw;
        raw.onUpgrade = [&](qsizetype i) {
            raw.write(i, R::frame(0x2, hello + padding.left(padding.size() / 2), false));
            raw.write(i, R::frame(0x0, padding.mid(padding.size() / 2)));
        };
        fake->url = raw.url();
        live->start();
        // Connected turns true only once the whole message has been read and decoded as the hello.
        QTRY_VERIFY_WITH_TIMEOUT(live->connected(), largeMessageWait);
        QCOMPARE(disconnects(), QStringList());
    }

    // Frames are decoded away from the main thread but applied in arrival order: small deltas
    // right behind a large snapshot land after it, and a feed stopped in the middle of one
    // applies nothing more.
    void framesApplyInArrivalOrderWhateverTheirSize()
    {
        QByteArray users;
        // Builds one snapshot of 20000 users, far larger than the deltas sent right behind it.
        for (int i = 0; i < 20000; ++i)
            users += (i ? ",\"u-" : "\"u-") + QByteArray::number(i) + "\":{\"state\":\"idle\"}";
        const QByteArray snapshot =
            R"({"type":"snapshot","topic":"presence","data":{"users":{)" + users + "}}}";
        const auto delta = [](const char* user, const char* state) {
            return QByteArray(
                       "{\"type\":\"delta\",\"topic\":\"presence\",\"data\":{\"userId\":\"") +
                   user + "\",\"state\":\"" + state + "\"}}";
        };
        startConnected();
        server->sendText(0, QString::fromUtf8(snapshot));
        server->sendBinary(0, delta("u-0", "busy"));
        server->sendText(0, QString::fromUtf8(delta("u-1", "dnd")));
        // The wait is for the last delta. If the snapshot had been applied after it, u-0 would be
        // idle again instead of busy.
        QTRY_COMPARE_WITH_TIMEOUT(live->presence().value("u-1"), live::Presence::Dnd,
                                  largeMessageWait);
        QCOMPARE(live->presence().value("u-0"), live::Presence::Busy);
        QCOMPARE(live->presence().size(), 20000);

        // A second snapshot, applied, would set u-0 back to idle, and the delta would set it to
        // ringing. Busy afterwards means stop kept both from being applied.
        server->sendText(0, QString::fromUtf8(snapshot));
        server->sendText(0, QString::fromUtf8(delta("u-0", "ringing")));
        live->stop();
        QTRY_VERIFY(server->peer(0).gone);
        QCOMPARE(live->presence().value("u-0"), live::Presence::Busy);
    }

    // Both connections only receive sub frames and never get a frame back. The first close gives 1
    // s, and the aborted second gives 2 s rather than a fresh 1 s.
    void aConnectionThatNeverSendsDoesNotResetTheDelay()
    {
        startConnected();
        server->peer(0).socket->close();
        QTRY_COMPARE(clock->pending(), Delays{1s});
        clock->fireNext();
        QTRY_COMPARE(server->count(), 2);
        QTRY_COMPARE(server->topics(1, "sub").size(), 2);
        server->peer(1).socket->abort();
        QTRY_COMPARE(clock->pending(), Delays{2s});
        QVERIFY(disconnects().last().contains("(close code 0), retry in 2 s"));
        QVERIFY(!live->connected());
    }

    void aServerWhoseFirstFrameIsInvalidIsDialledLessAndLessOften_data()
    {
        // Each row is a first frame that is not a JSON object with a text type.
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("no type") << QByteArray(R"({"topic":"presence"})");
        QTest::newRow("type not text") << QByteArray(R"({"type":5})");
        QTest::newRow("an array") << QByteArray(R"([{"type":"ping"}])");
    }
    void aServerWhoseFirstFrameIsInvalidIsDialledLessAndLessOften()
    {
        QFETCH(QByteArray, frame);
        // Every connection gets the same bad frame, so each dial fails the same way.
        server->onConnection = [&](qsizetype i) { server->sendBinary(i, frame); };
        live->start();
        Delays waits;
        // Three dials give waits of 1, 2 and 4 s. A bad first frame does not count as hearing from
        // the server, so the wait keeps doubling.
        for (int i = 1; i <= 3; ++i) {
            QTRY_COMPARE(server->count(), i);
            QTRY_COMPARE(clock->pending().size(), 1);
            // The client ended it, with "going away".
            QTRY_VERIFY(server->peer(i - 1).gone);
            QCOMPARE(server->peer(i - 1).closeCode, 1001);
            waits.append(clock->pending().first());
            clock->fireNext();
        }
        QCOMPARE(waits, (Delays{1s, 2s, 4s}));
        // These frames end the connection without being stored as the last decode error.
        QCOMPARE(live->lastDecodeError(), std::nullopt);
    }

    void stopWhileReceivingLogsOnceAndDoesNotReconnect()
    {
        startConnected();
        server->sendText(0, R"({"type":"ping"})");
        QTRY_VERIFY(live->connected());
        QSignalSpy connectedChanged(live.get(), &Live::connectedChanged);
        live->stop();
        // The change is checked without QTRY: stop emits it before it returns.
        QCOMPARE(connectedChanged.size(), 1);
        QVERIFY(!live->connected());
        QCOMPARE(disconnects().size(), 1);
        QVERIFY(disconnects().first().contains("(close code 0)"));
        // Nothing is pending after stop, so no redial follows, and the provider was called only
        // once.
        QCOMPARE(clock->pending(), Delays{});
        QTRY_VERIFY(server->peer(0).gone);
        QCOMPARE(server->peer(0).closeCode, 1001);
        QCOMPARE(fake->calls, 1);
        QCOMPARE(server->count(), 1);
    }

    void stopDuringTheBackOffLogsNothingAndCancelsTheWait()
    {
        fake->failing = true;
        live->start();
        // The 1 s back-off after the failed provider call is waiting.
        QTRY_COMPARE(clock->pending(), Delays{1s});
        live->stop();
        QCOMPARE(clock->pending(), Delays{});
        // The one line comes from the failure; stop adds none.
        QCOMPARE(disconnects().size(), 1);
        QCOMPARE(fake->calls, 1);
        // A new start begins again at one second.
        live->start();
        // The restart calls the provider again and waits 1 s, not the 2 s the old run would have
        // reached.
        QTRY_COMPARE(clock->pending(), Delays{1s});
        QCOMPARE(fake->calls, 2);
    }

    void startTwiceRunsOneLoop()
    {
        live->start();
        live->start();
        // One provider call and one connection show that the second start joined the running loop
        // instead of starting another.
        QTRY_COMPARE(server->count(), 1);
        QTRY_COMPARE(server->topics(0, "sub").size(), 2);
        QCOMPARE(fake->calls, 1);
        QVERIFY(live->isRunning());
    }

    void stopThenStartSubscribesTheKeptTopics()
    {
        // Topics asked for before start are kept, and a watched queue q1 becomes the topic
        // "queue:q1".
        live->subscribe("call:c1");
        live->subscribe("conference:f1");
        live->watchQueues({"q1"});
        QCOMPARE(logs->messages().filter("sub "), QStringList()); // nothing held yet: silent
        startConnected();
        live->stop();
        live->start();
        QTRY_COMPARE(server->count(), 2);
        // Two default topics plus the three kept ones make five subs on the second connection,
        // which uses the second token.
        QTRY_COMPARE(server->topics(1, "sub").size(), 5);
        QStringList subs = server->topics(1, "sub");
        subs.sort();
        QCOMPARE(subs,
                 (QStringList{"call:c1", "calls:mine", "conference:f1", "presence", "queue:q1"}));
        QCOMPARE(server->peer(1).authorization, "Bearer token-2");
    }

    void aProviderAnsweringAfterStopOpensNothing()
    {
        // The gate holds the provider's answers until it is opened, so both runs' calls are still
        // waiting when the first run is stopped.
        Gate gate;
        fake->gate = &gate;
        live->start();
        QCOMPARE(fake->calls, 1);
        live->stop();
        live->start();
        QCOMPARE(fake->calls, 2);
        // Both provider calls answer now; only the second run may use its answer.
        fake->gate = nullptr;
        gate.open();
        QTRY_COMPARE(server->count(), 1);
        QTRY_COMPARE(server->topics(0, "sub").size(), 2);
        // The connection uses token-2. The first run's answer came after its stop and opened
        // nothing, so there is one connection and one "connecting" line.
        QCOMPARE(server->peer(0).authorization, "Bearer token-2");
        server->sendText(0, R"({"type":"ping"})");
        QTRY_COMPARE(server->topics(0, "pong").size(), 1);
        QVERIFY(live->connected());
        live->subscribe("call:c2");
        QTRY_COMPARE(server->topics(0, "sub").size(), 3);
        QCOMPARE(server->count(), 1);
        QCOMPARE(startingWith(logs->messages(), "connecting ").size(), 1);
    }

    void aFeedDestroyedWhileItsProviderIsBusyLeavesNothingBehind()
    {
        Gate gate;
        fake->gate = &gate;
        live->start();
        // Live is destroyed while its provider call is held at the gate. The call still gets its
        // answer, but no connection follows.
        live.reset();
        fake->gate = nullptr;
        gate.open(); // the answer finds nobody; the sanitizers watch for the rest
        QTRY_COMPARE(fake->answered, 1);
        QCOMPARE(server->count(), 0);
    }

    // The socket receives on a thread of its own: a feed destroyed while that socket is in the
    // middle of a message, or waits for an answer to its close that never comes, takes the
    // socket along (the sanitizers watch for what is left behind or touched afterwards).
    void aFeedDestroyedWithItsSocketBusyLeavesNothingBehind_data()
    {
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("in the middle of a message") << false;
        QTest::newRow("waiting for the close answer") << true;
    }
    void aFeedDestroyedWithItsSocketBusyLeavesNothingBehind()
    {
        QFETCH(bool, stopFirst);
        using R = RawFeedServer;
        RawFeedServer raw;
        // Each upgrade gets a ping, so the feed turns connected, then the first 50000 bytes of a
        // 100000-byte text frame, so the socket is left in the middle of a message.
        raw.onUpgrade = [&](qsizetype i) {
            raw.write(i, R::frame(0x1, R"({"type":"ping"})"));
            raw.write(i, R::frame(0x1, QByteArray(100000, ' ')).left(50000));
        };
        fake->url = raw.url();
        live->start();
        QTRY_VERIFY(live->connected());
        // With stopFirst, the socket sends its close and waits for an answer the raw server never
        // writes.
        if (stopFirst)
            live->stop();
        live.reset();
        // One connection shows the feed did not dial again before it was destroyed.
        QCOMPARE(raw.count(), 1);
    }

    void theTokenIsRefreshedInBandBeforeItExpires()
    {
        const QDateTime opened = clock->now();
        // Ten minutes, then three minutes from whenever the next token is handed out.
        fake->expiry = [&](int n) { return clock->now().addSecs(n == 0 ? 600 : 180); };
        startConnected();
        QTRY_COMPARE(clock->pending(), Delays{540s});
        clock->fireNext();
        QCOMPARE(opened.secsTo(clock->now()), 540);
        // Two sub frames plus one auth frame: the refresh travels on the open connection without a
        // redial.
        QTRY_COMPARE(server->frames(0).size(), 3);
        const QJsonObject auth = server->frames(0).last();
        QCOMPARE(auth, (QJsonObject{{"type", "auth"}, {"token", "token-2"}}));
        // The refresh asks for a token that outlives the lead, so the API's cache cannot hand
        // back the one that is about to expire.
        QVERIFY(fake->validity.last() > LiveConnection::refreshLead);
        QCOMPARE(clock->pending(), Delays{120s});
        clock->fireNext();
        QTRY_COMPARE(server->frames(0).last().value("token"), "token-3");
        // No log line contains a token.
        QCOMPARE(logs->messages().filter("token-"), QStringList());
    }

    void aTokenCloseToExpiryIsRefreshedAfterFiveSeconds_data()
    {
        QTest::addColumn<int>("expiresIn");
        // Each row yields a 5 s wait. An expiry 64 s away would give 4 s under the 60 s lead, and
        // a spent or unknown expiry gives no time at all.
        QTest::newRow("already expired") << -30;
        QTest::newRow("within 65 s") << 64;
        QTest::newRow("unknown expiry") << INT_MIN;
    }
    void aTokenCloseToExpiryIsRefreshedAfterFiveSeconds()
    {
        QFETCH(int, expiresIn);
        fake->expiry = [&](int) {
            // INT_MIN only marks the row whose provider returns a null QDateTime, that is, no
            // known expiry.
            return expiresIn == INT_MIN ? QDateTime() : clock->now().addSecs(expiresIn);
        };
        startConnected();
        QTRY_COMPARE(clock->pending(), Delays{5s});
    }

    void aProviderFailingDuringARefreshStopsRefreshingSilently()
    {
        fake->expiry = [&](int) { return clock->now().addSecs(600); };
        startConnected();
        server->sendText(0, R"({"type":"ping"})");
        QTRY_VERIFY(live->connected());
        const QStringList before = logs->messages();
        fake->failing = true;
        QTRY_COMPARE(clock->pending(), Delays{540s});
        // Firing the refresh makes a second provider call, which fails. No auth frame is sent, no
        // new timer is set and no log line is written.
        clock->fireNext();
        QCOMPARE(fake->calls, 2);
        QCOMPARE(clock->pending(), Delays{});
        QCOMPARE(server->topics(0, "auth"), QStringList());
        QCOMPARE(logs->messages(), before);
        // The connection goes on.
        server->sendText(0, R"({"type":"ping"})");
        QTRY_COMPARE(server->topics(0, "pong").size(), 2);
        QVERIFY(live->connected());
    }

    void anUpgradeWithoutAnswerTimesOut()
    {
        // Accepts the connection and never answers the upgrade.
        QTcpServer silent;
        // Port 0 lets the system pick a free port. This server accepts the connection but never
        // answers the upgrade.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        fake->url = QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(silent.serverPort()));
        live->start();
        QVERIFY(silent.waitForNewConnection(5000));
        // Once the socket is connected, the only pending timer is the upgrade timeout; firing it
        // ends the attempt like any other failure.
        QCOMPARE(clock->pending(), Delays{LiveConnection::upgradeTimeout});
        clock->fireNext();
        QTRY_COMPARE(disconnects().size(), 1);
        QCOMPARE(disconnects().first(),
                 "disconnected: the upgrade timed out (close code 0), retry in 1 s");
        QCOMPARE(clock->pending(), Delays{1s});
    }

    void aRefusedConnectionIsRetried()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        fake->url = QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(closed.serverPort()));
        // Listening and then closing yields a local port with nothing behind it, so the connection
        // is refused.
        closed.close();
        live->start();
        QTRY_COMPARE(disconnects().size(), 1);
        QVERIFY(disconnects().first().endsWith("(close code 0), retry in 1 s"));
        QCOMPARE(clock->pending(), Delays{1s});
    }

    void theSystemClockFiresItsTimersAndDropsCancelledOnes()
    {
        // Uses the real clock, with real timers run by the event loop.
        const auto system = LiveClock::system();
        QStringList fired;
        auto dropped = system->schedule(1ms, [&] { fired.append("dropped"); });
        std::unique_ptr<LiveClock::Timer> first, second;
        first = system->schedule(2ms, [&] {
            fired.append("first");
            first.reset(); // a timer may drop itself when it fires
        });
        second = system->schedule(0ms, [&] { fired.append("second"); });
        // Dropping the timer before it fires means its callback never runs.
        dropped.reset();
        QTRY_COMPARE(fired.size(), 2);
        // Both may be due by the time the event loop looks: no order between them.
        fired.sort();
        QCOMPARE(fired, (QStringList{"first", "second"}));
    }

    void topicChangesWhileConnectedSendFrames()
    {
        startConnected();
        live->subscribe("call:c1");
        live->subscribe("call:c1");
        live->unsubscribe("call:c1");
        live->unsubscribe("call:c1");
        live->unsubscribe("nothing");
        live->watchQueues({"q1", "q2", "q1"});
        live->watchQueues({"q2"});
        live->watchQueues({"q2"});
        live->watchQueues({});
        // That is 2 initial subs, 1 sub for call:c1 (the repeat sends nothing), and 1 unsub (the
        // repeat and unknown topics send none). Then 2 subs for q1 and q2 (the duplicate q1
        // collapses), 1 unsub for q1, nothing for the repeated {"q2"}, and 1 unsub for q2: 8
        // frames in all.
        QTRY_COMPARE(server->frames(0).size(), 2 + 1 + 1 + 2 + 1 + 1);
        // Set order: the two queues may come either way round.
        QStringList subs = server->topics(0, "sub").mid(2);
        QStringList unsubs = server->topics(0, "unsub");
        QCOMPARE(subs.takeFirst(), "call:c1");
        QCOMPARE(unsubs.takeFirst(), "call:c1");
        QCOMPARE(QSet<QString>(subs.begin(), subs.end()), (QSet<QString>{"queue:q1", "queue:q2"}));
        QCOMPARE(unsubs, (QStringList{"queue:q1", "queue:q2"}));
        // Only subscriptions are logged: each sub frame sent writes one "sub " line.
        QStringList lines = startingWith(logs->messages(), "sub ");
        lines.sort();
        QCOMPARE(lines, (QStringList{"sub call:c1", "sub queue:q1", "sub queue:q2"}));
        QStringList topics(live->topics().begin(), live->topics().end());
        topics.sort();
        QCOMPARE(topics, (QStringList{"calls:mine", "presence"}));
    }
};

QTEST_GUILESS_MAIN(LiveConnectionTest)
#include "LiveConnectionTest.moc"
