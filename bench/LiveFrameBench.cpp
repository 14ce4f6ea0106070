// The main thread's longest stall while the live feed receives large snapshots: a presence
// snapshot and a snapshot of the user's calls, each about 10 MB, from a feed server on its own
// thread. A zero-interval timer on the main thread measures the longest gap between its turns
// from the moment a snapshot is sent until Live has published it. bench_live_frames [MB, 10]

#include "live/Live.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>

using namespace kq;

namespace {

QByteArray presenceSnapshot(qint64 bytes)
{
    QByteArray users;
    static const char* states[] = {"idle", "busy", "ringing", "dnd", "offline"};
    for (int i = 0; users.size() < bytes; ++i) {
        if (i)
            users += ',';
        users += "\"user-" + QByteArray::number(i) + "\":{\"state\":\"" + states[i % 5] + "\"}";
    }
    return R"({"type":"snapshot","topic":"presence","data":{"users":{)" + users +
           R"(},"groups":{}}})";
}

QByteArray callsSnapshot(qint64 bytes)
{
    QByteArray calls;
    for (int i = 0; calls.size() < bytes; ++i) {
        if (i)
            calls += ',';
        const QByteArray n = QByteArray::number(i);
        calls += R"({"id":"c-)" + n +
                 R"(","direction":"inbound","state":"answered",)"
                 R"("from":{"number":"+1555)" +
                 n + R"(","name":"Caller )" + n +
                 R"("},)"
                 R"("to":{"number":"201"},"startedAt":"2024-05-01T10:00:00Z",)"
                 R"("quality":"good","recording":false})";
    }
    return R"({"type":"snapshot","topic":"calls:mine","data":{"calls":[)" + calls + "]}}";
}

// The feed server on its own thread, so its sending costs the main thread nothing.
class Server : public QObject {
    Q_OBJECT
public:
    QWebSocketServer server{QStringLiteral("bench"), QWebSocketServer::NonSecureMode};
    QWebSocket* peer = nullptr;
    quint16 port = 0;

    Q_INVOKABLE void listen()
    {
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        connect(&server, &QWebSocketServer::newConnection, this,
                [this] { peer = server.nextPendingConnection(); });
    }
    Q_INVOKABLE void send(const QByteArray& frame)
    {
        peer->sendTextMessage(QString::fromUtf8(frame));
    }
};

// Longest gap between turns of the main thread's event loop while `until` is false.
template <class Start, class Done> double longestStallMs(Start start, Done done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    probe.start();
    start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(longest) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10;
    QThread serverThread;
    Server server;
    server.moveToThread(&serverThread);
    serverThread.start();
    QMetaObject::invokeMethod(&server, "listen", Qt::BlockingQueuedConnection);

    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/live").arg(server.port));
    Live live([url](std::chrono::seconds) -> QCoro::Task<Live::Connection> {
        co_return Live::Connection{url, QStringLiteral("t"),
                                   QDateTime::currentDateTimeUtc().addDays(1)};
    });
    live.start();
    while (!live.connected()) {
        if (server.peer)
            QMetaObject::invokeMethod(&server, "send", Q_ARG(QByteArray, R"({"type":"hello"})"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }

    struct Case {
        const char* name;
        QByteArray frame;
        std::function<bool()> published;
    };
    const QByteArray presence = presenceSnapshot(megabytes * 1000 * 1000);
    const QByteArray calls = callsSnapshot(megabytes * 1000 * 1000);
    const Case cases[] = {
        {"presence snapshot", presence, [&] { return !live.presence().isEmpty(); }},
        {"calls snapshot", calls, [&] { return !live.myCalls().isEmpty(); }},
    };
    for (const Case& c : cases) {
        const double stall = longestStallMs(
            [&] { QMetaObject::invokeMethod(&server, "send", Q_ARG(QByteArray, c.frame)); },
            c.published);
        std::printf("%-18s %6.1f MB  longest main-thread stall %7.1f ms\n", c.name,
                    double(c.frame.size()) / 1e6, stall);
    }
    live.stop();
    serverThread.quit();
    serverThread.wait();
    return 0;
}

#include "LiveFrameBench.moc"
