#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace kq {

class JsonReader;

// One message of the user's voicemail box, identified by `id`. The message list answer is a
// JSON array of these (JsonReader::readList).
struct VoicemailMessage {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString createdAt MEMBER createdAt)

public:
    QString id{};
    std::optional<QString> caller{}; // a number, looked up in the directory for a name
    std::optional<double> durationS{};
    QString createdAt{};
    // Set or cleared here when the user marks the message, before the server confirms.
    std::optional<QString> readAt{}; // no value: unread

    static VoicemailMessage read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const VoicemailMessage&) const = default;
};

} // namespace kq
