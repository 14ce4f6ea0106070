#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class QAbstractHttpServer;
class QHttpServerRequest;
class QTcpSocket;
class QWebSocket;

namespace kq::devpbx {

// The dashboard's live event feed at "api/live": a websocket per client, opened with a bearer
// token, over which the client subscribes to topics and receives snapshots and deltas. The
// state it serves (presence, the user's calls with their legs, queue boards, conferences) is
// set by tests or by the rest of the dev PBX; every change goes out as a delta to subscribers.
// Tests can also push any frame, drop connections or close them with a chosen code.
class LiveFeed : public QObject {
    Q_OBJECT

public:
    using TokenCheck = std::function<bool(const QString& token)>;

    LiveFeed(QAbstractHttpServer& server, TokenCheck acceptsToken, QObject* parent = nullptr);
    ~LiveFeed() override;

    // For the upgrade request of "api/live": refuses a missing or bad bearer token with 401
    // before the upgrade (QtHttpServer 6.4 upgrades when the handler writes nothing).
    void handleUpgrade(const QHttpServerRequest& request, QTcpSocket* socket);

    // Keep-alive pings; zero switches them off.
    void setPingInterval(std::chrono::milliseconds interval);
    // Topics a "sub" is refused for with an "error" frame (exact names).
    QSet<QString> refusedTopics;

    // State. Each setter sends the matching delta to the subscribers of the topic.
    void setPresence(const QString& userId, const QString& state);
    void setGroupRinging(const QString& groupId, qint64 ringing);
    void upsertCall(const QJsonObject& call);
    void endCall(const QString& callId);
    void setLegs(const QString& callId, const QJsonArray& legs);
    void setLegQuality(const QString& callId, const QString& legId, const QJsonObject& quality);
    void setQueueBoard(const QString& queueId, const QJsonObject& board);
    void endQueue(const QString& queueId);
    void setConference(const QJsonObject& conference);
    // A conference delta ("join", "leave", "mute", ...) applied to the roster and sent.
    void conferenceDelta(const QString& conferenceId, const QJsonObject& data);

    // Users the presence topic reports beside the company's: a tenant far larger than the
    // directory the app is shown ("u-p-0", "u-p-1", ..., each in a state of its own). None by
    // default; set before the app subscribes, or followed by resendPresence().
    void setPresencePadding(int users);
    int presencePadding() const { return m_padding; }
    // Sends the presence topic's snapshot again to its subscribers, with every user's state
    // moved on by `shift` more places in the snapshots from now on (idle, busy, ringing, dnd,
    // offline, idle, ...), as if that many changes had come between; 0: the same snapshot.
    void resendPresence(int shift = 0);

    QJsonObject presence() const { return m_presence; }
    QJsonObject calls() const { return m_calls; }
    QJsonArray legs(const QString& callId) const { return m_legs.value(callId); }
    QJsonObject conferences() const { return m_conferences; }
    QJsonObject queueBoards() const { return m_queues; }

    // Scripting the wire.
    int connectionCount() const { return int(m_clients.size()); }
    void sendToAll(const QByteArray& frame, bool binary = false);
    void sendPing();
    void dropConnections();
    void closeConnections(int code, const QString& reason = {});
    // What clients sent, oldest first, as parsed objects (an unparsable frame as {"raw": text}).
    QList<QJsonObject> received() const { return m_received; }
    QSet<QString> topicsOfAll() const;

signals:
    void clientConnected();
    void clientDisconnected();
    void frameReceived(const QJsonObject& frame);

private:
    struct Client {
        std::unique_ptr<QWebSocket> socket;
        QSet<QString> topics;
    };

    void takeConnections();
    void onFrame(QWebSocket* socket, const QByteArray& bytes);
    void subscribe(Client& client, const QString& topic);
    std::optional<QJsonObject> snapshot(const QString& topic) const;
    // The presence snapshot with the padded users and the shift, as text: a QJsonObject of that
    // many keys takes minutes to build.
    QByteArray presenceFrameText() const;
    void publish(const QString& topic, const QString& type, const QJsonObject& data);
    static void send(QWebSocket* socket, const QJsonObject& frame);
    Client* client(QWebSocket* socket);
    static QString bearer(const QByteArray& authorization);

    QAbstractHttpServer& m_server;
    TokenCheck m_acceptsToken;
    QList<std::shared_ptr<Client>> m_clients;
    QTimer m_ping;
    QList<QJsonObject> m_received;

    QJsonObject m_presence; // user id -> {"state": ...}
    int m_padding = 0;
    int m_shift = 0;
    QJsonObject m_groups;              // group id -> {"ringing": n}
    QJsonObject m_calls;               // call id -> call
    QHash<QString, QJsonArray> m_legs; // call id -> legs
    QJsonObject m_queues;              // queue id -> board
    QJsonObject m_conferences;         // conference id -> conference
};

} // namespace kq::devpbx
