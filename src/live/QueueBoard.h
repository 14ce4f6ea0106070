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
    Q_PROPERTY(kq::live::Named from READ fromOrDefault)
    Q_PROPERTY(qint64 position READ positionOrDefault)
    Q_PROPERTY(kq::live::Stamp since READ sinceOrDefault)
    Q_PROPERTY(kq::live::Named agent READ agentOrDefault)

public:
    QString callId{};
    kq::live::Named fromOrDefault() const { return from.value_or(kq::live::Named{}); }
    qint64 positionOrDefault() const { return position.value_or(qint64{}); }
    kq::live::Stamp sinceOrDefault() const { return since.value_or(kq::live::Stamp{}); }
    kq::live::Named agentOrDefault() const { return agent.value_or(kq::live::Named{}); }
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
    Q_PROPERTY(bool hasExtension READ hasExtension)
    Q_PROPERTY(QString extension READ extensionOrDefault)
    Q_PROPERTY(qint64 answeredToday READ answeredTodayOrDefault)

public:
    bool hasExtension() const { return extension.has_value(); }
    QString extensionOrDefault() const { return extension.value_or(QString()); }
    qint64 answeredTodayOrDefault() const { return answeredToday.value_or(0); }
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
    Q_PROPERTY(QList<kq::live::QueueBoardWaiting> waiting MEMBER waiting)
    Q_PROPERTY(QList<kq::live::QueueBoardAgent> agents MEMBER agents)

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
