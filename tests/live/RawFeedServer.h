#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <optional>

namespace kq::test {

// A websocket server on loopback that answers the upgrade and then writes whatever bytes the
// test gives it, so a test can send frames no well-behaved websocket library would: invalid
// UTF-8, invalid close codes, lengths past any limit.
class RawFeedServer : public QObject {
    Q_OBJECT
public:
    RawFeedServer();

    QUrl url() const;
    qsizetype count() const { return m_peers.size(); }
    void write(qsizetype i, const QByteArray& bytes);

    // One unmasked server frame. `declared` overrides the length written in the header.
    static QByteArray frame(quint8 opcode, const QByteArray& payload, bool fin = true,
                            std::optional<quint64> declared = std::nullopt);
    static QByteArray close(quint16 code, const QByteArray& reason);

    // Run for each connection once its upgrade is answered.
    std::function<void(qsizetype)> onUpgrade;

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_peers;
};

} // namespace kq::test
