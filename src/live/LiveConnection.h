#pragma once

#include "live/DecodedFrame.h"
#include "live/LiveClock.h"
#include "live/Topic.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kq {

namespace live {
class LiveSocket;
}

// The live feed's websocket: connects with a token from the provider, subscribes its topics,
// receives on a network thread of its own, decodes every frame on a worker thread (one at a
// time, in order) and hands it to the frame handler on the main thread; reconnects with back-off
// and refreshes its token in band. What the frames mean is Live's business. Main thread only.
class LiveConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)

public:
    // Where the feed is, and the bearer token for it with its expiry.
    struct Connection {
        QUrl url;
        QString token;
        QDateTime expiry;
    };
    // Asked at the start of every connection attempt and for every token refresh. The token
    // must stay valid for at least `minValidity` (the API hands out its cached token only while
    // it outlasts that). A thrown exception is a failed attempt or refresh.
    using ConnectionProvider =
        std::function<QCoro::Task<Connection>(std::chrono::seconds minValidity)>;
    // Takes one decoded frame that arrived on `socket`, and may take its contents. Throwing ends
    // the connection. What is left of the frame is freed off the main thread.
    using FrameHandler = std::function<void(live::DecodedFrame& frame, live::LiveSocket* socket)>;
    // Work done on the decoding thread right after a frame is decoded.
    using Preparation = std::function<void(live::DecodedFrame& frame)>;
    // Asked on the main thread as each frame goes to be decoded (the frames before it all
    // handled): the preparation for that frame, which may hold a copy of the state it needs.
    using Preparer = std::function<Preparation()>;

    // A client frame could not be sent: the socket is gone or not open.
    class SendError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The largest message (and frame) the feed accepts; a larger one ends the connection. A
    // presence snapshot of 10,000 users is about 0.4 MB and one of 100,000 calls about 34 MB:
    // 16 MiB holds any real company's snapshot many times over while bounding what a broken
    // or hostile server can make the client hold and parse.
    static constexpr qint64 largestMessage = 16 * 1024 * 1024;

    static constexpr std::chrono::seconds firstDelay{1};
    static constexpr std::chrono::seconds largestDelay{30};
    static constexpr std::chrono::seconds upgradeTimeout{60};
    static constexpr std::chrono::seconds refreshLead{60};
    static constexpr std::chrono::seconds shortestRefreshWait{5};
    // What a connection attempt asks of the token: the API's usual margin.
    static constexpr std::chrono::seconds connectValidity{30};
    // What a refresh asks: more than the lead, or the API would hand back the expiring token.
    static constexpr std::chrono::seconds refreshValidity = refreshLead + shortestRefreshWait;

    explicit LiveConnection(ConnectionProvider connection,
                            std::shared_ptr<LiveClock> clock = LiveClock::system(),
                            QObject* parent = nullptr);
    ~LiveConnection() override;

    void setFrameHandler(FrameHandler handler) { m_handler = std::move(handler); }
    void setPreparer(Preparer preparer) { m_preparer = std::move(preparer); }

    void start();
    // Ends the connection or the wait for the next attempt; the topics are kept.
    void stop();
    bool isRunning() const { return m_run != nullptr; }

    // Topics are sent as they change while a socket is open, and all of them on every connect.
    void subscribe(const QString& topic);
    void unsubscribe(const QString& topic);
    // Drops a topic without telling the server (it refused the topic).
    void forget(const QString& topic) { m_topics.remove(topic); }
    const QSet<QString>& topics() const { return m_topics; }

    bool connected() const { return m_connected; }

    // Sends one client frame (compact JSON text) on `socket`, never on another.
    static void send(const QByteArray& frame, live::LiveSocket* socket);

signals:
    void connectedChanged();
    // The server refused an upgrade for its token (401 or 403): the next attempt needs a new one.
    void upgradeRefused();

private:
    struct Run;
    struct Attempt;

    QCoro::Task<> run(std::shared_ptr<Run> run);
    // One connection, from the provider to the end of its socket; the error text when it
    // failed or ended, nothing when the run was cancelled before a socket was made.
    QCoro::Task<std::optional<QString>> connect(std::shared_ptr<Run> run,
                                                std::chrono::seconds& delay);
    QCoro::Task<> refreshToken(std::shared_ptr<Run> run, std::shared_ptr<Attempt> attempt,
                               QDateTime expiry);
    std::shared_ptr<Attempt> open(const std::shared_ptr<Run>& run, const Connection& connection);
    void endAttempt(Attempt& attempt);
    // The socket of the latest attempt if it is open.
    live::LiveSocket* openSocket() const;
    void sendTopicFrame(const QByteArray& frame);
    void setConnected(bool connected);

    // Where the sockets receive; started with the first attempt.
    QThread m_network;
    ConnectionProvider m_connection;
    std::shared_ptr<LiveClock> m_clock;
    FrameHandler m_handler;
    Preparer m_preparer;
    std::shared_ptr<Run> m_run;
    std::shared_ptr<Attempt> m_task;
    QSet<QString> m_topics{live::Topic::presence(), live::Topic::myCalls()};
    bool m_connected = false;
};

} // namespace kq
