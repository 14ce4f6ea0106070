/*
 * Serves a websocket event feed in which each accepted socket becomes a Client that holds the
 * topics it subscribed to. A bearer token is checked twice: handleUpgrade checks it before the
 * server upgrades, and takeConnections checks it again when the server hands the socket over.
 * Incoming frames go through onFrame, which subscribes, unsubscribes, re-checks a token or answers
 * with an error frame. The state setters store JSON in member maps and publish deltas only to
 * clients subscribed to that exact topic, while snapshot builds a new subscriber's first frame
 * from the same maps.
 */
#include "devpbx/LiveFeed.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace kq::devpbx {

namespace {

// Topic prefixes that are followed by an id: snapshot strips them and the publishers prepend them,
// so "call:c1" addresses call "c1".
const QString callPrefix = QStringLiteral("call:");
const QString queuePrefix = QStringLiteral("queue:");
const QString conferencePrefix = QStringLiteral("conference:");

// The envelope shared by every outgoing frame; an empty topic is left out, so a ping is just
// {"type":"ping"}.
QJsonObject frame(const QString& type, const QString& topic = {})
{
    QJsonObject f{{QStringLiteral("type"), type}};
    if (!topic.isEmpty())
        f.insert(QStringLiteral("topic"), topic);
    return f;
}

} // namespace

// The server is held by reference, and new websockets are taken as soon as it signals them; pings
// start every 25 s.
LiveFeed::LiveFeed(QAbstractHttpServer& server, TokenCheck acceptsToken, QObject* parent)
    : QObject(parent), m_server(server), m_acceptsToken(std::move(acceptsToken))
{
    connect(&m_server, &QAbstractHttpServer::newWebSocketConnection, this,
            &LiveFeed::takeConnections);
    connect(&m_ping, &QTimer::timeout, this, &LiveFeed::sendPing);
    setPingInterval(std::chrono::seconds(25));
}

// Cuts each socket's connections to the feed before m_clients destroys the sockets, so no socket
// signal can reach the lambdas or slots of a feed being torn down.
LiveFeed::~LiveFeed()
{
    for (const auto& c : m_clients)
        c->socket->disconnect(this);
}

// Only an exact, case-sensitive "Bearer " prefix counts; "bearer x" or a bare token yields an
// empty string, which every caller treats as refused.
QString LiveFeed::bearer(const QByteArray& authorization)
{
    static const QByteArray scheme = "Bearer ";
    if (!authorization.startsWith(scheme))
        return {};
    return QString::fromUtf8(authorization.mid(scheme.size()));
}

void LiveFeed::handleUpgrade(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString token = bearer(request.value("authorization"));
    if (!token.isEmpty() && m_acceptsToken(token))
        return; // writing nothing lets the upgrade go ahead
    // Otherwise answers 401 with an empty body and closes the socket, so the request never reaches
    // the upgrade.
    socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
}

void LiveFeed::setPingInterval(std::chrono::milliseconds interval)
{
    // Stopping first makes a new interval restart the timer; zero or a negative interval leaves
    // pings off.
    m_ping.stop();
    if (interval.count() > 0)
        m_ping.start(interval);
}

void LiveFeed::takeConnections()
{
    // Drains every pending connection in one call, since one signal may stand for several sockets.
    while (m_server.hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_server.nextPendingWebSocketConnection();
        if (!socket)
            continue;
        // The server hands over refused upgrades too; their socket already carries the 401
        // and is closing, so aborting it here would lose that answer.
        const QString token = bearer(socket->request().rawHeader("Authorization"));
        if (token.isEmpty() || !m_acceptsToken(token)) {
            socket.release()->deleteLater();
            continue;
        }
        // The Client is shared so that loops over a copy of m_clients keep it alive while a
        // handler removes it; the lambdas capture the raw socket pointer, not the Client.
        auto client = std::make_shared<Client>();
        client->socket = std::move(socket);
        QWebSocket* ws = client->socket.get();
        connect(ws, &QWebSocket::textMessageReceived, this,
                [this, ws](const QString& text) { onFrame(ws, text.toUtf8()); });
        connect(ws, &QWebSocket::binaryMessageReceived, this,
                [this, ws](const QByteArray& bytes) { onFrame(ws, bytes); });
        // The socket emitting this signal must not be destroyed inside its own handler, so it is
        // released from the Client and deleted later before the entry is removed.
        connect(ws, &QWebSocket::disconnected, this, [this, ws] {
            for (qsizetype i = 0; i < m_clients.size(); ++i) {
                if (m_clients[i]->socket.get() == ws) {
                    m_clients[i]->socket.release()->deleteLater();
                    m_clients.removeAt(i);
                    emit clientDisconnected();
                    return;
                }
            }
        });
        // Appended only after its signals are wired, so the first frame it sends already finds it
        // in m_clients.
        m_clients.append(client);
        emit clientConnected();
    }
}

