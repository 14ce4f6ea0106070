/*
 * Builds the REST path pieces that need escaping. Ids become single path segments, history cursors
 * are encoded for the query string, and picture URLs from the server are made relative.
 */
#include "data/Endpoints.h"

#include <QUrl>

namespace kq {

QString Endpoints::segment(const QString& id)
{
    if (id == QLatin1String("."))
        return QStringLiteral("%2E");
    if (id == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    // Example: "a/b c" becomes "a%2Fb%20c"; "/" and the space are escaped, while "@" and ":" stay
    // as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(id, "!$&'()*+,;=:@"));
}

std::optional<QString> Endpoints::cursor(const QString& startAt)
{
    if (!startAt.isValidUtf16())
        return std::nullopt;
    // Only letters and digits stay: "-", ".", "_" and "~" are escaped as well.
    return QString::fromLatin1(QUrl::toPercentEncoding(startAt, {}, "-._~"));
}

std::optional<QString> Endpoints::calls(const std::optional<QString>& before)
{
    const QString newest = QStringLiteral("api/calls?mine=1&limit=50");
    if (!before)
        return newest;
    const std::optional<QString> encoded = cursor(*before);
    if (!encoded)
        return std::nullopt;
    return newest + QStringLiteral("&before=") + *encoded;
}

QString Endpoints::picture(const QString& url)
{
    // Only one slash is dropped: "//x" becomes "/x".
    return url.startsWith(u'/') ? url.mid(1) : url;
}

} // namespace kq
