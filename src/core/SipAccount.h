#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace kq::core {

// What the core registers with.
struct SipAccount {
    QString server; // "host:port"
    QString realm;  // empty: take the realm the server's challenge names
    QString username;
    QString password;
    bool tls = false; // false: TCP
    // TLS trust material: CA file and the expected server name. Absent: the system's trust store
    // and the host name of `server`.
    std::optional<std::pair<QString, QString>> tlsTrust;
    bool srtpRequired = false;

    bool operator==(const SipAccount&) const = default;
};

} // namespace kq::core