// A linear search by pointer; it returns null once the disconnected handler has removed the
// socket.
LiveFeed::Client* LiveFeed::client(QWebSocket* socket)
{
    for (const auto& c : m_clients)
        if (c->socket.get() == socket)
            return c.get();
    return nullptr;
}

void LiveFeed::send(QWebSocket* socket, const QJsonObject& f)
{
    // Every frame the feed builds goes out as compact JSON in a text message.
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(f).toJson(QJsonDocument::Compact)));
}

void LiveFeed::onFrame(QWebSocket* socket, const QByteArray& bytes)
{
    // Each frame is logged and emitted before dispatch, even from a socket no longer in m_clients;
    // anything not a JSON object (an array, "hello") is kept as {"raw": text}.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject f =
        doc.isObject() ? doc.object() : QJsonObject{{"raw", QString::fromUtf8(bytes)}};
    m_received.append(f);
    emit frameReceived(f);
    Client* c = client(socket);
    if (!c)
        return;
    const QString type = f.value("type").toString();
    const QString topic = f.value("topic").toString();
    // A "sub" without a topic matches none of these branches and ends in the "bad_frame" branch
    // below.
    if (type == QLatin1String("sub") && !topic.isEmpty()) {
        subscribe(*c, topic);
    } else if (type == QLatin1String("unsub")) {
        // Removing a topic that was never subscribed is a silent no-op; "unsub" gets no reply
        // either way.
        c->topics.remove(topic);
    } else if (type == QLatin1String("auth")) {
        const QString token = f.value("token").toString();
        // A valid re-auth token gets no answer; an empty or refused one gets an "invalid_token"
        // error followed by a close with the policy-violation code.
        if (token.isEmpty() || !m_acceptsToken(token)) {
            QJsonObject error = frame("error");
            error.insert("code", "invalid_token");
            send(socket, error);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
        }
    } else if (type != QLatin1String("pong")) {
        QJsonObject error = frame("error", topic);
        error.insert("code", "bad_frame");
        send(socket, error);
    }
}

void LiveFeed::subscribe(Client& c, const QString& topic)
{
    // A refused topic never reaches snapshot, so it is refused even when its data exists; snapshot
    // itself refuses unknown topics and ids it does not hold.
    const std::optional<QJsonObject> data =
        refusedTopics.contains(topic) ? std::nullopt : snapshot(topic);
    if (!data) {
        QJsonObject error = frame("error", topic);
        error.insert("code", "forbidden");
        send(c.socket.get(), error);
        return;
    }
    // The topic is added only once a snapshot exists; subscribing again leaves the set unchanged
    // but sends the snapshot again.
    c.topics.insert(topic);
    // With padding or a shift the presence snapshot is built as text, because the padded users
    // make a QJsonObject too slow to build.
    if (topic == QLatin1String("presence") && (m_padding > 0 || m_shift > 0)) {
        c.socket->sendTextMessage(QString::fromUtf8(presenceFrameText()));
        return;
    }
    QJsonObject f = frame("snapshot", topic);
    f.insert("data", *data);
    send(c.socket.get(), f);
}

std::optional<QJsonObject> LiveFeed::snapshot(const QString& topic) const
{
    if (topic == QLatin1String("presence")) {
        // Groups appear only once setGroupRinging has been called, so a client must treat "groups"
        // as optional.
        QJsonObject data{{"users", m_presence}};
        if (!m_groups.isEmpty())
            data.insert("groups", m_groups);
        return data;
    }
    if (topic == QLatin1String("calls:mine")) {
        // The user's calls go out as an array in the key order of m_calls, not in the order they
        // were upserted.
        QJsonArray calls;
        for (const QJsonValue& call : m_calls)
            calls.append(call);
        return QJsonObject{{"calls", calls}};
    }
    if (topic.startsWith(callPrefix)) {
        const QString id = topic.mid(callPrefix.size());
        if (!m_calls.contains(id))
            return std::nullopt;
        // A known call whose legs were never set sends an empty "legs" array.
        return QJsonObject{{"call", m_calls.value(id)}, {"legs", m_legs.value(id)}};
    }
    if (topic.startsWith(queuePrefix)) {
        const QString id = topic.mid(queuePrefix.size());
        if (!m_queues.contains(id))
            return std::nullopt;
        return m_queues.value(id).toObject(); // the board itself
    }
    if (topic.startsWith(conferencePrefix)) {
        const QString id = topic.mid(conferencePrefix.size());
        if (!m_conferences.contains(id))
            return std::nullopt;
        return m_conferences.value(id).toObject();
    }
    return std::nullopt;
}

