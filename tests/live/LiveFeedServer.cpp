/*
 * Runs a websocket server on a free loopback port and keeps one Peer per accepted client, indexed
 * in connection order. Each Peer holds the socket, the Authorization request header, every text
 * message received and the close code. Tests read these by index, wait on received, and send
 * frames back through the same index. onConnection runs with the new index only after the Peer is
 * stored, so the callback can address it at once.
 */
#include "LiveFeedServer.h"

#include <QJsonDocument>
#include <QTest>

namespace kq::test {

LiveFeedServer::LiveFeedServer()
    : m_server(QStringLiteral("live-feed"), QWebSocketServer::NonSecureMode)
{
    // Port 0 lets the system pick a free port; url reads it back from serverPort.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("LiveFeedServer: cannot listen on loopback");
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_server.nextPendingConnection()) {
            // Parented to the server, so sockets are deleted with it, and the QPointer in Peer
            // becomes null when that happens.
            socket->setParent(this);
            auto peer = std::make_shared<Peer>();
            peer->socket = socket;
            peer->authorization = socket->request().rawHeader("Authorization");
            m_peers.append(peer);
            // The lambdas capture a raw Peer pointer; the shared_ptr held in m_peers keeps that
            // Peer alive as long as the server.
            Peer* p = peer.get();
            connect(socket, &QWebSocket::textMessageReceived, this, [this, p](const QString& t) {
                p->received.append(t.toUtf8());
                emit received();
            });
            connect(socket, &QWebSocket::disconnected, this, [p, socket] {
                p->closeCode = int(socket->closeCode());
                p->gone = true;
            });
            if (onConnection)
                onConnection(m_peers.size() - 1);
        }
    });
}

LiveFeedServer::~LiveFeedServer()
{
    // Sockets are children and are deleted only after this body runs, so their signals are
    // disconnected first to keep them from reaching lambdas that use this object.
    for (const auto& peer : m_peers) {
        if (peer->socket)
            QObject::disconnect(peer->socket, nullptr, this, nullptr);
    }
}

QUrl LiveFeedServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(m_server.serverPort()));
}

QList<QJsonObject> LiveFeedServer::frames(qsizetype i) const
{
    QList<QJsonObject> out;
    for (const QByteArray& frame : m_peers.at(i)->received)
        out.append(QJsonDocument::fromJson(frame).object());
    return out;
}

QStringList LiveFeedServer::topics(qsizetype i, const QString& type) const
{
    QStringList out;
    for (const QJsonObject& frame : frames(i)) {
        if (frame.value(QStringLiteral("type")).toString() == type)
            out.append(frame.value(QStringLiteral("topic")).toString());
    }
    return out;
}

void LiveFeedServer::sendText(qsizetype i, const QString& text)
{
    m_peers.at(i)->socket->sendTextMessage(text);
}

void LiveFeedServer::sendBinary(qsizetype i, const QByteArray& bytes)
{
    m_peers.at(i)->socket->sendBinaryMessage(bytes);
}

} // namespace kq::test
