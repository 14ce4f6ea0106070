/*
 * Turns an account's server setting into the host, port and transport the core connects with,
 * throwing invalidSettings for anything unusable. The account's TLS flag sets the transport first;
 * a trailing parameter may only switch a non-TLS account to UDP. transportParam and uriHost then
 * render the parsed result for SIP URIs.
 */
#include "core/SipServer.h"

#include "core/CoreError.h"

#include <QHostAddress>

namespace kq::core {

SipServer SipServer::parse(const SipAccount& account)
{
    QString text = account.server.trimmed();
    SipServer server;
    server.transport = account.tls ? Transport::Tls : Transport::Tcp;
    // ";transport=udp" after the port picks UDP; TLS is the account's flag.
    const qsizetype semi = text.indexOf(';');
    if (semi >= 0) {
        const QString param = text.mid(semi + 1).trimmed().toLower();
        text = text.left(semi);
        // "transport=tcp" and "transport=tls" are accepted but change nothing, so the flag still
        // decides; "transport=udp" on a TLS account keeps TLS.
        if (param == QLatin1String("transport=udp") && !account.tls)
            server.transport = Transport::Udp;
        else if (param != QLatin1String("transport=tcp") && param != QLatin1String("transport=tls"))
            throw CoreError::invalidSettings(
                QStringLiteral("Unknown server parameter \"%1\"").arg(param));
    }
    QString portText;
    // Bracketed IPv6 literal: "[::1]:5070" gives host "::1" and port text "5070"; anything after
    // "]" other than ":" is rejected.
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            throw CoreError::invalidSettings(QStringLiteral("The server address is not valid"));
        server.host = text.mid(1, close - 1);
        if (text.size() > close + 1) {
            if (text[close + 1] != ':')
                throw CoreError::invalidSettings(QStringLiteral("The server address is not valid"));
            portText = text.mid(close + 2);
        }
    } else {
        // Splits at the last colon: "pbx.local:5080" gives host "pbx.local" and port text "5080";
        // no colon leaves the port text empty.
        const qsizetype colon = text.lastIndexOf(':');
        server.host = colon < 0 ? text : text.left(colon);
        if (colon >= 0)
            portText = text.mid(colon + 1);
    }
    if (server.host.isEmpty())
        throw CoreError::invalidSettings(QStringLiteral("The server is missing"));
    for (QChar c : server.host) {
        // Colons are allowed for IPv6 hosts; the second test rejects letters and digits outside
        // ASCII, which isLetterOrNumber alone would pass.
        if (!(c.isLetterOrNumber() || c == '.' || c == '-' || c == ':') || c.unicode() > 0x7f)
            throw CoreError::invalidSettings(QStringLiteral("The server name is not valid"));
    }
    if (portText.isEmpty()) {
        // With no port given, TLS defaults to 5061 and UDP or TCP to 5060.
        server.port = server.transport == Transport::Tls ? 5061 : 5060;
    } else {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            throw CoreError::invalidSettings(QStringLiteral("The server port is not valid"));
        server.port = static_cast<quint16>(port);
    }
    return server;
}

const char* SipServer::transportParam() const
{
    switch (transport) {
    case Transport::Udp:
        return "udp";
    case Transport::Tcp:
        return "tcp";
    case Transport::Tls:
        return "tls";
    }
    return "tcp";
}

QString SipServer::uriHost() const
{
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return '[' + host + ']';
    return host;
}

} // namespace kq::core
