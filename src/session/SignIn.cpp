#include "session/SignIn.h"

#include "data/Log.h"

#include <QDesktopServices>

namespace kq {

namespace {

// The value of the first query item with exactly this name; an item without "=" has none.
// Names and values are percent-decoded; "+" stays a plus, as in any URL.
std::optional<QString> queryValue(const QString& query, const QString& name)
{
    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        const QString itemName = equals < 0 ? item : item.left(equals);
        if (QUrl::fromPercentEncoding(itemName.toUtf8()) != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

} // namespace

SignIn::SignIn(UrlOpener openUrl) : m_openUrl(std::move(openUrl))
{
    if (!m_openUrl)
        m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void SignIn::begin(const QUrl& server)
{
    const API::Authorization authorization = API::authorize(server);
    m_pending = Pending{authorization, server};
    m_openUrl(authorization.url);
}

std::optional<SignIn::Grant> SignIn::take(const QString& url, const QUrl& server)
{
    // The scheme exactly as written: QUrl would lower its case first.
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0 || QStringView(url).left(colon) != redirectScheme)
        return std::nullopt;
    if (!m_pending) {
        log(QStringLiteral("session"), QStringLiteral("ignored a sign-in link: none is pending"));
        return std::nullopt;
    }
    // Any program or web page can hand the app a link: one that does not answer the pending
    // sign-in must not end it, or the browser's real redirect after it would find none. The
    // link's query (a code) is not logged.
    const QString query = QUrl(url).query(QUrl::FullyEncoded);
    const std::optional<QString> state = queryValue(query, QStringLiteral("state"));
    if (!state || *state != m_pending->authorization.state) {
        log(QStringLiteral("session"),
            QStringLiteral("ignored a sign-in link: it does not answer the pending sign-in"),
            LogLevel::Error);
        return std::nullopt;
    }
    // A redirect that fails below still uses up the sign-in it answered.
    const Pending pending = *std::exchange(m_pending, std::nullopt);

    if (pending.server != server)
        throw API::Failure::oauth(QStringLiteral("server changed"));
    if (const auto error = queryValue(query, QStringLiteral("error")))
        throw API::Failure::oauth(*error);
    const std::optional<QString> code = queryValue(query, QStringLiteral("code"));
    if (!code)
        throw API::Failure::oauth(QStringLiteral("no code"));
    return Grant{*code, pending.authorization.verifier};
}

} // namespace kq
