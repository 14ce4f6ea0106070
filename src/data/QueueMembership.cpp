/*
 * Reads one queue membership from JSON and writes it back. `loggedIn` and `paused` are required
 * booleans; `waiting` is an optional integer whose key is left out when unset, so a written record
 * reads back equal.
 */
#include "data/QueueMembership.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

QueueMembership QueueMembership::read(const JsonReader& r)
{
    return {
        .id = r.id(QStringLiteral("id")),
        .name = r.name(QStringLiteral("name")),
        .loggedIn = r.boolean(QStringLiteral("loggedIn")),
        .paused = r.boolean(QStringLiteral("paused")),
        .waiting = r.optionalInteger(QStringLiteral("waiting")),
    };
}

QJsonObject QueueMembership::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("loggedIn"), loggedIn)
        .put(QStringLiteral("paused"), paused)
        .putOptional(QStringLiteral("waiting"), waiting)
        .object();
}

} // namespace kq
