#include "live/LiveConnection.h"
#include "live/LiveLog.h"

#include "data/Disposal.h"
#include "data/Log.h"
#include "live/ClientFrame.h"
#include "live/LiveSocket.h"
#include "live/Wake.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QWebSocketProtocol>

#include <algorithm>
#include <deque>
#include <utility>
#include <variant>

namespace kq {

namespace {

using live::Wake;

// One frame being decoded on a worker thread. The worker fills `result`; `done` is set on the
// main thread, where the waiting loop reads the result.
struct Decoding {
    live::DecodedFrame result;
    bool done = false;
    std::weak_ptr<Wake> wake;
};

// Decodes one frame on the thread pool, prepares it there and wakes the loop on the main thread
// when it is done. The loop hands over one frame at a time and waits for it, so frames are
// applied in order.
std::shared_ptr<Decoding> decodeApart(std::variant<QString, QByteArray> message,
                                      LiveConnection::Preparation prepare,
                                      const std::shared_ptr<Wake>& wake)
{
    auto decoding = std::make_shared<Decoding>();
    decoding->wake = wake;
    QThreadPool::globalInstance()->start(
        [decoding, message = std::move(message), prepare = std::move(prepare)]() mutable {
            {
                // Gone before the result is posted: nothing of the message or the preparation's
                // state is freed on the main thread, nor held while it applies the frame.
                const auto held = std::move(message);
                const auto work = std::move(prepare);
                const QByteArray bytes = std::holds_alternative<QString>(held)
                                             ? std::get<QString>(held).toUtf8()
                                             : std::get<QByteArray>(held);
                decoding->result = live::DecodedFrame::decode(bytes);
                if (work)
                    work(decoding->result);
            }
            // Posting publishes the result to the main thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [decoding] {
                    decoding->done = true;
                    if (auto waiter = decoding->wake.lock())
                        waiter->notify();
                },
                Qt::QueuedConnection);
        });
    return decoding;
}

// One call of the connection provider, run apart from the coroutine that waits for it, so a stop
// need not wait for the provider and a late answer lands here, where nobody uses it any more.
struct Answer {
    bool done = false;
    std::optional<LiveConnection::Connection> connection;
    QString error;
    std::weak_ptr<Wake> wake;
};

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<> ask(LiveConnection::ConnectionProvider provider, std::chrono::seconds minValidity,
                  std::shared_ptr<Answer> answer)
{
    try {
        if (!provider)
            throw std::runtime_error("no connection provider");
        answer->connection = co_await provider(minValidity);
    } catch (...) {
        answer->error = describe(std::current_exception());
    }
    answer->done = true;
    if (auto wake = answer->wake.lock())
        wake->notify();
}

std::shared_ptr<Answer> startAsking(const LiveConnection::ConnectionProvider& provider,
                                    std::chrono::seconds minValidity,
                                    const std::shared_ptr<Wake>& wake)
{
    auto answer = std::make_shared<Answer>();
    answer->wake = wake;
    // The task finishes by itself; its result is in `answer`.
    [[maybe_unused]] auto task = ask(provider, minValidity, answer);
    return answer;
}

// Qt names the status of a refused upgrade only in its error text.
bool isTokenRefusal(const QString& error)
{
    static const QRegularExpression refused(QStringLiteral("status code: 40[13]\\b"));
    return refused.match(error).hasMatch();
}

// Whether a close came from the websocket layer on this side (a message too large, invalid
// UTF-8, a close frame with an invalid code) rather than from the server: those closes carry
// one of the layer's own reasons and one of the codes it uses for them.
bool closedHere(int code, const QString& reason)
{
    namespace P = QWebSocketProtocol;
    if (code != P::CloseCodeProtocolError && code != P::CloseCodeWrongDatatype &&
        code != P::CloseCodeTooMuchData)
        return false;
    static const char* const processor[] = {
        "Received Continuation frame, while there is nothing to continue.",
        "All data frames after the initial data frame must have opcode 0 (continuation).",
        "Received message is too big.",
        "Invalid UTF-8 code encountered.",
        "Payload of close frame is too small.",
        "Invalid close code %1 detected.",
        "Invalid opcode detected: %1",
    };
    static const char* const frame[] = {
        "Lengths smaller than 126 must be expressed as one byte.",
        "Highest bit of payload length is not 0.",
        "Lengths smaller than 65536 (2^16) must be expressed as 2 bytes.",
        "Maximum framesize exceeded.",
        "Rsv field is non-zero",
        "Used reserved opcode",
        "Control frame is larger than 125 bytes",
        "Control frames cannot be fragmented",
    };
    const auto matches = [&](const char* context, const char* text) {
        const QString own = QCoreApplication::translate(context, text);
        const qsizetype hole = own.indexOf(QLatin1String("%1"));
        if (hole < 0)
            return reason == own;
        return reason.startsWith(own.left(hole)) && reason.endsWith(own.mid(hole + 2));
    };
    return std::any_of(std::begin(processor), std::end(processor),
                       [&](const char* t) { return matches("QWebSocketDataProcessor", t); }) ||
           std::any_of(std::begin(frame), std::end(frame),
                       [&](const char* t) { return matches("QWebSocketFrame", t); });
}

