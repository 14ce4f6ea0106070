/*
 * Builds the JSON frames the client sends, each an object with a type and at most one other
 * string, serialized without whitespace.
 */
#include "live/ClientFrame.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kq::live {

namespace {

QByteArray compact(const QJsonObject& frame)
{
    // Compact output has no spaces or line breaks, so pong() yields {"type":"pong"}.
    return QJsonDocument(frame).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray ClientFrame::sub(const QString& topic)
{
    // The topic is passed on as given, and nothing here checks its form.
    return compact(
        {{QStringLiteral("type"), QStringLiteral("sub")}, {QStringLiteral("topic"), topic}});
}

QByteArray ClientFrame::unsub(const QString& topic)
{
    return compact(
        {{QStringLiteral("type"), QStringLiteral("unsub")}, {QStringLiteral("topic"), topic}});
}

QByteArray ClientFrame::auth(const QString& token)
{
    return compact(
        {{QStringLiteral("type"), QStringLiteral("auth")}, {QStringLiteral("token"), token}});
}

QByteArray ClientFrame::pong()
{
    return compact({{QStringLiteral("type"), QStringLiteral("pong")}});
}

} // namespace kq::live
