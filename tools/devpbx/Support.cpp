/*
 * Helpers for the dev server's plain HTTP values. HttpRequest gets lookups over its headers, query
 * pairs and urlencoded form body, and HttpReply gets factories that set a status, body and content
 * type. Fault is built either as a canned reply, a dropped connection or a delay, each paired with
 * how many times it applies. Header lookups ignore case and return the first match, while query
 * and form lookups compare names exactly.
 */
#include "devpbx/Fault.h"
#include "devpbx/HttpReply.h"
#include "devpbx/HttpRequest.h"

#include <QJsonDocument>
#include <QUrl>

namespace kq::devpbx {

// An absent header and a present but empty one both give an empty array; hasHeader is the way to
// tell them apart.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

std::optional<QString> HttpRequest::queryValue(const QString& name) const
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return std::nullopt;
}

// The body is parsed as application/x-www-form-urlencoded on every call, so "a=1&b" gives ("a",
// "1") and ("b", ""). A '+' becomes a space before percent-decoding, so an encoded "%2B" still
// comes out as '+'.
QList<QPair<QString, QString>> HttpRequest::form() const
{
    QList<QPair<QString, QString>> fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        auto decode = [](QByteArray part) {
            return QUrl::fromPercentEncoding(part.replace('+', ' '));
        };
        if (eq < 0)
            fields.append({decode(pair), QString()});
        else
            fields.append({decode(pair.left(eq)), decode(pair.mid(eq + 1))});
    }
    return fields;
}

// The body is reparsed for each lookup, and the first field with that name wins.
std::optional<QString> HttpRequest::formValue(const QString& name) const
{
    for (const auto& [key, value] : form())
        if (key == name)
            return value;
    return std::nullopt;
}

QString HttpRequest::decodedRoute() const
{
    return QUrl::fromPercentEncoding(route);
}

HttpReply HttpReply::json(const QJsonObject& object, int status)
{
    return bytes(QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", status);
}

HttpReply HttpReply::json(const QJsonArray& array, int status)
{
    return bytes(QJsonDocument(array).toJson(QJsonDocument::Compact), "application/json", status);
}

// Exactly one Content-Type header is set here; withHeader appends any others.
HttpReply HttpReply::bytes(const QByteArray& body, const QByteArray& contentType, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

HttpReply HttpReply::empty(int status)
{
    HttpReply reply;
    reply.status = status;
    return reply;
}

HttpReply HttpReply::error(int status, const QString& code)
{
    return json(QJsonObject{{QStringLiteral("error"), code}}, status);
}

// A redirect has no body and no Content-Type, only the Location header.
HttpReply HttpReply::redirect(const QByteArray& location, int status)
{
    return empty(status).withHeader("Location", location);
}

HttpReply& HttpReply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

QByteArray HttpReply::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

Fault Fault::answer(HttpReply reply, int times)
{
    Fault fault;
    fault.reply = std::move(reply);
    fault.times = times;
    return fault;
}

// An empty body gives a reply with no Content-Type at all; any other body is sent as UTF-8 plain
// text.
Fault Fault::status(int status, const QByteArray& body, int times)
{
    HttpReply reply = body.isEmpty() ? HttpReply::empty(status)
                                     : HttpReply::bytes(body, "text/plain; charset=utf-8", status);
    return answer(std::move(reply), times);
}

// Only drop and times are set, so the reply stays default-constructed.
Fault Fault::dropConnection(int times)
{
    Fault fault;
    fault.drop = true;
    fault.times = times;
    return fault;
}

Fault Fault::delayed(std::chrono::milliseconds delay, int times)
{
    Fault fault;
    fault.delay = delay;
    fault.times = times;
    return fault;
}

} // namespace kq::devpbx
