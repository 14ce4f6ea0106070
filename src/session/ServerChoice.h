#pragma once

#include <QString>
#include <QUrl>

#include <variant>

namespace kq {

// Which dashboard server the app talks to: the one named for this run, the one the user chose
// and the app keeps, or the default. Everything here is read and written through Settings.
class ServerChoice {
public:
    // The dashboard used when none is chosen, and the local development address that is never
    // taken as the server at start-up. Both are fixed when the app is built.
    static const QUrl defaultServer;
    static const QUrl localServer;
    static inline const QString serverKey = QStringLiteral("kq.server");
    // The environment variable that names the server for one run, ahead of the stored one.
    static constexpr const char* serverEnvironment = "PALVOX_KQ_SERVER";

    // The server at start-up: the one named in the environment when it is usable (never
    // stored), else the stored one unless it is the local development address, else the
    // default.
    static QUrl atStartUp();
    // The server when the user has chosen none: the one named in the environment when it is
    // usable, else the default.
    static QUrl standard();
    // An address the user typed: the server it names (no trailing slash), or the reason it is
    // refused when it is not an http or https address with a host.
    static std::variant<QUrl, QString> typed(const QString& text);
    // Kept for the next launches.
    static void store(const QUrl& server);
    // No choice kept: the next launches take the standard server.
    static void forget();
};

} // namespace kq
