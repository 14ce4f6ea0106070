#include "RawFeedServer.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace kq::test {

RawFeedServer::RawFeedServer()
{
    // Port 0 lets the system choose a free port; url() reads it back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("RawFeedServer: cannot listen on loopback");
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            m_peers.append(socket);
            const qsizetype index = m_peers.size() - 1;
            // Each socket gets its own request buffer, shared by that socket's lambda across
            // readyRead calls.
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, index] {
                if (request->endsWith("\r\n\r\n")) {
                    socket->readAll(); // the client's frames: not looked at
                    return;
                }
                // Reading one byte at a time stops exactly at the blank line, so any client frames
                // sent right behind the request stay in the socket and are discarded on a later
                // readyRead.
                while (socket->bytesAvailable() && !request->endsWith("\r\n\r\n"))
                    request->append(socket->read(1));
                if (!request->endsWith("\r\n\r\n"))
                    return;
                QByteArray key;
                for (const QByteArray& line : request->split('\n')) {
                    if (line.toLower().startsWith("sec-websocket-key:"))
                        key = line.mid(line.indexOf(':') + 1).trimmed();
                }
                // The accept value is the base64 SHA-1 of the client's key followed by the fixed
                // websocket GUID, as RFC 6455 requires.
                const QByteArray accept =
                    QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                             QCryptographicHash::Sha1)
                        .toBase64();
                socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                              accept + "\r\n\r\n");
                // index is the socket's position in m_peers, which write() takes.
                if (onUpgrade)
                    onUpgrade(index);
            });
        }
    });
}

QUrl RawFeedServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(m_server.serverPort()));
}

void RawFeedServer::write(qsizetype i, const QByteArray& bytes)
{
    // The QPointer is null once the socket is destroyed, so writing to a peer that has gone does
    // nothing.
    if (QTcpSocket* socket = m_peers.at(i))
        socket->write(bytes);
}

QByteArray RawFeedServer::frame(quint8 opcode, const QByteArray& payload, bool fin,
                                std::optional<quint64> declared)
{
    // declared lets the header claim a length the payload does not have.
    const quint64 length = declared.value_or(quint64(payload.size()));
    QByteArray out;
    out.append(char((fin ? 0x80 : 0) | (opcode & 0x0f)));
    // A length up to 125 fits in the second byte; 126 announces a 16-bit length and 127 a 64-bit
    // one, both big-endian. A length of 300 gives 0x7E, 0x01, 0x2C.
    if (length < 126) {
        out.append(char(length));
    } else if (length < 65536) {
        out.append(char(126));
        char size[2];
        qToBigEndian(quint16(length), size);
        out.append(size, 2);
    } else {
        out.append(char(127));
        char size[8];
        qToBigEndian(length, size);
        out.append(size, 8);
    }
    return out + payload;
}

QByteArray RawFeedServer::close(quint16 code, const QByteArray& reason)
{
    char bytes[2];
    qToBigEndian(code, bytes);
    // Opcode 8 is close; its payload begins with the 2-byte code.
    return frame(0x8, QByteArray(bytes, 2) + reason);
}

} // namespace kq::test
