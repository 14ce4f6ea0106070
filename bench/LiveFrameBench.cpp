// The main thread's longest stall while the live feed receives large snapshots: a presence
// snapshot, the same users again with one in a thousand changed, the same users again each in
// another state, and a snapshot of the user's calls, each about 10 MB, and a ping padded to the
// same size, from a feed server on its own thread. The feed's presence has the consumers it has in
// the app: the directory's filter model over the first colleagues (10,000 unless given) and the
// directory screen showing them in an offscreen window (software renderer), so a snapshot is timed
// until its rows are drawn. A zero-interval timer on the main thread measures the longest gap
// between its turns from the moment a snapshot is sent until Live has published it and the screen
// has drawn it (for the ping: until the pong is back). Each round sends every frame once and
// prints its figures beside the ping of the same round, the reference; for comparison, Live
// decodes and applies the same frames on the main thread, without consumers.
// bench_live_frames [MB, 10] [feed: only through the feed] [rounds, 3] [colleagues, 10000]

#include "ShownDirectory.h"
#include "live/DecodedFrame.h"
#include "live/Live.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include <sys/resource.h>

using namespace kq;

namespace {

// Users "user-0", "user-1", ... with states in turn; every `changedEvery`-th user (user-0 among
// them) `shift` states further on.
QByteArray presenceSnapshot(qint64 bytes, int changedEvery = 0, int shiftBy = 1)
{
    QByteArray users;
    static const char* states[] = {"idle", "busy", "ringing", "dnd", "offline"};
    for (int i = 0; users.size() < bytes; ++i) {
        if (i)
            users += ',';
        const int shift = changedEvery && i % changedEvery == 0 ? shiftBy : 0;
        users += "\"user-" + QByteArray::number(i) + "\":{\"state\":\"" + states[(i + shift) % 5] +
                 "\"}";
    }
    return R"({"type":"snapshot","topic":"presence","data":{"users":{)" + users +
           R"(},"groups":{}}})";
}

// A ping padded with one long member the client ignores.
QByteArray paddedPing(qint64 bytes)
{
    return R"({"type":"ping","pad":")" + QByteArray(bytes, 'x') + R"("})";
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
    // A child, so it moves to the server thread with its owner.
    QWebSocketServer server{QStringLiteral("bench"), QWebSocketServer::NonSecureMode, this};
    QWebSocket* peer = nullptr;
    quint16 port = 0;
    // Pongs the client sent, counted on the server thread.
    std::atomic<int> pongs{0};

    Q_INVOKABLE void listen()
    {
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            peer = server.nextPendingConnection();
            connect(peer, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                if (text.contains(QLatin1String("pong")))
                    ++pongs;
            });
        });
    }
    Q_INVOKABLE void send(const QByteArray& frame)
    {
        peer->sendTextMessage(QString::fromUtf8(frame));
    }
};

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The longest gap between two turns of the main thread's event loop, in wall-clock and in the
// main thread's CPU time (milliseconds each).
struct Stall {
    double wallMs = 0;
    double cpuMs = 0;
    long minorFaults = 0;
};

long threadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The longest gaps from the moment `start` runs (as one of the loop's turns) until `done` holds
// and the loop has turned once more.
template <class Start, class Done> Stall longestStall(Start start, Done done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastCpu = 0;
    Stall longest;
    bool started = false;
    bool finished = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNanoseconds();
        longest.wallMs = std::max(longest.wallMs, double(now - last) / 1e6);
        longest.cpuMs = std::max(longest.cpuMs, double(cpu - lastCpu) / 1e6);
        last = now;
        lastCpu = cpu;
        // A turn after `done` held: the stall that ended with it has been counted.
        if (started && done())
            finished = true;
    });
    const long faults = threadMinorFaults();
    clock.start();
    lastCpu = threadCpuNanoseconds();
    probe.start();
    QTimer::singleShot(0, [&] {
        start();
        started = true;
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    longest.minorFaults = threadMinorFaults() - faults;
    return longest;
}

// The directory: colleagues "user-0" ... as the presence snapshots name them.
Directory colleagues(int count)
{
    Directory directory;
    for (int i = 0; i < count; ++i) {
        DirectoryEntry user;
        user.id = "user-" + QString::number(i);
        user.name = QStringLiteral("Colleague %1").arg(i);
        user.extension_ = QString::number(10000 + i);
        user.avatar = AvatarRef{QStringLiteral("picture-%1").arg(i), QStringLiteral("1")};
        directory.users.append(user);
    }
    return directory;
}

} // namespace

