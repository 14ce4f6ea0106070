#pragma once

// What the SIP peers that tests and benchmarks script themselves share: a socket on loopback
// and a header read from a message.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace scriptedSip {

// A UDP socket bound to a free port on 127.0.0.1; `port` gets the port.
inline int udpSocket(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

// The value of the first header of that name in the message's head, or empty.
inline QByteArray header(const QByteArray& message, const QByteArray& name)
{
    for (const QByteArray& raw : message.left(message.indexOf("\r\n\r\n")).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// A registrar on UDP (loopback, or an address of the test's own network) that answers each
// REGISTER of a user with the next status of
// that user's script (the last one repeats; a status may carry header lines after it), and
// counts them.
class ScriptedRegistrar : public QUdpSocket {
public:
    explicit ScriptedRegistrar(const QHostAddress& address = QHostAddress::LocalHost)
    {
        m_clock.start();
        setProxy(QNetworkProxy::NoProxy);
        bind(address, 0);
        connect(this, &QUdpSocket::readyRead, this, [this] {
            while (hasPendingDatagrams())
                answer(receiveDatagram());
        });
    }
    QString server() const
    {
        return localAddress().toString() + ':' + QString::number(localPort()) + ";transport=udp";
    }

    QHash<QString, QStringList> scripts; // user -> "503 Service Unavailable", "200 OK"...
    QHash<QString, int> received;
    QHash<QString, QList<qint64>> receivedAt; // ms after the registrar opened
    int granted = 0;                          // seconds of a binding; 0: what the client asked for

private:
    void answer(const QNetworkDatagram& request)
    {
        const QList<QByteArray> lines = request.data().split('\n');
        if (lines.isEmpty() || !lines[0].startsWith("REGISTER "))
            return;
        QByteArray echoed;
        QString user;
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            for (const char* name : {"Via:", "From:", "To:", "Call-ID:", "CSeq:"}) {
                if (line.startsWith(name))
                    echoed += line + "\r\n";
            }
            if (line.startsWith("Contact:")) {
                QString contact = QString::fromUtf8(line);
                if (granted > 0)
                    contact.replace(QRegularExpression("expires=\\d+"),
                                    "expires=" + QString::number(granted));
                echoed += contact.toUtf8() + "\r\n";
            }
            if (line.startsWith("From:")) {
                const qsizetype at = line.indexOf('@');
                user = QString::fromUtf8(line.left(at).mid(line.indexOf("sip:") + 4));
            }
        }
        const int n = received[user]++;
        receivedAt[user] << m_clock.elapsed();
        const QStringList script = scripts.value(user, {"503 Service Unavailable"});
        const QString status = script.value(std::min<int>(n, int(script.size()) - 1));
        writeDatagram("SIP/2.0 " + status.toUtf8() + "\r\n" + echoed + "Content-Length: 0\r\n\r\n",
                      request.senderAddress(), quint16(request.senderPort()));
    }

    QElapsedTimer m_clock;
};

} // namespace scriptedSip
