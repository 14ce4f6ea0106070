#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kq::devpbx {

// One request as the dashboard saw it: kept whole in the request log so tests can check exactly
// what a client sent.
struct HttpRequest {
    QByteArray method;
    // The path as sent, still percent-encoded ("/dash/api/users/a%2Fb").
    QByteArray rawPath;
    // The path as sent, percent-decoded ("/dash/api/users/a/b"; ambiguous for "%2F").
    QString path;
    // The path below the dashboard's base path, still percent-encoded ("api/users/a%2Fb").
    QByteArray route;
    // The query items, percent-decoded, in the order sent.
    QList<QPair<QString, QString>> query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The status it was answered with; 0 while unanswered or when the connection was dropped.
    int status = 0;
    // Tells requests apart in the log.
    quint64 serial = 0;
    // The route pattern's captures, each one path segment, percent-decoded.
    QStringList captures;

    // The first value of the header (case-insensitive name), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    std::optional<QString> queryValue(const QString& name) const;
    // The decoded fields of an application/x-www-form-urlencoded body.
    QList<QPair<QString, QString>> form() const;
    std::optional<QString> formValue(const QString& name) const;
    // The route, percent-decoded (for messages and logs; ambiguous for "%2F").
    QString decodedRoute() const;
};

} // namespace kq::devpbx
