// Speed of the directory paths the screens and the caller-name look-up use, over a generated
// company of 10,000 colleagues served by the in-process development dashboard: the load (request,
// decoding, index, desktop-search copy), colleague(number) per call, the name search per
// keystroke, and naming a caller from the directory's copy (what the incoming-call window asks
// for a caller the session does not name). The scan the look-up replaced runs beside it, for the
// ratio. Then the GUI thread while four list answers of 300 MB each arrive chunked from a server
// on a thread of its own and are refused at their bound, beside four answers of 1 MB, the
// reference: its longest stall and its CPU time until all are over.
#include "BenchScope.h"
#include "data/API.h"
#include "data/DirectoryCache.h"
#include "devpbx/DevPbx.h"
#include "fakes/SignedInDevPbx.h"
#include "platform/PrivateFiles.h"
#include "session/DirectoryStore.h"
#include "telephony/DirectoryCopyNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <ctime>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <numeric>

namespace {

QTextStream out(stdout);

QString numberOf(int i)
{
    return QStringLiteral("+49 (30) %1-%2")
        .arg(i / 1000, 4, 10, QLatin1Char('0'))
        .arg(i % 1000, 3, 10, QLatin1Char('0'));
}

QJsonArray users(int count)
{
    static const QStringList first{"Änna", "Ben", "Chloé", "Jürgen",
                                   "Zoë",  "Åsa", "José",  "Łukasz"};
    static const QStringList last{"Lindqvist", "Okafor",   "Dubois",
                                  "Müller",    "Nakamura", "Sigurðsson"};
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        QJsonObject user{{"id", QStringLiteral("u-%1").arg(i)},
                         {"name", QStringLiteral("%1 %2 %3")
                                      .arg(first.at(i % first.size()), last.at(i % last.size()))
                                      .arg(i)},
                         {"extension", QString::number(10000 + i)}};
        if (i % 2 == 0)
            user.insert(QStringLiteral("numbers"),
                        QJsonArray{numberOf(i),
                                   QStringLiteral("+1 555 %1").arg(i, 7, 10, QLatin1Char('0'))});
        list.append(user);
    }
    return list;
}

// The look-up as a scan: every user in order, every number's key computed again.
std::optional<QString> scan(const kq::Directory& directory, const QString& number)
{
    const QString key = kq::DirectoryStore::numberKey(number);
    for (const kq::Directory::Entry& user : directory.users) {
        if (user.extension_ == number)
            return user.name;
        if (key.size() >= kq::DirectoryStore::minimumKeyLength)
            for (const QString& n : user.numbers.value_or(QStringList()))
                if (kq::DirectoryStore::numberKey(n) == key)
                    return user.name;
    }
    return std::nullopt;
}

struct Timing {
    double meanUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

template <class F> Timing time(const QStringList& inputs, F&& f)
{
    QElapsedTimer timer;
    QList<qint64> ns;
    ns.reserve(inputs.size());
    for (const QString& input : inputs) {
        timer.start();
        f(input);
        ns.append(timer.nsecsElapsed());
    }
    std::sort(ns.begin(), ns.end());
    Timing t;
    t.meanUs = double(std::accumulate(ns.begin(), ns.end(), qint64(0))) / ns.size() / 1000.0;
    t.p99Us = ns.at(ns.size() * 99 / 100) / 1000.0;
    t.maxUs = ns.constLast() / 1000.0;
    return t;
}

// Answers every request with a chunked list of `bytes` (never valid JSON), written as fast as the
// client reads it; on a thread of its own, so that sending costs the main thread nothing.
class ChunkedServer : public QObject {
    Q_OBJECT
public:
    QTcpServer server{this};
    quint16 port = 0;
    qint64 bytes = 0;

