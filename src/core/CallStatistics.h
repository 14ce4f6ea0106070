#pragma once

#include <QtGlobal>

#include <optional>

namespace kq::core {

struct CallStatistics {
    quint64 packetsReceived = 0;
    quint64 packetsLost = 0;
    double jitterMs = 0;
    std::optional<double> farEndLoss;     // fraction 0..1, from the far end's RTCP reports
    std::optional<double> farEndJitterMs; // from the far end's RTCP reports
    std::optional<double> roundTripMs;

    bool operator==(const CallStatistics&) const = default;
};

} // namespace kq::core
