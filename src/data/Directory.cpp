#include "data/Directory.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

Directory::Entry Directory::Entry::read(const JsonReader& r)
{
    return {
        .id = r.id(QStringLiteral("id")),
        .name = r.name(QStringLiteral("name")),
        .email = r.optionalString(QStringLiteral("email")),
        .extension_ = r.optionalString(QStringLiteral("extension")),
        .numbers = r.optionalStringList(QStringLiteral("numbers")),
        .avatar = r.optionalRecord<AvatarRef>(QStringLiteral("avatar")),
    };
}

QJsonObject Directory::Entry::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("name"), name)
        .putOptional(QStringLiteral("email"), email)
        .putOptional(QStringLiteral("numbers"), numbers)
        .putOptional(QStringLiteral("avatar"), avatar)
        .putOptional(QStringLiteral("extension"), extension_)
        .object();
}

Directory Directory::read(const JsonReader& r)
{
    return {r.recordList<Entry>(QStringLiteral("users")),
            r.recordList<Entry>(QStringLiteral("groups")),
            r.recordList<Entry>(QStringLiteral("flows"))};
}

QJsonObject Directory::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("users"), users)
        .put(QStringLiteral("groups"), groups)
        .put(QStringLiteral("flows"), flows)
        .object();
}

} // namespace kq
