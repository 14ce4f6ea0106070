#pragma once

#include <chrono>
#include <cstdint>

namespace kq::core {

// Spaces the requests the core sends of its own accord (registration tries and refreshes, a
// call's probes for a way back): whatever a server answers, a few may go at once and then one
// per interval, so that no answer can drive the client into a storm. A token bucket on a
// millisecond clock the caller reads (libre's on the loop).
class RequestPace {
public:
    explicit RequestPace(std::chrono::milliseconds interval, int burst = 4);

    // How many milliseconds the next request must wait; 0: it may go now, and is counted.
    std::uint64_t take(std::uint64_t nowMs);

private:
    std::uint64_t m_interval;
    std::uint64_t m_burst;
    // The moment the bucket would be full again; at most `burst` intervals after now.
    std::uint64_t m_fullAt = 0;
};

} // namespace kq::core
