#pragma once

#include "live/Presence.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

namespace kq {
class JsonReader;
}

namespace kq::live {

// One user's presence in a presence snapshot.
struct PresenceSnapshotEntry {
    Q_GADGET

public:
    Presence state = Presence::Offline;

    static PresenceSnapshotEntry read(const JsonReader& r);
    bool operator==(const PresenceSnapshotEntry&) const = default;
};

// Calls ringing in one group.
struct PresenceSnapshotGroup {
    Q_GADGET
    Q_PROPERTY(qint64 ringing MEMBER ringing)

public:
    qint64 ringing = 0;

    static PresenceSnapshotGroup read(const JsonReader& r);
    bool operator==(const PresenceSnapshotGroup&) const = default;
};

// The "presence" topic's complete state: every user's presence by user id, and the ringing
// count per group id (absent: no group rings).
struct PresenceSnapshot {
    Q_GADGET

public:
    // Declared beside this type: moc cannot see gadgets nested in a class.
    using Entry = PresenceSnapshotEntry;
    using Group = PresenceSnapshotGroup;

    QMap<QString, Entry> users{};
    std::optional<QMap<QString, Group>> groups{};

    static PresenceSnapshot read(const JsonReader& r);
    auto fields() const { return std::tie(users, groups); }
    bool operator==(const PresenceSnapshot& other) const;
};

} // namespace kq::live
