#pragma once

#include "devpbx/HttpReply.h"
#include "devpbx/HttpRequest.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace kq::devpbx {

class DevPbx;

// The dashboard's OAuth 2 server: the authorize page signs in the fixture's user at once, the
// token endpoint checks PKCE and rotates refresh tokens, and the revoke endpoint forgets them.
class OAuthServer {
public:
    explicit OAuthServer(DevPbx& pbx);

    QString clientId = QStringLiteral("kq-mobile");
    QString redirectUri = QStringLiteral("kqmobile://oauth/callback");
    std::chrono::seconds accessLifetime{3600};
    std::chrono::seconds refreshLifetime{30 * 24 * 3600};
    std::chrono::seconds codeLifetime{60};
    // When set, the authorize page refuses the sign-in with this OAuth error code.
    std::optional<QString> authorizeError;

    // A refresh token for the fixture's user, as if a sign-in had happened.
    QString grantRefreshToken();
    // An access token for the fixture's user.
    QString grantAccessToken();
    bool isRefreshTokenValid(const QString& token) const;
    bool isAccessTokenValid(const QString& token) const;
    // Whether the request carries "Authorization: Bearer" with a valid access token.
    bool acceptsBearer(const HttpRequest& request) const;
    // Makes every access token handed out so far stale, as a server restart would.
    void revokeAccessTokens() { m_accessTokens.clear(); }
    // The tokens handed out and their expiry, to keep a session across runs, and back.
    QJsonObject state() const;
    void restore(const QJsonObject& state);

private:
    struct Code {
        QString challenge;
        QString redirectUri;
        QDateTime expiry;
    };

    HttpReply authorize(const HttpRequest& request);
    HttpReply token(const HttpRequest& request);
    HttpReply revoke(const HttpRequest& request);
    HttpReply issueTokens();
    static QString randomToken(const QByteArray& prefix);

    DevPbx& m_pbx;
    QHash<QString, Code> m_codes;
    QHash<QString, QDateTime> m_refreshTokens;
    QHash<QString, QDateTime> m_accessTokens;
};

} // namespace kq::devpbx
