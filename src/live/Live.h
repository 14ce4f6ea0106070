#pragma once

#include "live/Call.h"
#include "live/Conference.h"
#include "live/Leg.h"
#include "live/LiveClock.h"
#include "live/Presence.h"
#include "live/QueueBoard.h"
#include "live/ServerFrame.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWebSocket;

namespace kq {

// The client of the dashboard server's live event feed: one websocket over which it subscribes
// to topics and receives snapshots and deltas, reconnecting with back-off and refreshing its
// token in band. Main thread only.
class Live : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString lastDecodeError READ lastDecodeErrorText NOTIFY lastDecodeErrorChanged)

public:
    using Presence = live::Presence;
    using Quality = live::Quality;
    using Call = live::Call;
    using Leg = live::Leg;
    using Participant = live::Participant;
    using Conference = live::Conference;
    using QueueBoard = live::QueueBoard;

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

    explicit Live(ConnectionProvider connection,
                  std::shared_ptr<LiveClock> clock = LiveClock::system(),
                  QObject* parent = nullptr);
    ~Live() override;

    void start();
    void stop();
    bool isRunning() const { return m_run != nullptr; }

    void subscribe(const QString& topic);
    void unsubscribe(const QString& topic);
    void watchQueues(const QStringList& queueIds);
    const QSet<QString>& topics() const { return m_topics; }

    // Follows the entry of myCalls whose own legs carry this SIP call id (none: no call).
    void follow(const std::optional<QString>& sipCallId);
    // Re-picks the followed entry after myCalls changed.
    void refreshFollow();
    const std::optional<QString>& followedSipCallId() const { return m_followedSipCallId; }

    // Applies one server frame that arrived on `socket`. Throws when the frame is not a valid
    // envelope (JsonReader::Error) or a pong cannot be sent (SendError): the connection ends.
    void handle(const QByteArray& frame, QWebSocket* socket);
    // Sends one client frame (compact JSON text) on `socket`, never on another.
    static void send(const QByteArray& frame, QWebSocket* socket);

    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    const std::optional<QString>& lastDecodeError() const { return m_lastDecodeError; }
    QString lastDecodeErrorText() const { return m_lastDecodeError.value_or(QString()); }
    void setLastDecodeError(const std::optional<QString>& error);

    // The published state. Setters store an equal value silently and notify on a change.
    const QMap<QString, QueueBoard>& boards() const { return m_boards; }
    void setBoards(const QMap<QString, QueueBoard>& boards);
    const QMap<QString, Presence>& presence() const { return m_presence; }
    void setPresence(const QMap<QString, Presence>& presence);
    const QMap<QString, qint64>& groupsRinging() const { return m_groupsRinging; }
    void setGroupsRinging(const QMap<QString, qint64>& groupsRinging);
    const QList<Call>& myCalls() const { return m_myCalls; }
    void setMyCalls(const QList<Call>& calls);
    const std::optional<Call>& currentCall() const { return m_currentCall; }
    void setCurrentCall(const std::optional<Call>& call);
    const QList<Leg>& currentLegs() const { return m_currentLegs; }
    void setCurrentLegs(const QList<Leg>& legs);
    const std::optional<Conference>& conference() const { return m_conference; }
    void setConference(const std::optional<Conference>& conference);

signals:
    void connectedChanged();
    void lastDecodeErrorChanged();
    void boardsChanged();
    void presenceChanged();
    void groupsRingingChanged();
    void myCallsChanged();
    void currentCallChanged();
    void currentLegsChanged();
    void conferenceChanged();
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
    QWebSocket* openSocket() const;
    void sendTopicFrame(const QByteArray& frame);
    void reportDecodeFailure(const live::Envelope& envelope, const QString& error,
                             const QByteArray& bytes);
    void apply(const live::PresenceSnapshot& snapshot);
    void apply(const live::PresenceDelta& delta);
    void apply(const live::MyCallsSnapshot& snapshot);
    void apply(const live::MyCallsDelta& delta);
    void apply(const live::CallSnapshot& snapshot, const live::Topic& topic);
    void apply(const live::CallDelta& delta, const live::Topic& topic);
    void apply(const live::QueueBoard& board, const live::Topic& topic);
    void apply(const live::QueueDelta& delta, const live::Topic& topic);
    void apply(const live::Conference& conference, const live::Topic& topic);
    // Never reports: a conference delta that does not fit is dropped silently.
    void applyConferenceDelta(const live::ServerFrame& frame);
    // Whether a "call:" frame's topic names the followed call.
    bool isFollowed(const live::Topic& topic) const;

    ConnectionProvider m_connection;
    std::shared_ptr<LiveClock> m_clock;
    std::shared_ptr<Run> m_run;
    std::shared_ptr<Attempt> m_task;
    QSet<QString> m_topics{live::Topic::presence(), live::Topic::myCalls()};
    std::optional<QString> m_followedSipCallId;

    QMap<QString, QueueBoard> m_boards;
    bool m_connected = false;
    std::optional<QString> m_lastDecodeError;
    QMap<QString, Presence> m_presence;
    QMap<QString, qint64> m_groupsRinging;
    QList<Call> m_myCalls;
    std::optional<Call> m_currentCall;
    QList<Leg> m_currentLegs;
    std::optional<Conference> m_conference;
};

} // namespace kq