int main(int argc, char** argv)
{
    bench::offscreenUnlessAsked();
    QGuiApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 10;
    const bool feedOnly = argc > 2 && QByteArray(argv[2]) == "feed";
    const int rounds = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 3;
    const int listed = argc > 4 ? std::max(1, QByteArray(argv[4]).toInt()) : 10000;
    const bench::ScreenSetting setting;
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
        // What the feed has published before this frame, if anything.
        QByteArray prior;
        std::function<bool(const Live&)> published;
    };
    const QByteArray presence = presenceSnapshot(megabytes * 1000 * 1000);
    const QByteArray changed = presenceSnapshot(megabytes * 1000 * 1000, 1000);
    const QByteArray everyone = presenceSnapshot(megabytes * 1000 * 1000, 1, 2);
    const QByteArray calls = callsSnapshot(megabytes * 1000 * 1000);
    const auto firstIs = [](live::Presence state) {
        return [state](const Live& l) { return l.presence().value("user-0") == state; };
    };
    const Case cases[] = {
        {"presence snapshot", presence, {}, [](const Live& l) { return !l.presence().isEmpty(); }},
        {"presence, 0.1% new", changed, presence, firstIs(live::Presence::Busy)},
        {"presence, all new", everyone, changed, firstIs(live::Presence::Ringing)},
        {"calls snapshot", calls, {}, [](const Live& l) { return !l.myCalls().isEmpty(); }},
    };
    const auto report = [](const Case& c, const char* how, const Stall& stall) {
        std::printf("%-19s %5.1f MB  %-28s longest stall %7.1f ms, %7.1f ms CPU  (%ld faults)\n",
                    c.name, double(c.frame.size()) / 1e6, how, stall.wallMs, stall.cpuMs,
                    stall.minorFaults);
    };
    // For comparison, on the main thread and without consumers: the frame decoded and applied
    // there, as the feed did at first; then decoded beforehand but applied (and freed) there as a
    // whole, as the feed did before its snapshots were made ready where they are decoded.
    for (const Case& c : cases) {
        if (feedOnly)
            break;
        Live direct(Live::ConnectionProvider{});
        if (!c.prior.isEmpty())
            direct.handle(c.prior, nullptr);
        report(c, "decoded on the main thread",
               longestStall([&] { direct.handle(c.frame, nullptr); },
                            [&] { return c.published(direct); }));
    }
    for (const Case& c : cases) {
        if (feedOnly)
            break;
        Live direct(Live::ConnectionProvider{});
        if (!c.prior.isEmpty())
            direct.handle(c.prior, nullptr);
        auto decoded = live::DecodedFrame::decode(c.frame);
        report(c, "applied whole on the main",
               longestStall(
                   [&] {
                       direct.handle(decoded, nullptr);
                       decoded = {};
                   },
                   [&] { return c.published(direct); }));
    }

    // The feed's consumers in the app: the directory's filter over the feed's presence, and the
    // directory screen showing it.
    DirectoryFilter filter;
    filter.setPresence(live.presenceModel());
    filter.setDirectory(colleagues(listed));
    ContactFilter contacts;
    QQuickView view;
    if (!bench::showDirectory(view, filter, contacts)) {
        std::printf("the directory screen did not load\n");
        return 1;
    }
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { ++frames; });
    // Published, and then drawn: the first frame that began after Live published it.
    const auto drawn = [&](const std::function<bool()>& published) {
        return [&frames, &view, published, seen = std::optional<int>()]() mutable {
            if (!seen) {
                if (!published())
                    return false;
                seen = frames;
                view.requestUpdate();
            }
            return frames > *seen;
        };
    };
    const auto send = [&](const QByteArray& frame) {
        QMetaObject::invokeMethod(&server, "send", Q_ARG(QByteArray, frame));
    };
    const QByteArray noPresence =
        R"({"type":"snapshot","topic":"presence","data":{"users":{},"groups":{}}})";
    const QByteArray noCalls = R"({"type":"snapshot","topic":"calls:mine","data":{"calls":[]}})";
    std::printf("through the feed, %d colleagues in the directory shown:\n", listed);
    for (int round = 1; round <= rounds; ++round) {
        // Each round begins with no presence and no calls, so its snapshots are new again.
        send(noPresence);
        send(noCalls);
        while (!live.presence().isEmpty() || !live.myCalls().isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        bench::nextFrame(view);
        std::printf("round %d\n", round);
        const Case ping{"ping (reference)", paddedPing(megabytes * 1000 * 1000), {}, {}};
        const int before = server.pongs;
        report(ping, "through the feed",
               longestStall([&] { send(ping.frame); }, [&] { return server.pongs > before; }));
        for (const Case& c : cases)
            report(c, "through the feed, drawn",
                   longestStall([&] { send(c.frame); }, drawn([&] { return c.published(live); })));
    }
    std::printf("(%lld users in a presence snapshot)\n", qlonglong(live.presence().size()));
    live.stop();
    serverThread.quit();
    serverThread.wait();
    return 0;
}

#include "LiveFrameBench.moc"
