/*
 * Reads and writes a picture reference as an object with url and version, using the same two keys
 * both ways.
 */
#include "data/AvatarRef.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

AvatarRef AvatarRef::read(const JsonReader& r)
{
    return {r.url(QStringLiteral("url")), r.id(QStringLiteral("version"))};
}

QJsonObject AvatarRef::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("url"), url)
        .put(QStringLiteral("version"), version)
        .object();
}

} // namespace kq