QString seconds(std::chrono::seconds delay)
{
    return QStringLiteral("%1 s").arg(delay.count());
}

} // namespace

// One run of the connection loop, from start() to stop(). Once cancelled, the run's coroutines
// leave at their next check without touching Live: a later start() has a run of its own.
struct LiveConnection::Run {
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();
    bool cancelled = false;
    // Live itself is being destroyed: not even the last log line.
    bool gone = false;
};

// One connection attempt and its socket. Kept in `m_task` after the connection ended, until the
// next attempt or stop(), for its close code.
struct LiveConnection::Attempt {
    QPointer<live::LiveSocket> socket;
    std::shared_ptr<Wake> runWake;
    std::shared_ptr<Wake> refreshWake = std::make_shared<Wake>();
    std::unique_ptr<LiveClock::Timer> upgradeTimer;
    // Text messages stay text until the decoding thread turns them into bytes.
    std::deque<std::variant<QString, QByteArray>> frames;
    bool open = false;
    bool ended = false;
    std::optional<QString> error;
    // The code of the close that ended the socket (a close frame the server sent, or one of the
    // websocket layer's own); 0 when none did.
    int closeCode = 0;

    void fail(const QString& why)
    {
        if (!error)
            error = why;
        ended = true;
    }
};

LiveConnection::LiveConnection(ConnectionProvider connection, std::shared_ptr<LiveClock> clock,
                               QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_clock(std::move(clock))
{
    m_network.setObjectName(QStringLiteral("live feed"));
}

LiveConnection::~LiveConnection()
{
    if (m_run)
        m_run->gone = true;
    stop();
    // Every socket's main-thread side goes before the network thread, which takes the sockets
    // still closing with it.
    qDeleteAll(findChildren<live::LiveSocket*>(QString(), Qt::FindDirectChildrenOnly));
    m_network.quit();
    m_network.wait();
}

void LiveConnection::start()
{
    if (m_run)
        return;
    m_run = std::make_shared<Run>();
    // Runs until its run is cancelled; the frame frees itself then.
    [[maybe_unused]] auto task = run(m_run);
}

void LiveConnection::stop()
{
    auto run = std::exchange(m_run, nullptr);
    auto attempt = std::exchange(m_task, nullptr);
    if (run)
        run->cancelled = true;
    if (attempt)
        endAttempt(*attempt);
    // Wakes a pending wait at once; the loop sees the cancellation and leaves.
    if (run)
        run->wake->notify();
    setConnected(false);
}

QCoro::Task<> LiveConnection::run(std::shared_ptr<Run> run)
{
    auto delay = std::chrono::seconds(firstDelay);
    const auto clock = m_clock;
    while (!run->cancelled) {
        const std::optional<QString> error = co_await connect(run, delay);
        if (run->gone)
            co_return;
        if (error) {
            const int closeCode = m_task ? m_task->closeCode : 0;
            log(live::logCategory(), QStringLiteral("disconnected: %1 (close code %2), retry in %3")
                                         .arg(*error)
                                         .arg(closeCode)
                                         .arg(seconds(delay)));
        }
        if (run->cancelled)
            co_return;
        setConnected(false);

        bool due = false;
        auto timer = clock->schedule(delay, [&due, wake = run->wake] {
            due = true;
            wake->notify();
        });
        while (!due && !run->cancelled)
            co_await run->wake->wait();
        timer.reset();
        delay = std::min(delay * 2, std::chrono::seconds(largestDelay));
    }
}

QCoro::Task<std::optional<QString>> LiveConnection::connect(std::shared_ptr<Run> run,
                                                            std::chrono::seconds& delay)
{
    auto answer = startAsking(m_connection, connectValidity, run->wake);
    while (!answer->done && !run->cancelled)
        co_await run->wake->wait();
    // A provider that answers after stop() opens nothing, and its token goes nowhere.
    if (run->cancelled)
        co_return std::nullopt;
    if (!answer->connection)
        co_return answer->error;

    QStringList sorted(m_topics.begin(), m_topics.end());
    sorted.sort();
    QStringList quoted;
    for (const QString& topic : sorted)
        quoted.append(QLatin1Char('"') + topic + QLatin1Char('"'));
    log(live::logCategory(),
        QStringLiteral("connecting %1, topics [%2]")
            .arg(answer->connection->url.toString(), quoted.join(QStringLiteral(", "))));

    const auto attempt = open(run, *answer->connection);
    const auto fail = [&](const QString& why) -> std::optional<QString> {
        attempt->fail(why);
        endAttempt(*attempt);
        return attempt->error;
    };

    // Qt drops frames sent before the upgrade completes, so nothing is sent until then.
    while (!attempt->open && !attempt->ended && !run->cancelled)
        co_await run->wake->wait();
    if (run->cancelled)
        co_return fail(QStringLiteral("stopped"));
    if (!attempt->open)
        co_return fail(QStringLiteral("the connection failed"));
    attempt->upgradeTimer.reset();

    for (const QString& topic : QSet<QString>(m_topics)) {
        try {
            send(live::ClientFrame::sub(topic), attempt->socket);
        } catch (const SendError& e) {
            co_return fail(QString::fromUtf8(e.what()));
        }
    }

    [[maybe_unused]] auto refresh = refreshToken(run, attempt, answer->connection->expiry);

    while (true) {
        if (run->cancelled)
            co_return fail(QStringLiteral("stopped"));
        if (!attempt->frames.empty()) {
            auto message = std::move(attempt->frames.front());
            attempt->frames.pop_front();
            const auto decoding = decodeApart(std::move(message),
                                              m_preparer ? m_preparer() : Preparation(), run->wake);
            while (!decoding->done && !run->cancelled)
                co_await run->wake->wait();
            if (run->cancelled)
                co_return fail(QStringLiteral("stopped"));
            setConnected(true);
            std::optional<QString> failure;
            try {
                if (m_handler)
                    m_handler(decoding->result, attempt->socket);
            } catch (...) {
                failure = describe(std::current_exception());
            }
            disposeApart(std::exchange(decoding->result, {}));
            if (failure)
                co_return fail(*failure);
            // Only a frame that was handled without ending the connection proves the server
            // sound; one whose first frame is garbage keeps backing off.
            if (!run->cancelled)
                delay = firstDelay;
            continue;
        }
        if (attempt->ended)
            co_return fail(QStringLiteral("the connection was lost"));
        co_await run->wake->wait();
    }
}

std::shared_ptr<LiveConnection::Attempt> LiveConnection::open(const std::shared_ptr<Run>& run,
                                                              const Connection& connection)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->runWake = run->wake;
    if (!m_network.isRunning())
        m_network.start();
    auto* socket = new live::LiveSocket(&m_network, largestMessage, this);
    attempt->socket = socket;
    // The ended socket of the previous attempt goes; the new one is the held one.
    if (auto previous = std::exchange(m_task, attempt); previous && previous->socket)
        previous->socket->deleteLater();

    // Raw pointer: the socket's connections die with it, and the attempt outlives neither.
    Attempt* a = attempt.get();
    QObject::connect(socket, &live::LiveSocket::connected, socket, [a] {
        a->open = true;
        a->runWake->notify();
    });
    // Text and binary messages go to one queue, so the order between them is kept.
    QObject::connect(socket, &live::LiveSocket::textReceived, socket, [a](const QString& text) {
        a->frames.push_back(text);
        a->runWake->notify();
    });
    QObject::connect(socket, &live::LiveSocket::binaryReceived, socket,
                     [a](const QByteArray& bytes) {
                         a->frames.push_back(bytes);
                         a->runWake->notify();
                     });
    QObject::connect(socket, &live::LiveSocket::errorOccurred, socket,
                     [this, a](const QString& error) {
                         a->fail(error);
                         if (isTokenRefusal(error))
                             emit upgradeRefused();
                         a->runWake->notify();
                     });
    // Our own closes disconnect this first.
    QObject::connect(
        socket, &live::LiveSocket::disconnected, socket,
        [a](int closeCode, const QString& reason, const QString& error) {
            a->closeCode = closeCode;
            if (!error.isEmpty())
                a->fail(error);
            else if (closeCode && closedHere(closeCode, reason))
                a->fail(QStringLiteral("closed by the client: ") + reason +
                        (closeCode == QWebSocketProtocol::CloseCodeTooMuchData
                             ? QStringLiteral(" (the limit is %1 bytes)").arg(largestMessage)
                             : QString()));
            else if (closeCode)
                a->fail(QStringLiteral("closed by the server") +
                        (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
            else
                a->fail(QStringLiteral("the connection was lost"));
            a->runWake->notify();
        });
    // Qt 6.4's websocket has no handshake timeout of its own.
    attempt->upgradeTimer = m_clock->schedule(upgradeTimeout, [a, socket] {
        a->fail(QStringLiteral("the upgrade timed out"));
        QObject::disconnect(socket, nullptr, socket, nullptr);
        socket->abort();
        a->runWake->notify();
    });

    QNetworkRequest request(connection.url);
    request.setRawHeader("Authorization", "Bearer " + connection.token.toUtf8());
    socket->open(request);
    return attempt;
}

void LiveConnection::endAttempt(Attempt& attempt)
{
    attempt.ended = true;
    attempt.upgradeTimer.reset();
    if (live::LiveSocket* socket = attempt.socket) {
        // Our own close is no news for the attempt.
        QObject::disconnect(socket, nullptr, socket, nullptr);
        // The socket itself lives on until the close handshake is over, or until Live goes.
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->deleteLater();
    }
    attempt.refreshWake->notify();
}

QCoro::Task<> LiveConnection::refreshToken(std::shared_ptr<Run> run,
                                           std::shared_ptr<Attempt> attempt, QDateTime expiry)
{
    const auto clock = m_clock;
    const auto wake = attempt->refreshWake;
    const auto over = [&] { return attempt->ended || run->cancelled; };
    while (!over()) {
        const std::chrono::milliseconds left(clock->now().msecsTo(expiry));
        const auto wait =
            std::max<std::chrono::milliseconds>(shortestRefreshWait, left - refreshLead);
        bool due = false;
        auto timer = clock->schedule(wait, [&due, wake] {
            due = true;
            wake->notify();
        });
        while (!due && !over())
            co_await wake->wait();
        timer.reset();
        if (over())
            co_return;

        auto answer = startAsking(m_connection, refreshValidity, wake);
        while (!answer->done && !over())
            co_await wake->wait();
        // A provider that fails ends the refreshing, not the connection.
        if (over() || !answer->connection)
            co_return;
        expiry = answer->connection->expiry;
        try {
            send(live::ClientFrame::auth(answer->connection->token), attempt->socket);
        } catch (const SendError&) {
        }
    }
}

void LiveConnection::send(const QByteArray& frame, live::LiveSocket* socket)
{
    if (!socket || !socket->sendText(QString::fromUtf8(frame)))
        throw SendError("the socket is not open");
}

live::LiveSocket* LiveConnection::openSocket() const
{
    if (!m_task || !m_task->socket || !m_task->open || m_task->ended)
        return nullptr;
    return m_task->socket;
}

void LiveConnection::sendTopicFrame(const QByteArray& frame)
{
    // A socket still upgrading sends the whole topic set once it is open; an ended one's
    // successor does. Either way nothing is lost by dropping the frame here.
    if (live::LiveSocket* socket = openSocket()) {
        try {
            send(frame, socket);
        } catch (const SendError&) {
        }
    }
}

void LiveConnection::subscribe(const QString& topic)
{
    if (m_topics.contains(topic))
        return;
    m_topics.insert(topic);
    if (!m_task)
        return;
    log(live::logCategory(), QStringLiteral("sub ") + topic);
    sendTopicFrame(live::ClientFrame::sub(topic));
}

void LiveConnection::unsubscribe(const QString& topic)
{
    if (!m_topics.remove(topic))
        return;
    if (!m_task)
        return;
    sendTopicFrame(live::ClientFrame::unsub(topic));
}

void LiveConnection::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

} // namespace kq
