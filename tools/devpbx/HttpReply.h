#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace kq::devpbx {

// What a route answers; the dashboard writes it as one HTTP/1.1 response.
struct HttpReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpReply json(const QJsonObject& object, int status = 200);
    static HttpReply json(const QJsonArray& array, int status = 200);
    static HttpReply bytes(const QByteArray& body, const QByteArray& contentType, int status = 200);
    static HttpReply empty(int status);
    // {"error": code} with the given status, as the OAuth endpoints and the bearer check answer.
    static HttpReply error(int status, const QString& code);
    static HttpReply redirect(const QByteArray& location, int status = 302);

    HttpReply& withHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
};

} // namespace kq::devpbx
