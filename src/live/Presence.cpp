#include "live/Presence.h"

#include "live/EnumText.h"

namespace kq::live {

namespace {
constexpr EnumText<Presence, 5> texts{{{{Presence::Idle, "idle"},
                                        {Presence::Ringing, "ringing"},
                                        {Presence::Busy, "busy"},
                                        {Presence::Dnd, "dnd"},
                                        {Presence::Offline, "offline"}}}};
} // namespace

std::optional<Presence> presenceFromText(const QString& text)
{
    return texts.fromText(text);
}

QString presenceText(Presence presence)
{
    return texts.text(presence);
}

Presence presenceFromJson(const QJsonValue& value, const QString& path)
{
    return texts.fromJson(value, path);
}

} // namespace kq::live
