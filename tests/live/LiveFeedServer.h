#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <optional>

namespace kq::test {

// A websocket server on loopback that stands in for the live feed: it records what each client
// connection sent and lets a test send frames, close with a code, or drop the connection.
class LiveFeedServer : public QObject {
    Q_OBJECT
public:
    struct Peer {
        QPointer<QWebSocket> socket;
        QByteArray authorization;
        QList<QByteArray> received;
        // The client's close frame code, once the client has gone.
        std::optional<int> closeCode;
        bool gone = false;
    };

    LiveFeedServer();
    ~LiveFeedServer() override;

    QUrl url() const;
    qsizetype count() const { return m_peers.size(); }
    Peer& peer(qsizetype i) { return *m_peers.at(i); }
    // What connection `i` received, as JSON objects (a frame that is not one is an empty object).
    QList<QJsonObject> frames(qsizetype i) const;
    // The "topic" of every frame of the given type connection `i` received.
    QStringList topics(qsizetype i, const QString& type) const;

    void sendText(qsizetype i, const QString& text);
    void sendBinary(qsizetype i, const QByteArray& bytes);

    // Run for each new connection as soon as it is accepted.
    std::function<void(qsizetype)> onConnection;

signals:
    void received();

private:
    QWebSocketServer m_server;
    QList<std::shared_ptr<Peer>> m_peers;
};

} // namespace kq::test
