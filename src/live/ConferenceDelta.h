#pragma once

#include "live/Participant.h"

namespace kq::live {

// One change on "conference:<id>": "join" (`participant`), "leave" (`id`), "talking" (`id`,
// `talking`), "mute" (`id`, `muted`), "lock" (`locked`) or "end".
struct ConferenceDelta {
    Q_GADGET
    Q_PROPERTY(QString op MEMBER op)

public:
    QString op{};
    std::optional<Participant> participant{};
    std::optional<QString> id{};
    std::optional<bool> talking{};
    std::optional<bool> muted{};
    std::optional<bool> locked{};

    static ConferenceDelta read(const JsonReader& r);
    auto fields() const { return std::tie(op, participant, id, talking, muted, locked); }
    bool operator==(const ConferenceDelta& other) const;
};

} // namespace kq::live
