#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace kq {
class JsonReader;
}

// The small request bodies and answers of the call, conference, recording and queue requests.
// Bodies are only written, answers only read; an absent optional is left out, never null.
namespace kq::session {

// Whom to add to a conference: a colleague ("user" with `id`) or any number ("external" with
// `number`, exactly as entered).
struct Target {
    QString type{};
    std::optional<QString> id{};
    std::optional<QString> number{};

    static Target user(const QString& id) { return {QStringLiteral("user"), id, std::nullopt}; }
    static Target external(const QString& number)
    {
        return {QStringLiteral("external"), std::nullopt, number};
    }
    QJsonObject toJson() const;
    bool operator==(const Target&) const = default;
};

struct TargetBody {
    Target target{};
    QJsonObject toJson() const;
};

// The merge request names the active call in its path and the held call here.
struct WithBody {
    QString with{};
    QJsonObject toJson() const;
};

struct MutedBody {
    bool muted = false;
    QJsonObject toJson() const;
};

struct LockedBody {
    bool locked = false;
    QJsonObject toJson() const;
};

struct RecordingBody {
    bool recording = false;
    QJsonObject toJson() const;
};

// An absent flag leaves that setting as it is; with both absent the body is {}.
struct AgentBody {
    std::optional<bool> loggedIn{};
    std::optional<bool> paused{};
    QJsonObject toJson() const;
};

// The merge answer: the conference the merge made, as a text.
struct Answer {
    QString conferenceId{};
    static Answer read(const JsonReader& r);
};

// A refusal's body as the recording request reads it.
struct Message {
    std::optional<QString> message{};
    std::optional<QString> statusMessage{};
    static Message read(const JsonReader& r);
};

} // namespace kq::session
