/*
 * Runs the dashboard's OAuth 2 endpoints over the routes of a DevPbx: the authorize page hands out
 * a one-time code tied to a PKCE challenge, the token endpoint swaps that code or a refresh token
 * for a fresh token pair, and revoke drops refresh tokens. Codes, refresh tokens and access tokens
 * live in three hash tables keyed by the token text, each holding an expiry taken from the PBX
 * clock, so validity is always judged against m_pbx.now(). The two token tables can be dumped to
 * JSON and read back, so a session survives a restart, while pending codes are never kept.
 */
#include "devpbx/OAuthServer.h"

#include "devpbx/DevPbx.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace kq::devpbx {

OAuthServer::OAuthServer(DevPbx& pbx) : m_pbx(pbx)
{
    // The routes call back into this object, so it must outlive the DevPbx routing table or be
    // dropped together with it.
    pbx.route("GET", QStringLiteral("oauth/authorize"),
              [this](const auto& r) { return authorize(r); });
    pbx.route("POST", QStringLiteral("oauth/token"), [this](const auto& r) { return token(r); });
    pbx.route("POST", QStringLiteral("oauth/revoke"), [this](const auto& r) { return revoke(r); });
}

QString OAuthServer::randomToken(const QByteArray& prefix)
{
    // 24 random bytes give 32 base64 characters after the prefix, for example "at." followed by 32
    // characters.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    // Standard base64 on purpose: "+", "/" and "=" in tokens keep clients' form encoding honest.
    return QString::fromLatin1(prefix + bytes.toBase64());
}

QString OAuthServer::grantRefreshToken()
{
    const QString token = randomToken("rt+");
    // The expiry is fixed when the token is made; later changes to refreshLifetime do not touch
    // tokens already handed out.
    m_refreshTokens.insert(token, m_pbx.now().addSecs(refreshLifetime.count()));
    return token;
}

QString OAuthServer::grantAccessToken()
{
    const QString token = randomToken("at.");
    m_accessTokens.insert(token, m_pbx.now().addSecs(accessLifetime.count()));
    return token;
}

bool OAuthServer::isRefreshTokenValid(const QString& token) const
{
    const auto it = m_refreshTokens.constFind(token);
    // A token is valid only while its expiry lies strictly after now, so at the exact expiry
    // second it is already refused.
    return it != m_refreshTokens.cend() && *it > m_pbx.now();
}

bool OAuthServer::isAccessTokenValid(const QString& token) const
{
    const auto it = m_accessTokens.constFind(token);
    return it != m_accessTokens.cend() && *it > m_pbx.now();
}

bool OAuthServer::acceptsBearer(const HttpRequest& request) const
{
    const QByteArray authorization = request.header("Authorization");
    if (!authorization.startsWith("Bearer "))
        return false;
    // mid(7) skips the seven characters of "Bearer " and checks the rest as an access token; the
    // scheme match is case-sensitive.
    return isAccessTokenValid(QString::fromLatin1(authorization.mid(7)));
}

HttpReply OAuthServer::authorize(const HttpRequest& request)
{
    // A missing redirect_uri reads as an empty string, which never matches the registered address.
    const QString redirect = request.queryValue(QStringLiteral("redirect_uri")).value_or(QString());
    // Never redirect to an address the client did not register.
    if (redirect != redirectUri)
        return HttpReply::bytes("Unknown redirect URI", "text/plain; charset=utf-8", 400);

    QUrl target(redirectUri);
    QUrlQuery answer;
    const std::optional<QString> state = request.queryValue(QStringLiteral("state"));
    // Every later refusal goes back to the registered redirect URI as an "error" query item,
    // echoing "state" when the client sent one, instead of an error page.
    auto fail = [&](const QString& code) {
        answer.addQueryItem(QStringLiteral("error"), code);
        if (state)
            answer.addQueryItem(QStringLiteral("state"), *state);
        target.setQuery(answer);
        return HttpReply::redirect(target.toEncoded());
    };
    const QString challenge =
        request.queryValue(QStringLiteral("code_challenge")).value_or(QString());
    if (request.queryValue(QStringLiteral("response_type")) != QStringLiteral("code"))
        return fail(QStringLiteral("unsupported_response_type"));
    if (request.queryValue(QStringLiteral("client_id")) != clientId)
        return fail(QStringLiteral("unauthorized_client"));
    // 43 characters is the length of a SHA-256 digest in unpadded base64url, the only challenge
    // form the token endpoint can match.
    if (request.queryValue(QStringLiteral("code_challenge_method")) != QStringLiteral("S256") ||
        challenge.size() != 43)
        return fail(QStringLiteral("invalid_request"));
    // Checked last, so a configured error only shows for an otherwise well-formed request.
    if (authorizeError)
        return fail(*authorizeError);

    const QString code = randomToken("code.");
    m_codes.insert(code, {challenge, redirect, m_pbx.now().addSecs(codeLifetime.count())});
    // The code is percent-encoded before it goes into the query, so the "+", "/" and "=" of its
    // standard base64 reach the client encoded.
    answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    if (state)
        answer.addQueryItem(QStringLiteral("state"), *state);
    target.setQuery(answer);
    HttpReply reply = HttpReply::redirect(target.toEncoded());
    // The redirect reply also carries a plain-text body naming the fixture's user, for anyone who
    // opens the authorize page by hand.
    reply.body = "Signed in as " +
                 m_pbx.company().me().value(QStringLiteral("name")).toString().toUtf8() +
                 ". Returning to palvox KQ.";
    reply.withHeader("Content-Type", "text/plain; charset=utf-8");
    return reply;
}

