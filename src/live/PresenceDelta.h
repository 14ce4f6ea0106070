#pragma once

#include "live/Presence.h"

#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

namespace kq {
class JsonReader;
}

namespace kq::live {

// One change on "presence": a user's state (`userId` with `state`), a group's ringing count
// (`groupId` with `ringing`), or both.
struct PresenceDelta {
    Q_GADGET

public:
    std::optional<QString> userId{};
    std::optional<Presence> state{};
    std::optional<QString> groupId{};
    std::optional<qint64> ringing{};

    static PresenceDelta read(const JsonReader& r);
    auto fields() const { return std::tie(userId, state, groupId, ringing); }
    bool operator==(const PresenceDelta& other) const;
};

} // namespace kq::live
