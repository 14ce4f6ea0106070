#pragma once

#include <QString>

namespace kq::live {

// A live-feed topic name: "presence" and "calls:mine" whole; "call:", "queue:" and
// "conference:" followed by an id.
struct Topic {
    enum class Kind { Presence, MyCalls, Call, Queue, Conference, Other };

    Kind kind = Kind::Other;
    QString id{}; // the rest of the name after the prefix; empty for whole names

    static Topic parse(const QString& name);
    QString name() const;

    static QString presence() { return QStringLiteral("presence"); }
    static QString myCalls() { return QStringLiteral("calls:mine"); }
    static QString call(const QString& id) { return QStringLiteral("call:") + id; }
    static QString queue(const QString& id) { return QStringLiteral("queue:") + id; }
    static QString conference(const QString& id) { return QStringLiteral("conference:") + id; }

    bool operator==(const Topic&) const = default;
};

} // namespace kq::live
