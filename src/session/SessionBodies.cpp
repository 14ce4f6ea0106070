#include "session/SessionBodies.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq::session {

QJsonObject Target::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("type"), type)
        .putOptional(QStringLiteral("id"), id)
        .putOptional(QStringLiteral("number"), number)
        .object();
}

QJsonObject TargetBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("target"), target).object();
}

QJsonObject WithBody::toJson() const
{
    return JsonWriter().put(QStringLiteral("with"), with).object();
}

QJsonObject MutedBody::toJson() const
{
    return JsonWriter::oneBoolean(QStringLiteral("muted"), muted);
}

QJsonObject LockedBody::toJson() const
{
    return JsonWriter::oneBoolean(QStringLiteral("locked"), locked);
}

QJsonObject RecordingBody::toJson() const
{
    return JsonWriter::oneBoolean(QStringLiteral("recording"), recording);
}

QJsonObject AgentBody::toJson() const
{
    return JsonWriter()
        .putOptional(QStringLiteral("loggedIn"), loggedIn)
        .putOptional(QStringLiteral("paused"), paused)
        .object();
}

Answer Answer::read(const JsonReader& r)
{
    return {r.string(QStringLiteral("conferenceId"))};
}

Message Message::read(const JsonReader& r)
{
    return {r.optionalString(QStringLiteral("message")),
            r.optionalString(QStringLiteral("statusMessage"))};
}

} // namespace kq::session
