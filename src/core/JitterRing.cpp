#include "core/JitterRing.h"

#include <algorithm>

namespace kq::core {

JitterRing::JitterRing(std::size_t prefill, std::size_t maxFill, std::size_t margin)
    : m_prefill(std::min(prefill, kCapacity - 1)), m_maxFill(std::min(maxFill, kCapacity - 1)),
      m_margin(std::min(margin == kHalfPrefill ? m_prefill / 2 : margin, m_prefill)),
      m_target(m_margin)
{}

void JitterRing::write(std::span<const std::int16_t> samples)
{
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t tail = m_tail.load(std::memory_order_acquire);
    const std::size_t free = kCapacity - 1 - (head - tail);
    const std::size_t n = std::min(free, samples.size());
    for (std::size_t i = 0; i < n; ++i)
        m_buffer[(head + i) & (kCapacity - 1)] = samples[i];
    m_head.store(head + n, std::memory_order_release);
}

std::size_t JitterRing::read(std::span<std::int16_t> out, bool padSilence)
{
    std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t head = m_head.load(std::memory_order_acquire);
    std::size_t available = head - tail;
    if (available > m_maxFill) {
        // The far end's clock runs ahead or a burst arrived: skip to a short delay again.
        const std::size_t skip = available - m_prefill;
        tail += skip;
        available -= skip;
        m_surplus = 0;
    }
    if (!m_playing && available >= m_prefill)
        m_playing = true;
    std::size_t n = 0;
    if (m_playing) {
        shedQuietly(tail, available, out.size());
        n = std::min(available, out.size());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = m_buffer[(tail + i) & (kCapacity - 1)];
        tail += n;
        if (n < out.size()) {
            m_playing = false;
            m_underruns.fetch_add(1, std::memory_order_relaxed);
            // The arrivals are less even than the margin allowed for: keep more from now on.
            m_target.store(std::min(margin() + kRaise, std::max(m_prefill, m_margin)),
                           std::memory_order_relaxed);
            m_calm = 0;
            // Dry: whatever surplus there was is gone.
            m_lowest = kCapacity;
            m_played = 0;
            m_surplus = 0;
        } else {
            judgeFill(available - n, n);
        }
    }
    m_tail.store(tail, std::memory_order_release);
    if (!padSilence)
        return n;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), std::int16_t{0});
    return out.size();
}

void JitterRing::shedQuietly(std::size_t& tail, std::size_t& available, std::size_t reading)
{
    // Shedding never leaves less than the target after this read, and pieces are dropped from
    // the front, which is what would play next: dropping quiet audio is not heard.
    const std::size_t keep = margin() + reading;
    while (m_surplus > 0 && available > keep) {
        const std::size_t piece = std::min({kPiece, m_surplus, available - keep});
        bool quiet = true;
        for (std::size_t i = 0; i < piece && quiet; ++i) {
            const std::int16_t s = m_buffer[(tail + i) & (kCapacity - 1)];
            quiet = s <= kQuiet && s >= -kQuiet;
        }
        if (!quiet && m_waited < kPatience)
            return;
        tail += piece;
        available -= piece;
        m_surplus -= piece;
        m_shed.fetch_add(piece, std::memory_order_relaxed);
    }
    if (m_surplus == 0 || available <= keep) {
        m_surplus = 0;
        m_waited = 0;
    }
}

void JitterRing::judgeFill(std::size_t left, std::size_t played)
{
    m_lowest = std::min(m_lowest, left);
    m_played += played;
    if (m_surplus > 0)
        m_waited += played;
    // A ring allowed its whole capacity as delay is a plain queue that keeps every sample.
    if (m_played < kWindow || m_maxFill >= kCapacity - 1)
        return;
    // A window whose arrivals used up more of the margin than a step down would take is not calm.
    if (m_lowest + kLower < margin())
        m_calm = 0;
    else if (++m_calm >= kCalmWindows && margin() > m_margin) {
        m_target.store(margin() - std::min(kLower, margin() - m_margin), std::memory_order_relaxed);
        m_calm = 0;
    }
    // The lowest fill of the window is delay that no jitter needed, beyond the margin.
    const std::size_t target = margin();
    if (m_surplus == 0 && m_lowest > target + kSlack)
        m_surplus = std::min(m_lowest - target, kMostPerWindow);
    m_lowest = kCapacity;
    m_played = 0;
}

std::size_t JitterRing::size() const
{
    return m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_acquire);
}

void JitterRing::clear()
{
    m_tail.store(m_head.load(std::memory_order_acquire), std::memory_order_release);
    m_playing = false;
}

} // namespace kq::core
