#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace kq {

class JsonReader;

// One call-center queue in which the user is an agent, identified by `id`. The queue answer is
// a JSON array of these (JsonReader::readList). A live queue board, where there is one, takes
// precedence over `waiting`, `loggedIn` and `paused`.
struct QueueMembership {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool loggedIn MEMBER loggedIn)
    Q_PROPERTY(bool paused MEMBER paused)

public:
    QString id{};
    QString name{};
    bool loggedIn = false;
    bool paused = false;
    std::optional<qint64> waiting{};

    static QueueMembership read(const JsonReader& r);
    QJsonObject toJson() const;
    bool operator==(const QueueMembership&) const = default;
};

} // namespace kq
