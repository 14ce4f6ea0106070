#pragma once

#include "live/Leg.h"

namespace kq::live {

// One change on "call:<id>": a leg's new quality (`legId`, `quality`; no quality means no
// figures), a new or changed leg (op "leg", `leg`), or the end of all legs (op "end").
struct CallDelta {
    Q_GADGET

public:
    std::optional<QString> op{};
    std::optional<QString> legId{};
    std::optional<Quality> quality{};
    std::optional<Leg> leg{};

    static CallDelta read(const JsonReader& r);
    auto fields() const { return std::tie(op, legId, quality, leg); }
    bool operator==(const CallDelta& other) const;
};

} // namespace kq::live
