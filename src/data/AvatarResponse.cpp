/*
 * The upload answer's avatar is optional: it is read with optionalRecord and written only through
 * putOptional.
 */
#include "data/AvatarResponse.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

AvatarResponse AvatarResponse::read(const JsonReader& r)
{
    return {r.optionalRecord<AvatarRef>(QStringLiteral("avatar"))};
}

QJsonObject AvatarResponse::toJson() const
{
    return JsonWriter().putOptional(QStringLiteral("avatar"), avatar).object();
}

} // namespace kq
