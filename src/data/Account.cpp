#include "data/Account.h"
#include "data/Settings.h"

namespace kq {

const QString Account::defaultServer = QStringLiteral(PALVOX_DEFAULT_SIP_SERVER);
const QString Account::keychainService = QStringLiteral("net.palvox.kq.sip");

namespace {

const QString serverKey = QStringLiteral("account.server");
const QString realmKey = QStringLiteral("account.realm");
const QString usernameKey = QStringLiteral("account.username");
const QString transportKey = QStringLiteral("account.transport");
const QString srtpKey = QStringLiteral("account.srtp");

// Only the two transports the core speaks; anything else stored is read as the default.
QString normalTransport(const QString& stored)
{
    const QString t = stored.trimmed().toLower();
    return t == QLatin1String("tls") ? t : QStringLiteral("tcp");
}

} // namespace

Account Account::load()
{
    Account a = loadWithoutPassword();
    // Looked up even for an empty user name: that is where an account without one saved it.
    a.password = Keychain::get(keychainService, a.username).value_or(QString());
    return a;
}

Account Account::loadWithoutPassword()
{
    const Settings settings;
    Account a;
    a.server = settings.string(serverKey, defaultServer);
    a.realm = settings.string(realmKey, QStringLiteral("kq.local"));
    a.username = settings.string(usernameKey);
    a.transport = normalTransport(settings.string(transportKey, QStringLiteral("tcp")));
    a.srtp = settings.boolean(srtpKey, false);
    return a;
}

KeychainStatus Account::save() const
{
    Settings settings;
    const bool hadUser = settings.contains(usernameKey);
    const QString previousUser = settings.string(usernameKey);
    settings.setValue(serverKey, server);
    settings.setValue(realmKey, realm);
    settings.setValue(usernameKey, username);
    settings.setValue(transportKey, normalTransport(transport));
    settings.setValue(srtpKey, srtp);

    // An empty password is stored as an empty value, not removed.
    KeychainStatus stored = Keychain::set(keychainService, username, password);
    if (!stored)
        return stored;
    // Only once the new password is safe: the old user's password would otherwise stay forever.
    if (hadUser && previousUser != username)
        return Keychain::remove(keychainService, previousUser);
    return stored;
}

bool Account::isComplete() const
{
    return !server.isEmpty() && !username.isEmpty() && !password.isEmpty();
}

} // namespace kq
