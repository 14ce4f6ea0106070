#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace kq::live {

// A user's presence as the live feed reports it.
enum class Presence { Idle, Ringing, Busy, Dnd, Offline };

// "idle", "ringing", "busy", "dnd", "offline"; any other text has no value.
std::optional<Presence> presenceFromText(const QString& text);
QString presenceText(Presence presence);
// Decodes a JSON string; anything else, or another text, throws JsonReader::Error at `path`.
Presence presenceFromJson(const QJsonValue& value, const QString& path);

// Lets JsonReader::field<PresenceField>() read a presence.
struct PresenceField {
    static Presence fromJson(const QJsonValue& v, const QString& path)
    {
        return presenceFromJson(v, path);
    }
};

} // namespace kq::live
