#include "core/RequestPace.h"

#include <algorithm>

namespace kq::core {

RequestPace::RequestPace(std::chrono::milliseconds interval, int burst)
    : m_interval(static_cast<std::uint64_t>(std::max<std::int64_t>(interval.count(), 0))),
      m_burst(static_cast<std::uint64_t>(std::max(burst, 1)))
{}

std::uint64_t RequestPace::take(std::uint64_t nowMs)
{
    // Each request moves the moment of a full bucket one interval on; a request may go while
    // that moment lies less than `burst` intervals ahead.
    const std::uint64_t from = std::max(m_fullAt, nowMs);
    const std::uint64_t limit = nowMs + m_burst * m_interval;
    if (from + m_interval > limit)
        return from + m_interval - limit;
    m_fullAt = from + m_interval;
    return 0;
}

} // namespace kq::core
