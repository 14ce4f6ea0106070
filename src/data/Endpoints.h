#pragma once

#include <QString>

#include <optional>

namespace kq {

// The dashboard's REST paths, relative to the server. Every id becomes exactly one path
// segment, so no id can change the shape of a path.
class Endpoints {
public:
    // Percent-encodes all but what a path segment allows (unreserved, sub-delims, ":", "@");
    // "." and ".." are written "%2E" and "%2E%2E", which no resolver removes.
    static QString segment(const QString& id);
    // The history cursor with only letters and digits left as they are; none when the text is
    // not valid Unicode.
    static std::optional<QString> cursor(const QString& startAt);

    static QString me() { return QStringLiteral("api/me"); }
    static QString user(const QString& id) { return QStringLiteral("api/users/") + segment(id); }
    static QString forwarding() { return QStringLiteral("api/me/forwarding"); }
    static QString appDevice() { return QStringLiteral("api/me/app-device"); }
    static QString device(const QString& id)
    {
        return QStringLiteral("api/devices/") + segment(id);
    }
    static QString directory() { return QStringLiteral("api/directory"); }
    // The newest page, or the page before the row that started at `before`. None when the
    // cursor cannot be encoded: asking again without it would fetch the newest page twice.
    static std::optional<QString> calls(const std::optional<QString>& before = std::nullopt);
    static QString myQueues() { return QStringLiteral("api/me/queues"); }
    static QString queueAgent(const QString& queueId)
    {
        return QStringLiteral("api/queues/") + segment(queueId) + QStringLiteral("/agent");
    }
    static QString callRecording(const QString& callId)
    {
        return QStringLiteral("api/calls/") + segment(callId) + QStringLiteral("/recording");
    }
    static QString callMerge(const QString& callId)
    {
        return QStringLiteral("api/calls/") + segment(callId) + QStringLiteral("/merge");
    }
    static QString voicemailMessages(const QString& boxId)
    {
        return QStringLiteral("api/voicemail-boxes/") + segment(boxId) +
               QStringLiteral("/messages");
    }
    static QString voicemailMessage(const QString& id)
    {
        return QStringLiteral("api/voicemail-messages/") + segment(id);
    }
    static QString voicemailAudio(const QString& id)
    {
        return voicemailMessage(id) + QStringLiteral("/audio");
    }
    static QString avatar() { return QStringLiteral("api/me/avatar"); }
    // A picture's URL text from the server: one leading "/" goes, so a base path stays.
    static QString picture(const QString& url);
    static QString conference(const QString& id)
    {
        return QStringLiteral("api/conferences/") + segment(id);
    }
    static QString participants(const QString& conferenceId)
    {
        return conference(conferenceId) + QStringLiteral("/participants");
    }
    static QString participant(const QString& conferenceId, const QString& participantId)
    {
        return participants(conferenceId) + u'/' + segment(participantId);
    }
    static QString participantMute(const QString& conferenceId, const QString& participantId)
    {
        return participant(conferenceId, participantId) + QStringLiteral("/mute");
    }
};

} // namespace kq
