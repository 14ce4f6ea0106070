#include "session/ServerChoice.h"

#include "data/Settings.h"

#include <QCoreApplication>

namespace kq {

const QUrl ServerChoice::defaultServer = QUrl(QStringLiteral(PALVOX_DEFAULT_DASHBOARD));
const QUrl ServerChoice::localServer = QUrl(QStringLiteral(PALVOX_LOCAL_DASHBOARD));

namespace {

bool usable(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// The server named in the environment for this run, when it is usable; empty otherwise.
QUrl namedForThisRun()
{
    const QUrl given(qEnvironmentVariable(ServerChoice::serverEnvironment), QUrl::StrictMode);
    return usable(given) ? given : QUrl();
}

} // namespace

QUrl ServerChoice::atStartUp()
{
    // Stored as text; the local development address never sticks across launches. A server
    // named in the environment (the run command's development PBX) holds for this process
    // only.
    if (const QUrl given = namedForThisRun(); !given.isEmpty())
        return given;
    const QUrl stored(Settings().string(serverKey), QUrl::StrictMode);
    return usable(stored) && stored != localServer ? stored : defaultServer;
}

QUrl ServerChoice::standard()
{
    const QUrl given = namedForThisRun();
    return given.isEmpty() ? defaultServer : given;
}

void ServerChoice::forget()
{
    Settings().remove(serverKey);
}

std::variant<QUrl, QString> ServerChoice::typed(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // "pbx.example.com:8443" parses with "pbx.example.com" as its scheme: only a real address
    // with a host is taken.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QCoreApplication::translate(
            "Session", "Enter an address that starts with https:// or http://.");
    if (url.host().isEmpty())
        return QCoreApplication::translate("Session", "The address has no server name.");
    return url.adjusted(QUrl::StripTrailingSlash);
}

void ServerChoice::store(const QUrl& server)
{
    Settings().setValue(serverKey, server.toString());
}

} // namespace kq
