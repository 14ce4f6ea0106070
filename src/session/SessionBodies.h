#pragma once

#include "data/JsonWriter.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kq {

class JsonReader;

// The small request bodies and answers of the call, conference, recording and queue requests.
// `Session` names them as its own nested types (Session::Target and so on). Bodies leave an
// absent optional out of the object; they never write null.

// Whom to add to a conference: a colleague by user id, or any other number as entered.
struct SessionTarget {
    QString type{};
    std::optional<QString> id{};
    std::optional<QString> number{};

    static SessionTarget user(const QString& userId)
    {
        return {QStringLiteral("user"), userId, {}};
    }
    static SessionTarget external(const QString& number)
    {
        return {QStringLiteral("external"), {}, number};
    }
    QJsonObject toJson() const;
    bool operator==(const SessionTarget&) const = default;
};

struct SessionTargetBody {
    SessionTarget target{};

    QJsonObject toJson() const;
    bool operator==(const SessionTargetBody&) const = default;
};

// Merge: the path names the active call, `with` the held one.
struct SessionWithBody {
    QString with{};

    QJsonObject toJson() const;
    bool operator==(const SessionWithBody&) const = default;
};

struct SessionMutedBody {
    bool muted = false;

    QJsonObject toJson() const { return JsonWriter::oneBoolean(QStringLiteral("muted"), muted); }
    bool operator==(const SessionMutedBody&) const = default;
};

struct SessionLockedBody {
    bool locked = false;

    QJsonObject toJson() const { return JsonWriter::oneBoolean(QStringLiteral("locked"), locked); }
    bool operator==(const SessionLockedBody&) const = default;
};

struct SessionRecordingBody {
    bool recording = false;

    QJsonObject toJson() const
    {
        return JsonWriter::oneBoolean(QStringLiteral("recording"), recording);
    }
    bool operator==(const SessionRecordingBody&) const = default;
};

// A queue agent change; only the flags being changed are sent (both absent: {}).
struct SessionAgentBody {
    std::optional<bool> loggedIn{};
    std::optional<bool> paused{};

    QJsonObject toJson() const;
    bool operator==(const SessionAgentBody&) const = default;
};

// The merge answer: the conference the two calls became.
struct SessionAnswer {
    QString conferenceId{};

    static SessionAnswer read(const JsonReader& r);
    bool operator==(const SessionAnswer&) const = default;
};

// A refusal's body as the recording request reads it; `statusMessage` stands in when
// `message` is absent.
struct SessionMessage {
    std::optional<QString> message{};
    std::optional<QString> statusMessage{};

    static SessionMessage read(const JsonReader& r);
    bool operator==(const SessionMessage&) const = default;
};

} // namespace kq