QByteArray LiveFeed::presenceFrameText() const
{
    // The order the shift moves states through; an index past the end of this list means a state
    // it does not know.
    static const char* const states[] = {"idle", "busy", "ringing", "dnd", "offline"};
    // For example, with a shift of 2, "busy" (1) becomes states[3], "dnd", and "offline" (4) wraps
    // to states[1], "busy".
    const auto movedOn = [](int state, int shift) { return states[(state + shift) % 5]; };
    QByteArray users = "{";
    // Reserves roughly 40 bytes per real user and 34 per padded user, so appending rarely
    // reallocates for large paddings.
    users.reserve(m_presence.size() * 40 + qsizetype(m_padding) * 34);
    for (auto it = m_presence.begin(); it != m_presence.end(); ++it) {
        const QString state = it.value().toObject().value("state").toString();
        // A state missing from the list gives index 5 and is written unchanged, whatever the
        // shift.
        const int index = int(std::find(std::begin(states), std::end(states), state.toLatin1()) -
                              std::begin(states));
        if (users.size() > 1)
            users += ',';
        // Serialising the key as a one-element array and stripping the brackets leaves it quoted
        // and escaped by QJsonDocument.
        users +=
            QJsonDocument(QJsonArray{it.key()}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
            ":{\"state\":\"" + (index < 5 ? movedOn(index, m_shift) : state.toUtf8().constData()) +
            "\"}";
    }
    // Padded users start at state i % 5 before the shift; with no shift, "u-p-7" is states[2],
    // "ringing".
    for (int i = 0; i < m_padding; ++i) {
        if (users.size() > 1)
            users += ',';
        users +=
            "\"u-p-" + QByteArray::number(i) + "\":{\"state\":\"" + movedOn(i % 5, m_shift) + "\"}";
    }
    users += '}';
    // Produces the same shape as the object-built snapshot; the final "}}" closes "data" and the
    // frame.
    QByteArray text = R"({"type":"snapshot","topic":"presence","data":{"users":)" + users;
    if (!m_groups.isEmpty())
        text += ",\"groups\":" + QJsonDocument(m_groups).toJson(QJsonDocument::Compact);
    return text + "}}";
}

void LiveFeed::setPresencePadding(int users)
{
    // Negative counts clamp to zero; subscribers see the change only on their next subscribe or
    // after resendPresence.
    m_padding = std::max(0, users);
}

void LiveFeed::resendPresence(int shift)
{
    // Keeps m_shift within 0..4 even for negative shifts: with m_shift 1 and shift -3, (-2 % 5 +
    // 5) % 5 gives 3.
    m_shift = ((m_shift + shift) % 5 + 5) % 5;
    const QByteArray text = presenceFrameText();
    // The text is built once and sent to each presence subscriber, even when padding and shift are
    // both zero.
    for (const auto& c : m_clients)
        if (c->topics.contains(QStringLiteral("presence")))
            c->socket->sendTextMessage(QString::fromUtf8(text));
}

void LiveFeed::publish(const QString& topic, const QString& type, const QJsonObject& data)
{
    // One frame is built for all; with no subscriber to this exact topic nothing is sent, but the
    // caller has already stored the change.
    QJsonObject f = frame(type, topic);
    f.insert("data", data);
    for (const auto& c : m_clients)
        if (c->topics.contains(topic))
            send(c->socket.get(), f);
}

void LiveFeed::setPresence(const QString& userId, const QString& state)
{
    // Replaces the user's whole entry; the delta carries the state as given, never moved on by
    // m_shift.
    m_presence.insert(userId, QJsonObject{{"state", state}});
    publish("presence", "delta", {{"userId", userId}, {"state", state}});
}

void LiveFeed::setGroupRinging(const QString& groupId, qint64 ringing)
{
    m_groups.insert(groupId, QJsonObject{{"ringing", ringing}});
    publish("presence", "delta", {{"groupId", groupId}, {"ringing", ringing}});
}

void LiveFeed::upsertCall(const QJsonObject& call)
{
    const QString id = call.value("id").toString();
    // An upsert with an id already present replaces that call wholesale; subscribers get the full
    // call in the delta.
    m_calls.insert(id, call);
    publish("calls:mine", "delta", {{"op", "upsert"}, {"call", call}});
}

void LiveFeed::endCall(const QString& callId)
{
    // Drops the call and its legs so a later "sub" to its topic is refused, and tells both the
    // list topic and the call's own topic; existing subscriptions stay.
    m_calls.remove(callId);
    m_legs.remove(callId);
    publish("calls:mine", "delta", {{"op", "end"}, {"id", callId}});
    publish(callPrefix + callId, "delta", {{"op", "end"}});
}

void LiveFeed::setLegs(const QString& callId, const QJsonArray& legs)
{
    const QJsonArray old = m_legs.value(callId);
    m_legs.insert(callId, legs);
    // Legs are compared as whole JSON values, so a leg with any changed field is published again
    // as new, and a leg that was removed is not published at all.
    for (const QJsonValue& leg : legs)
        if (!old.contains(leg))
            publish(callPrefix + callId, "delta", {{"op", "leg"}, {"leg", leg}});
}

void LiveFeed::setLegQuality(const QString& callId, const QString& legId,
                             const QJsonObject& quality)
{
    QJsonArray legs = m_legs.value(callId);
    // Every leg carrying the id gets the quality; the delta goes out even if no leg matched, and
    // the call's leg list is stored even if it was empty.
    for (qsizetype i = 0; i < legs.size(); ++i) {
        QJsonObject leg = legs.at(i).toObject();
        if (leg.value("id").toString() != legId)
            continue;
        leg.insert("quality", quality);
        legs.replace(i, leg);
    }
    m_legs.insert(callId, legs);
    publish(callPrefix + callId, "delta", {{"legId", legId}, {"quality", quality}});
}

void LiveFeed::setQueueBoard(const QString& queueId, const QJsonObject& board)
{
    // A board replaces any earlier board for the queue, and subscribers get the full board in the
    // delta.
    m_queues.insert(queueId, board);
    publish(queuePrefix + queueId, "delta", {{"op", "board"}, {"board", board}});
}

void LiveFeed::endQueue(const QString& queueId)
{
    // After this a "sub" to the queue is refused as forbidden.
    m_queues.remove(queueId);
    publish(queuePrefix + queueId, "delta", {{"op", "end"}});
}

void LiveFeed::setConference(const QJsonObject& conference)
{
    // Stores the conference under its "id" without sending any delta; subscribers see it only in a
    // later snapshot.
    m_conferences.insert(conference.value("id").toString(), conference);
}

void LiveFeed::conferenceDelta(const QString& conferenceId, const QJsonObject& data)
{
    // An unknown conference id reads as an empty object, so any op but "end" creates an entry
    // holding only "participants".
    QJsonObject conf = m_conferences.value(conferenceId).toObject();
    QJsonArray roster = conf.value("participants").toArray();
    const QString op = data.value("op").toString();
    const QString id = data.value("id").toString();
    if (op == QLatin1String("join")) {
        roster.append(data.value("participant"));
    } else if (op == QLatin1String("lock")) {
        conf.insert("locked", data.value("locked"));
    } else if (op == QLatin1String("end")) {
        m_conferences.remove(conferenceId);
    } else {
        // Walks the roster backwards so removeAt keeps the indices still to visit valid; every
        // participant with the id is affected, and an unknown op changes nothing.
        for (qsizetype i = roster.size() - 1; i >= 0; --i) {
            QJsonObject p = roster.at(i).toObject();
            if (p.value("id").toString() != id)
                continue;
            if (op == QLatin1String("leave"))
                roster.removeAt(i);
            else if (op == QLatin1String("talking") || op == QLatin1String("mute")) {
                // The "mute" op reads and stores "muted" ({"op":"mute","id":"p1","muted":true}),
                // while "talking" uses its own name.
                const QString key = op == QLatin1String("mute") ? "muted" : "talking";
                p.insert(key, data.value(key));
                roster.replace(i, p);
            }
        }
    }
    if (op != QLatin1String("end")) {
        conf.insert("participants", roster);
        m_conferences.insert(conferenceId, conf);
    }
    // The data goes out unchanged whatever the op did to the roster, including ops it ignored.
    publish(conferencePrefix + conferenceId, "delta", data);
}

void LiveFeed::sendToAll(const QByteArray& bytes, bool binary)
{
    // Raw bytes go to every client, subscribed or not; text frames are decoded as UTF-8 first.
    for (const auto& c : m_clients) {
        if (binary)
            c->socket->sendBinaryMessage(bytes);
        else
            c->socket->sendTextMessage(QString::fromUtf8(bytes));
    }
}

void LiveFeed::sendPing()
{
    // Pings go to every client regardless of topics; their "pong" replies are accepted silently by
    // onFrame.
    for (const auto& c : m_clients)
        send(c->socket.get(), frame("ping"));
}

void LiveFeed::dropConnections()
{
    // Iterates a copy, because an abort can run the disconnected handler at once and remove the
    // client from m_clients mid-loop.
    const auto clients = m_clients;
    for (const auto& c : clients)
        c->socket->abort();
}

void LiveFeed::closeConnections(int code, const QString& reason)
{
    const auto clients = m_clients;
    // Any integer is cast to a close code, so tests can send codes the protocol does not define.
    for (const auto& c : clients)
        c->socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

QSet<QString> LiveFeed::topicsOfAll() const
{
    QSet<QString> all;
    // The union of every client's topics, each name once.
    for (const auto& c : m_clients)
        all.unite(c->topics);
    return all;
}

} // namespace kq::devpbx
