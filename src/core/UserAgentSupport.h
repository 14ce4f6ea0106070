#pragma once

// What the files of UserAgent share: only they include this.

#include "core/Libre.h"
#include "core/UserAgent.h"

#include <QString>

#include <sys/socket.h>
#include <unistd.h>

namespace kq::core::agent {

// Log words for the states the core reports, with the reason where there is one.
inline QString withReason(const char* word, const QString& reason)
{
    const QString text = QString::fromLatin1(word);
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

inline const char* transportParam(UserAgent::Transport t)
{
    switch (t) {
    case UserAgent::Transport::Udp:
        return "udp";
    case UserAgent::Transport::Tcp:
        return "tcp";
    case UserAgent::Transport::Tls:
        return "tls";
    }
    return "tcp";
}

inline QString errnoText(int err)
{
    char buf[128];
    return QString::fromUtf8(str_error(err, buf, sizeof buf));
}

// The local address the route to `server` leaves from (port 0); false without a route.
inline bool routeSource(const struct sa& server, struct sa* local)
{
    sa_init(local, sa_af(&server));
    const int fd = ::socket(sa_af(&server), SOCK_DGRAM, 0);
    socklen_t len = sizeof(local->u);
    const bool ok = fd >= 0 && ::connect(fd, &server.u.sa, server.len) == 0 &&
                    ::getsockname(fd, &local->u.sa, &len) == 0;
    if (fd >= 0)
        ::close(fd);
    local->len = len;
    sa_set_port(local, 0);
    return ok;
}

} // namespace kq::core::agent
