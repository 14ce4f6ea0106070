#pragma once

// What the SIP peers that tests and benchmarks script themselves share: a socket on loopback
// and a header read from a message.

#include <QByteArray>
#include <QList>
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

} // namespace scriptedSip
