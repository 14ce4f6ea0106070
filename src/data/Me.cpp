/*
 * Reads the signed-in user from one JSON record and writes it back as one. `id` and `name` are
 * required; every other field is optional and is left out of the output when it holds no value, so
 * a record written by toJson reads back equal. The JSON key "extension" maps to the field
 * `extension_`.
 */
#include "data/Me.h"

#include "data/JsonReader.h"
#include "data/JsonWriter.h"

namespace kq {

// Keys missing for optional fields come back as empty optionals, not defaults; `dnd` stays unset
// rather than false.
Me Me::read(const JsonReader& r)
{
    return {
        .id = r.id(QStringLiteral("id")),
        .name = r.name(QStringLiteral("name")),
        .email = r.optionalText(QStringLiteral("email")),
        .extension_ = r.optionalText(QStringLiteral("extension")),
        .voicemailBoxId = r.optionalId(QStringLiteral("voicemailBoxId")),
        .avatar = r.optionalRecord<AvatarRef>(QStringLiteral("avatar")),
        .dnd = r.optionalBoolean(QStringLiteral("dnd")),
        .forwarding = r.optionalRecord<Forwarding>(QStringLiteral("forwarding")),
        .recording = r.optionalText(QStringLiteral("recording")),
    };
}

// The order of the calls does not decide the key order of the output, since QJsonObject keeps its
// keys sorted.
QJsonObject Me::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("name"), name)
        .putOptional(QStringLiteral("email"), email)
        .putOptional(QStringLiteral("voicemailBoxId"), voicemailBoxId)
        .putOptional(QStringLiteral("avatar"), avatar)
        .putOptional(QStringLiteral("dnd"), dnd)
        .putOptional(QStringLiteral("forwarding"), forwarding)
        .putOptional(QStringLiteral("recording"), recording)
        .putOptional(QStringLiteral("extension"), extension_)
        .object();
}

} // namespace kq
