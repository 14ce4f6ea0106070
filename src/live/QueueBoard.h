#pragma once

#include "live/Named.h"
#include "live/Stamp.h"

#include <QList>

#include <optional>
#include <tuple>

namespace kq {
class JsonReader;
}

namespace kq::live {

// One caller waiting in a queue, identified by `callId`.
struct QueueBoardWaiting {
    Q_GADGET
    Q_PROPERTY(QString callId MEMBER callId)
    Q_PROPERTY(QString state MEMBER state)

public:
    QString callId{};
    std::optional<Named> from{};
    std::optional<qint64> position{};
    std::optional<Stamp> since{};
    QString state{};
    std::optional<Named> agent{};

    static QueueBoardWaiting read(const JsonReader& r);
    auto fields() const { return std::tie(callId, from, position, since, state, agent); }
    bool operator==(const QueueBoardWaiting& other) const;
};

// One agent of a queue, identified by `userId`.
struct QueueBoardAgent {
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString state MEMBER state)

public:
    QString userId{};
    QString name{};
    std::optional<QString> extension{};
    // "available", "ringing", "on_call", "wrap_up", "paused", "unreachable", "logged_out", ...
    QString state{};
    std::optional<qint64> answeredToday{};

    static QueueBoardAgent read(const JsonReader& r);
    auto fields() const { return std::tie(userId, name, extension, state, answeredToday); }
    bool operator==(const QueueBoardAgent& other) const;
};

// The live board of one queue: waiting callers and agents, each in the server's order (a
// reordering is a change).
struct QueueBoard {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using Waiting = QueueBoardWaiting;
    using Agent = QueueBoardAgent;

    QString id{};
    QString name{};
    QList<Waiting> waiting{};
    QList<Agent> agents{};

    static QueueBoard read(const JsonReader& r);
    auto fields() const { return std::tie(id, name, waiting, agents); }
    bool operator==(const QueueBoard& other) const;
};

} // namespace kq::live
