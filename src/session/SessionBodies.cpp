/*
 * Builds the JSON objects of the session's small request bodies with chained JsonWriter calls, and
 * reads the merge and refusal answers with JsonReader. Each body is a fresh object with no shared
 * state.
 */
#include "session/SessionBodies.h"

#include "data/JsonReader.h"

namespace kq {

QJsonObject SessionTarget::toJson() const
{
    // The type is always written, but id and number only when set; SessionTarget::user("u1") gives
    // {"type":"user","id":"u1"}.
    return JsonWriter()
        .put(QStringLiteral("type"), type)
        .putOptional(QStringLiteral("id"), id)
        .putOptional(QStringLiteral("number"), number)
        .object();
}

QJsonObject SessionTargetBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("target"), target).object();
}

QJsonObject SessionWithBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("with"), with).object();
}

QJsonObject SessionAgentBody::toJson() const
{
    return JsonWriter()
        .putOptional(QStringLiteral("loggedIn"), loggedIn)
        .putOptional(QStringLiteral("paused"), paused)
        .object();
}

SessionAnswer SessionAnswer::read(const JsonReader& r)
{
    return {r.string(QStringLiteral("conferenceId"))};
}

SessionMessage SessionMessage::read(const JsonReader& r)
{
    return {r.optionalString(QStringLiteral("message")),
            r.optionalString(QStringLiteral("statusMessage"))};
}

} // namespace kq
