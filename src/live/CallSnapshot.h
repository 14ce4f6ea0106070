#pragma once

#include "live/Call.h"
#include "live/Leg.h"

#include <QList>

namespace kq::live {

// A "call:<id>" topic's complete state: the call and all its legs.
struct CallSnapshot {
    Q_GADGET

public:
    Call call{};
    QList<Leg> legs{};

    static CallSnapshot read(const JsonReader& r);
    auto fields() const { return std::tie(call, legs); }
    bool operator==(const CallSnapshot& other) const;
};

} // namespace kq::live