HttpReply OAuthServer::token(const HttpRequest& request)
{
    // A form body with parameters, such as "application/x-www-form-urlencoded; charset=utf-8",
    // passes because only the prefix is compared.
    if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return HttpReply::error(400, QStringLiteral("invalid_request"));
    if (request.formValue(QStringLiteral("client_id")) != clientId)
        return HttpReply::error(401, QStringLiteral("invalid_client"));
    const QString grant = request.formValue(QStringLiteral("grant_type")).value_or(QString());

    if (grant == QStringLiteral("authorization_code")) {
        const QString code = request.formValue(QStringLiteral("code")).value_or(QString());
        // A code works once, whatever the outcome.
        const std::optional<Code> issued =
            m_codes.contains(code) ? std::optional(m_codes.take(code)) : std::nullopt;
        // A code at its exact expiry time is already refused, as with the tokens.
        if (!issued || issued->expiry <= m_pbx.now())
            return HttpReply::error(400, QStringLiteral("invalid_grant"));
        if (request.formValue(QStringLiteral("redirect_uri")) != issued->redirectUri)
            return HttpReply::error(400, QStringLiteral("invalid_grant"));
        const QByteArray verifier =
            request.formValue(QStringLiteral("code_verifier")).value_or(QString()).toUtf8();
        // The verifier is hashed with SHA-256 and encoded as unpadded base64url, so it can be
        // compared directly with the challenge stored at authorize time.
        const QByteArray challenge =
            QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // The verifier must be 43 to 128 bytes long; a matching hash alone is not enough.
        if (verifier.size() < 43 || verifier.size() > 128 ||
            challenge != issued->challenge.toLatin1())
            return HttpReply::error(400, QStringLiteral("invalid_grant"));
        return issueTokens();
    }
    if (grant == QStringLiteral("refresh_token")) {
        const QString refresh =
            request.formValue(QStringLiteral("refresh_token")).value_or(QString());
        if (!isRefreshTokenValid(refresh))
            return HttpReply::error(400, QStringLiteral("invalid_grant"));
        // Rotation: the used refresh token is gone once the new one is handed out.
        m_refreshTokens.remove(refresh);
        return issueTokens();
    }
    return HttpReply::error(400, QStringLiteral("unsupported_grant_type"));
}

HttpReply OAuthServer::issueTokens()
{
    // Both tokens are new on every call; expires_in is the access lifetime in seconds, 3600 by
    // default.
    return HttpReply::json(QJsonObject{
        {QStringLiteral("access_token"), grantAccessToken()},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")},
        {QStringLiteral("expires_in"), qint64(accessLifetime.count())},
        {QStringLiteral("refresh_token"), grantRefreshToken()},
    });
}

HttpReply OAuthServer::revoke(const HttpRequest& request)
{
    // RFC 7009: an unknown token is not an error.
    m_refreshTokens.remove(request.formValue(QStringLiteral("token")).value_or(QString()));
    return HttpReply::empty(200);
}

namespace {

QJsonObject tokensToJson(const QHash<QString, QDateTime>& tokens)
{
    QJsonObject json;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
        json.insert(it.key(), it->toUTC().toString(Qt::ISODate));
    return json;
}

QHash<QString, QDateTime> tokensFromJson(const QJsonObject& json)
{
    QHash<QString, QDateTime> tokens;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QDateTime expiry = QDateTime::fromString(it->toString(), Qt::ISODate);
        // Entries whose time does not parse are skipped without an error.
        if (expiry.isValid())
            tokens.insert(it.key(), expiry);
    }
    return tokens;
}

} // namespace

QJsonObject OAuthServer::state() const
{
    return {{QStringLiteral("refresh"), tokensToJson(m_refreshTokens)},
            {QStringLiteral("access"), tokensToJson(m_accessTokens)}};
}

// Both tables are replaced whole, so tokens granted before the restore are lost; pending
// authorization codes are left as they are.
void OAuthServer::restore(const QJsonObject& state)
{
    m_refreshTokens = tokensFromJson(state.value(QStringLiteral("refresh")).toObject());
    m_accessTokens = tokensFromJson(state.value(QStringLiteral("access")).toObject());
}

} // namespace kq::devpbx
