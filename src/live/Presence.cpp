/*
 * Maps each Presence to its wire text and back through one shared table, so the text, parsing and
 * JSON conversions cannot disagree.
 */
#include "live/Presence.h"

#include "live/EnumText.h"

namespace kq::live {

namespace {
// The 5 is the table's size, so a new Presence needs an entry here. PresenceFrameReader keeps its
// own separate table of the same texts.
constexpr EnumText<Presence, 5> presenceTexts{{{{Presence::Idle, "idle"},
                                                {Presence::Ringing, "ringing"},
                                                {Presence::Busy, "busy"},
                                                {Presence::Dnd, "dnd"},
                                                {Presence::Offline, "offline"}}}};
} // namespace

std::optional<Presence> presenceFromText(const QString& text)
{
    return presenceTexts.fromText(text);
}

QString presenceText(Presence presence)
{
    return presenceTexts.text(presence);
}

Presence presenceFromJson(const QJsonValue& value, const QString& path)
{
    return presenceTexts.fromJson(value, path);
}

} // namespace kq::live