    Q_INVOKABLE void listen()
    {
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
    }

private:
    void answer(QTcpSocket* socket)
    {
        if (socket->property("sent").isValid())
            return;
        socket->setProperty("sent", qint64(0));
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n");
        const auto more = [this, socket] {
            static const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, '[') + "\r\n";
            qint64 sent = socket->property("sent").toLongLong();
            while (sent < bytes && socket->bytesToWrite() < 1024 * 1024) {
                socket->write(chunk);
                sent += 0x10000;
            }
            if (sent >= bytes && socket->property("sent").toLongLong() < bytes) {
                socket->write("0\r\n\r\n");
                socket->disconnectFromHost();
            }
            socket->setProperty("sent", sent);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        more();
    }
};

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QCoro::Task<> fetchList(kq::API* api, QString url, int* ended)
{
    try {
        co_await api->send(std::move(url), "GET", std::nullopt, {}, kq::API::AnswerKind::List);
    } catch (const std::exception& e) {
        if (qEnvironmentVariableIsSet("KQ_BENCH_DEBUG"))
            qWarning() << e.what();
    }
    ++*ended;
}

// The main thread's longest stall (`probe`: measured by a zero-interval timer, which keeps the
// thread busy) or its CPU time (without the probe) while `count` lists of `bytes` are fetched, in
// milliseconds.
double listsArriving(kq::API& api, ChunkedServer& server, qint64 bytes, int count, bool probe)
{
    server.bytes = bytes;
    const QString url = QStringLiteral("http://127.0.0.1:%1/list").arg(server.port);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    int ended = 0;
    clock.start();
    const qint64 cpu = threadCpuNanoseconds();
    if (probe)
        turns.start();
    for (int i = 0; i < count; ++i)
        fetchList(&api, url, &ended);
    while (ended < count)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    turns.stop();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return (probe ? longest : threadCpuNanoseconds() - cpu) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const int count = 10000;

    kq::fakes::SignedInDevPbx signedIn;
    if (!signedIn.start())
        return 1;
    signedIn.pbx->company().data().insert(QStringLiteral("users"), users(count));
    kq::bench::BenchScope scope(signedIn.api.get());
    kq::DirectoryStore store(scope);

    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(store.load());
    out << "directory of " << store.directory()->users.size()
        << " users: load (request, decode, index, copy) " << timer.elapsed() << " ms\n";

    // Callers as telephony and the rows ask: extensions, numbers written another way, misses.
    QStringList callers;
    for (int i = 0; i < 3000; ++i) {
        const int user = (i * 7919) % count;
        callers << QString::number(10000 + user)
                << QStringLiteral("0049 30 %1 %2")
                       .arg(user / 1000, 4, 10, QLatin1Char('0'))
                       .arg(user % 1000, 3, 10, QLatin1Char('0'))
                << QStringLiteral("+44 20 7946 %1").arg(i, 4, 10, QLatin1Char('0'));
    }
    int found = 0;
    const Timing lookup =
        time(callers, [&](const QString& n) { found += store.colleagueName(n).has_value(); });
    int scanned = 0;
    const Timing linear = time(callers.mid(0, 600), [&](const QString& n) {
        scanned += scan(*store.directory(), n).has_value();
    });
    out << "colleagueName(number): mean " << lookup.meanUs << " us, p99 " << lookup.p99Us
        << " us, max " << lookup.maxUs << " us (" << found << " of " << callers.size()
        << " found); the scan it replaced: mean " << linear.meanUs << " us, max " << linear.maxUs
        << " us; scan/index " << linear.meanUs / lookup.meanUs << "\n";

    // Typing a name, one keystroke at a time, then deleting it again.
    const QString typed = QStringLiteral("jurgen muller 4");
    QStringList keystrokes;
    for (qsizetype i = 1; i <= typed.size(); ++i)
        keystrokes << typed.left(i);
    for (qsizetype i = typed.size() - 1; i >= 1; --i)
        keystrokes << typed.left(i);
    qsizetype matches = 0;
    const Timing search =
        time(keystrokes, [&](const QString& text) { matches += store.usersMatching(text).size(); });
    out << "usersMatching per keystroke: mean " << search.meanUs / 1000.0 << " ms, p99 "
        << search.p99Us / 1000.0 << " ms, max " << search.maxUs / 1000.0 << " ms over "
        << keystrokes.size() << " keystrokes (" << matches << " rows)\n";
    out.flush();

    // A caller the session does not name, named from the directory's copy (every caller the
    // directory does not know is asked for there): the copy this load left.
    kq::PrivateFiles::finishWrites();
    const kq::DirectoryCopyNames copyNames;
    QStringList unknown;
    for (int i = 0; i < 20; ++i)
        unknown << QString::number(10000 + (i * 499) % count)
                << QStringLiteral("+44 20 7946 %1").arg(i);
    int named = 0;
    const Timing copyLookup =
        time(unknown, [&](const QString& n) { named += copyNames.name(n).has_value(); });
    const Timing sessionLookup =
        time(unknown, [&](const QString& n) { named += store.colleagueName(n).has_value(); });
    out << "caller named from the directory copy: mean " << copyLookup.meanUs / 1000.0
        << " ms, max " << copyLookup.maxUs / 1000.0
        << " ms; the session's directory (reference): mean " << sessionLookup.meanUs / 1000.0
        << " ms (" << named << " of " << 2 * unknown.size() << " named)\n";
    out.flush();
    kq::DirectoryCache::clear();

    // Lists arriving past their bound, and within it.
    QThread serverThread;
    ChunkedServer server;
    server.moveToThread(&serverThread);
    serverThread.start();
    QMetaObject::invokeMethod(&server, "listen", Qt::BlockingQueuedConnection);
    // Another origin than the lists': they are fetched without a token.
    kq::API api(QUrl(QStringLiteral("http://localhost:%1").arg(server.port)));
    for (int round = 1; round <= 3; ++round) {
        constexpr qint64 large = qint64(300) * 1024 * 1024;
        const double cpu = listsArriving(api, server, large, 4, false);
        const double stall = listsArriving(api, server, large, 4, true);
        const double referenceCpu = listsArriving(api, server, 1024 * 1024, 4, false);
        const double referenceStall = listsArriving(api, server, 1024 * 1024, 4, true);
        out << "round " << round << ": four 300 MB lists refused at their bound: longest stall "
            << stall << " ms, main-thread CPU " << cpu
            << " ms; four 1 MB lists (reference): longest stall " << referenceStall
            << " ms, main-thread CPU " << referenceCpu << " ms\n";
        out.flush();
    }
    serverThread.quit();
    serverThread.wait();
    return 0;
}

#include "SessionDataBench.moc"
