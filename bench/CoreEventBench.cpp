// How long an event of the SIP core takes to reach the app: from the moment the far end sends
// a final answer (480) to the moment the app's handler runs on the main thread, through the
// core's loop, its log line, the CoreEvents bridge and the main thread's event queue. The core
// logs SIP traffic to the app's log (journal and stderr), as with a trace filter, and another
// thread logs a line every 20 ms, as the rest of the app does. Three rounds
// of conditions, each with a fresh client: stderr read at once; stderr read slowly (a terminal
// or log collector that lags: 1 KiB per 250 ms); the main thread busy 30 ms of every 50 ms.
// Prints per run the median, 95th percentile and largest latency, and each against the first
// condition of its round. Run: bench_core_events [calls per condition, default 100] [rounds,
// default 3].

#include "core/ScriptedSip.h"

#include "core/CoreLogging.h"
#include "core/CreateSipClient.h"
#include "data/Log.h"
#include "telephony/CoreEventHandler.h"
#include "telephony/CoreEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono;
using kq::core::CallState;
using kq::core::RegistrationState;

namespace {

using scriptedSip::header;

// Registrar and far end on loopback UDP: grants every REGISTER, refuses every INVITE with 480
// after a random 0-60 ms (so that answers fall anywhere in the app's own rhythm) and notes when
// it sent each refusal.
class RefusingFarEnd {
public:
    RefusingFarEnd()
    {
        m_fd = scriptedSip::udpSocket(&m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RefusingFarEnd()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1;transport=udp").arg(m_port); }
    std::optional<steady_clock::time_point> refusedAt(const QString& callId)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_refused.find(callId.toUtf8());
        return it == m_refused.end() ? std::nullopt : std::optional(it->second);
    }

private:
    struct Due {
        steady_clock::time_point at;
        QByteArray text;
        sockaddr_in to;
        QByteArray callId;
    };

    void run()
    {
        std::minstd_rand random(7);
        std::vector<Due> due;
        while (!m_stop) {
            const auto now = steady_clock::now();
            for (auto it = due.begin(); it != due.end();) {
                if (it->at > now) {
                    ++it;
                    continue;
                }
                send(it->text, it->to);
                std::lock_guard lock(m_mutex);
                m_refused.emplace(it->callId, steady_clock::now());
                it = due.erase(it);
            }
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, due.empty() ? 50 : 1) <= 0)
                continue;
            char buffer[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            const QByteArray message(buffer, int(n));
            if (message.startsWith("REGISTER "))
                send(reply(message, "200 OK", "Contact: " + header(message, "Contact") + "\r\n"),
                     from);
            else if (message.startsWith("INVITE "))
                due.push_back({steady_clock::now() + milliseconds(random() % 61),
                               reply(message, "480 Temporarily Unavailable", {}), from,
                               header(message, "Call-ID")});
        }
    }
    static QByteArray reply(const QByteArray& request, const QByteArray& status,
                            const QByteArray& extra)
    {
        QByteArray text = "SIP/2.0 " + status + "\r\n";
        for (const char* name : {"Via", "From", "Call-ID", "CSeq"})
            text += QByteArray(name) + ": " + header(request, name) + "\r\n";
        return text + "To: " + header(request, "To") + ";tag=far\r\n" + extra +
               "Content-Length: 0\r\n\r\n";
    }
    void send(const QByteArray& text, const sockaddr_in& to)
    {
        ::sendto(m_fd, text.constData(), size_t(text.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<QByteArray, steady_clock::time_point> m_refused;
};

// stderr into a pipe, read by a thread of its own: at once, or 1 KiB per 250 ms.
class StderrReader {
public:
    explicit StderrReader(bool slow) : m_slow(slow)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            std::abort();
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        m_read = ends[0];
        m_thread = std::thread([this] {
            char chunk[4096];
            for (ssize_t n; (n = ::read(m_read, chunk, m_slow ? 1024 : sizeof chunk)) > 0;) {
                m_bytes += n;
                if (m_slow)
                    std::this_thread::sleep_for(milliseconds(250));
            }
        });
    }
    ~StderrReader()
    {
        ::dup2(m_saved, STDERR_FILENO); // the pipe's last writer goes: the reader ends
        ::close(m_saved);
        m_thread.join();
        ::close(m_read);
    }
    // What reached stderr so far.
    long long bytes() const { return m_bytes; }

private:
    const bool m_slow;
    int m_saved = -1;
    int m_read = -1;
    std::thread m_thread;
    std::atomic<long long> m_bytes{0};
};

// The app's side: what CoreEvents hands to the main thread, timed on arrival; then logged as
// the phone logs each call's end.
class Handler : public QObject, public kq::CoreEventHandler {
public:
    std::function<void(const QString& callId)> ended;
    bool registered = false;

    bool servesBridge(const kq::CoreEvents*) const override { return true; }
    void handleRegistrationState(const RegistrationState& state) override
    {
        registered = registered || state.kind == RegistrationState::Kind::Registered;
    }
    void handleIncomingCall(std::shared_ptr<kq::core::Call>) override {}
    void handleCallState(const QString& callId, const CallState& state) override
    {
        if (state.kind != CallState::Kind::Ended)
            return;
        ended(callId);
        kq::log(QStringLiteral("phone"),
                QStringLiteral("call %1 ended: %2").arg(callId, state.reason));
    }
    void handleCallOperationFailure(const QString&, const QString&) override {}
};

struct Figures {
    double median = 0;
    double p95 = 0;
    double largest = 0;
    long long logged = 0; // bytes that reached stderr
};

Figures measure(int calls, bool slowStderr, bool busyMain)
{
    RefusingFarEnd far;
    StderrReader reader(slowStderr);
    // The rest of the app logs meanwhile (the live feed, the API...): a line every 20 ms.
    std::atomic<bool> quiet{false};
    std::thread others([&quiet] {
        const QString line = QStringLiteral("presence of a colleague changed ").repeated(6);
        while (!quiet) {
            kq::log(QStringLiteral("live"), line);
            std::this_thread::sleep_for(milliseconds(20));
        }
    });
    Handler handler;
    auto events = std::make_shared<kq::CoreEvents>(&handler, handler);
    kq::core::SipAccount account;
    account.server = far.server();
    account.username = QStringLiteral("alice");
    account.password = QStringLiteral("x");
    auto client = kq::core::createSipClient(account, events);
    client->start();

    QTimer busy; // UI work: 30 ms of every 50 ms
    busy.setInterval(50);
    QObject::connect(&busy, &QTimer::timeout, [] {
        QElapsedTimer spin;
        spin.start();
        while (spin.elapsed() < 30) {
        }
    });
    if (busyMain)
        busy.start();

    QEventLoop loop;
    std::vector<double> latencies;
    std::shared_ptr<kq::core::Call> call;
    const auto next = [&] {
        if (int(latencies.size()) >= calls) {
            loop.quit();
            return;
        }
        call = client->call(QStringLiteral("bob"));
    };
    handler.ended = [&](const QString& callId) {
        const auto arrived = steady_clock::now();
        if (const auto sent = far.refusedAt(callId))
            latencies.push_back(duration<double, std::milli>(arrived - *sent).count());
        QTimer::singleShot(0, &loop, next);
    };
    QTimer registered;
    registered.setInterval(10);
    QObject::connect(&registered, &QTimer::timeout, [&] {
        if (!handler.registered)
            return;
        registered.stop();
        next();
    });
    registered.start();
    QTimer::singleShot(minutes(5), &loop, &QEventLoop::quit);
    loop.exec();
    busy.stop();
    client->stop();
    client.reset();
    kq::core::finishStoppedClients();
    quiet = true;
    others.join();

    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.logged = reader.bytes();
    if (latencies.empty())
        return f;
    f.median = latencies[latencies.size() / 2];
    f.p95 = latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)];
    f.largest = latencies.back();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The core's SIP traffic goes to the app's log, as the app sends it there.
    kq::core::initLogging(QStringLiteral("warn,palvox_core=trace"));
    kq::core::setLogSink([](kq::core::CoreLogLevel level, const QString& target,
                            const QString& message) {
        kq::log(QStringLiteral("core"), target + QLatin1String(": ") + message,
                level <= kq::core::CoreLogLevel::Warn ? kq::LogLevel::Error : kq::LogLevel::Info);
    });
    struct Condition {
        const char* name;
        bool slowStderr;
        bool busyMain;
    };
    const Condition conditions[] = {{"stderr read at once", false, false},
                                    {"stderr read slowly", true, false},
                                    {"main thread busy 30/50 ms", false, true}};
    std::printf("core-to-app latency of a call's end (480), %d calls per condition, ms\n", calls);
    for (int round = 1; round <= rounds; ++round) {
        double reference = 0;
        for (const Condition& c : conditions) {
            const Figures f = measure(calls, c.slowStderr, c.busyMain);
            if (reference == 0)
                reference = f.median;
            std::printf("round %d  %-26s median %8.2f  p95 %8.2f  largest %8.2f  median %6.1fx"
                        "  stderr %lld KiB\n",
                        round, c.name, f.median, f.p95, f.largest,
                        reference > 0 ? f.median / reference : 0.0, f.logged / 1024);
            std::fflush(stdout);
        }
    }
    return 0;
}
