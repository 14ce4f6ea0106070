#pragma once

#include "platform/Keychain.h"

#include <QString>

namespace kq {

// The SIP account Phone registers with. The plain fields live in Settings, the password in the
// Keychain (service "net.palvox.kq.sip", account = the user name).
struct Account {
    QString server;   // "host:port" of the SIP edge
    QString realm;    // authentication domain
    QString username; // also the Keychain account of the password
    QString password; // never written to Settings
    QString transport =
        QStringLiteral("tcp"); // "tcp" or "tls", as the server's device record names it
    bool srtp = false;         // the edge requires encrypted media

    // The built-in SIP edge, "host:5060", fixed when the app is built.
    static const QString defaultServer;
    static const QString keychainService;

    // Reads the stored account; anything missing takes its default.
    static Account load();
    // The same without the password, which asks the keyring over the session bus.
    static Account loadWithoutPassword();
    // Writes this account. When the user name changed, the previous user's password is removed.
    // The result says whether the password was stored (and the old one removed).
    KeychainStatus save() const;

    // server, username and password are all set; realm plays no part.
    bool isComplete() const;

    bool operator==(const Account&) const = default;
};

} // namespace kq
