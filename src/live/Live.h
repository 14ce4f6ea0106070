#pragma once

#include "live/Call.h"
#include "live/Conference.h"
#include "live/DecodedFrame.h"
#include "live/GroupRinging.h"
#include "live/Leg.h"
#include "live/LiveClock.h"
#include "live/LiveConnection.h"
#include "live/Presence.h"
#include "live/PresenceModel.h"
#include "live/QueueBoard.h"
#include "live/QueueBoardModel.h"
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

namespace kq {

// The dashboard server's live event feed as the app sees it: what the frames that arrive on its
// connection say, published as state, and which call (and conference) it follows. Main thread
// only.
class Live : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString lastDecodeError READ lastDecodeErrorText NOTIFY lastDecodeErrorChanged)
    Q_PROPERTY(bool hasCurrentCall READ hasCurrentCall NOTIFY currentCallChanged)
    Q_PROPERTY(kq::live::Call currentCall READ currentCallOrDefault NOTIFY currentCallChanged)
    Q_PROPERTY(QList<kq::live::Leg> currentLegs READ currentLegs NOTIFY currentLegsChanged)
    Q_PROPERTY(bool hasConference READ hasConference NOTIFY conferenceChanged)
    Q_PROPERTY(kq::live::Conference conference READ conferenceOrDefault NOTIFY conferenceChanged)
    Q_PROPERTY(kq::live::PresenceModel* presence READ presenceModel CONSTANT)
    Q_PROPERTY(kq::live::QueueBoardModel* boards READ boardModel CONSTANT)
    Q_PROPERTY(QList<kq::live::GroupRinging> groupsRinging READ groupsRingingList NOTIFY
                   groupsRingingChanged)

public:
    using Connection = LiveConnection::Connection;
    using ConnectionProvider = LiveConnection::ConnectionProvider;

    explicit Live(ConnectionProvider connection,
                  std::shared_ptr<LiveClock> clock = LiveClock::system(),
                  QObject* parent = nullptr);
    ~Live() override;

    void start() { m_link->start(); }
    // Ends the connection; topics, the followed call and the published state are kept.
    void stop() { m_link->stop(); }
    bool isRunning() const { return m_link->isRunning(); }
    // Back to a fresh feed for another user: the followed call, the queues and every other
    // topic but presence and the user's calls are dropped (unsubscribed while connected), and
    // the published state is emptied. The connection keeps running.
    void reset();

    void subscribe(const QString& topic) { m_link->subscribe(topic); }
    void unsubscribe(const QString& topic) { m_link->unsubscribe(topic); }
    void watchQueues(const QStringList& queueIds);
    const QSet<QString>& topics() const { return m_link->topics(); }

    // Follows the entry of myCalls whose own legs carry this SIP call id (none: no call).
    void follow(const std::optional<QString>& sipCallId);
    // Re-picks the followed entry after myCalls changed.
    void refreshFollow();
    const std::optional<QString>& followedSipCallId() const { return m_followedSipCallId; }

    // Applies one server frame that arrived on `socket`. Throws when the frame is not a valid
    // envelope (JsonReader::Error) or a pong cannot be sent (SendError): the connection ends.
    void handle(const QByteArray& frame, live::LiveSocket* socket);
    // The same for a frame decoded (and perhaps prepared) beforehand: the connection decodes off
    // the main thread. Large parts of the frame may be taken from it.
    void handle(live::DecodedFrame& frame, live::LiveSocket* socket);
    // Sends one client frame (compact JSON text) on `socket`, never on another.
    static void send(const QByteArray& frame, live::LiveSocket* socket)
    {
        LiveConnection::send(frame, socket);
    }

    bool connected() const { return m_link->connected(); }
    const std::optional<QString>& lastDecodeError() const { return m_lastDecodeError; }
    QString lastDecodeErrorText() const { return m_lastDecodeError.value_or(QString()); }

    // The published state.
    const QMap<QString, live::QueueBoard>& boards() const { return m_boardModel->boards(); }
    const live::PresenceTable& presence() const { return m_presenceModel->table(); }
    const QMap<QString, qint64>& groupsRinging() const { return m_groupsRinging; }
    const QList<live::Call>& myCalls() const { return m_myCalls; }
    const std::optional<live::Call>& currentCall() const { return m_currentCall; }
    const QList<live::Leg>& currentLegs() const { return m_currentLegs; }
    const std::optional<live::Conference>& conference() const { return m_conference; }

    // The same for views: optionals as a has-flag and the value (an empty record without one),
    // presence and the boards as list models, ringing counts in group id order.
    bool hasCurrentCall() const { return m_currentCall.has_value(); }
    live::Call currentCallOrDefault() const { return m_currentCall.value_or(live::Call{}); }
    bool hasConference() const { return m_conference.has_value(); }
    live::Conference conferenceOrDefault() const
    {
        return m_conference.value_or(live::Conference{});
    }
    live::PresenceModel* presenceModel() const { return m_presenceModel; }
    live::QueueBoardModel* boardModel() const { return m_boardModel; }
    QList<live::GroupRinging> groupsRingingList() const;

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
    // Tests put a followed call or conference in place without a feed.
    friend class LiveTestAccess;

    // Setters store an equal value silently and notify on a change.
    void setLastDecodeError(const std::optional<QString>& error);
    void setBoards(const QMap<QString, live::QueueBoard>& boards);
    void setBoard(const QString& queueId, const live::QueueBoard& board);
    void removeBoard(const QString& queueId);
    void setPresence(const live::PresenceTable& presence);
    void setGroupsRinging(const QMap<QString, qint64>& groupsRinging);
    void setMyCalls(const QList<live::Call>& calls);
    void setCurrentCall(const std::optional<live::Call>& call);
    void setCurrentLegs(const QList<live::Leg>& legs);
    void setConference(const std::optional<live::Conference>& conference);

    void reportDecodeFailure(const live::Envelope& envelope, const QString& error,
                             const QByteArray& bytes);
    void apply(live::PresenceUpdate& update);
    void apply(const live::PresenceDelta& delta);
    void apply(const live::MyCallsSnapshot& snapshot);
    void apply(const live::MyCallsDelta& delta);
    void apply(const live::CallSnapshot& snapshot, const live::Topic& topic);
    void apply(const live::CallDelta& delta, const live::Topic& topic);
    void apply(const live::QueueBoard& board, const live::Topic& topic);
    void apply(const live::QueueDelta& delta, const live::Topic& topic);
    void apply(const live::Conference& conference, const live::Topic& topic);
    // Never reports: a conference delta that does not fit is dropped silently.
    void applyConferenceDelta(const live::DecodedFrame& frame);
    // Whether a "call:" frame's topic names the followed call.
    bool isFollowed(const live::Topic& topic) const;

    LiveConnection* m_link;
    live::PresenceModel* m_presenceModel;
    live::QueueBoardModel* m_boardModel;
    std::optional<QString> m_followedSipCallId;

    std::optional<QString> m_lastDecodeError;
    QMap<QString, qint64> m_groupsRinging;
    QList<live::Call> m_myCalls;
    std::optional<live::Call> m_currentCall;
    QList<live::Leg> m_currentLegs;
    std::optional<live::Conference> m_conference;
};

} // namespace kq
