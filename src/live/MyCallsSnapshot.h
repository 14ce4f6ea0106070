#pragma once

#include "live/Call.h"

#include <QList>

namespace kq::live {

// The "calls:mine" topic's complete state: all current calls of the user.
struct MyCallsSnapshot {
    Q_GADGET

public:
    QList<Call> calls{};

    static MyCallsSnapshot read(const JsonReader& r);
    bool operator==(const MyCallsSnapshot& other) const;
};

} // namespace kq::live
