#pragma once

#include "core/SipAccount.h"

#include <QString>

namespace kq::core {

// The server of an account as the core reaches it: its host, port and transport, from the
// account's "host:port" (";transport=udp" after the port picks UDP; TLS is the account's flag).
struct SipServer {
    enum class Transport { Udp, Tcp, Tls };

    QString host;
    quint16 port = 0;
    Transport transport = Transport::Tcp;

    // Throws CoreError (invalidSettings) for a server setting that is not usable.
    static SipServer parse(const SipAccount& account);

    // "udp", "tcp" or "tls", as the transport parameter of a URI names it.
    const char* transportParam() const;
    // The host as a URI wants it: IPv6 addresses in brackets.
    QString uriHost() const;
};

} // namespace kq::core
