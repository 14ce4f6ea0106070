#include "core/JitterRing.h"

#include <algorithm>
#include <functional>

namespace kq::core {

JitterRing::JitterRing(std::size_t prefill, std::size_t maxFill, std::size_t margin)
    : m_prefill(std::min(prefill, kCapacity - 1)), m_maxFill(std::min(maxFill, kCapacity - 1)),
      m_margin(std::min(margin == kHalfPrefill ? m_prefill / 2 : margin, m_prefill)),
      m_target(m_margin)
{}

std::size_t JitterRing::write(std::span<const std::int16_t> samples)
{
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t tail = m_tail.load(std::memory_order_acquire);
    const std::size_t free = kCapacity - 1 - (head - tail);
    const std::size_t n = std::min(free, samples.size());
    for (std::size_t i = 0; i < n; ++i)
        m_buffer[(head + i) & (kCapacity - 1)].store(samples[i], std::memory_order_relaxed);
    m_head.store(head + n, std::memory_order_release);
    return n;
}

namespace {

template <typename Op> void replaceIf(std::atomic<std::size_t>& value, std::size_t with, Op better)
{
    std::size_t now = value.load(std::memory_order_relaxed);
    while (better(with, now) &&
           !value.compare_exchange_weak(now, with, std::memory_order_relaxed)) {
    }
}

} // namespace

bool JitterRing::writeBack(std::size_t back, std::span<const std::int16_t> samples)
{
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t tail = m_tail.load(std::memory_order_acquire);
    const std::size_t available = head - tail;
    back = std::max(back, samples.size());
    // What of it is still ahead of the consumer goes in its place.
    const std::size_t played = back > available ? back - available : 0;
    for (std::size_t i = played; i < samples.size(); ++i)
        m_buffer[(head - back + i) & (kCapacity - 1)].store(samples[i], std::memory_order_relaxed);
    // Publishes the samples: the consumer's next look at the head sees them.
    m_head.store(head, std::memory_order_release);
    if (played > 0) {
        m_missed.fetch_add(std::min(played, samples.size()), std::memory_order_relaxed);
        replaceIf(m_missedBy, played, std::greater<>());
        return false;
    }
    replaceIf(m_lateSlack, available - back, std::less<>());
    return true;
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
    followReordering(available);
    const std::size_t depth = m_reorder.load(std::memory_order_relaxed);
    if (!m_playing && available >= std::max(m_prefill, depth > 0 ? depth + kResumeAbove : 0))
        m_playing = true;
    std::size_t n = 0;
    if (m_playing) {
        shedQuietly(tail, available, out.size());
        n = std::min(available, out.size());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = at(tail + i);
        tail += n;
        if (n < out.size()) {
            m_playing = false;
            m_underruns.fetch_add(1, std::memory_order_relaxed);
            // The arrivals are less even than the margin allowed for: keep more from now on.
            m_target.store(std::min(m_target.load(std::memory_order_relaxed) + kRaise,
                                    std::max(m_prefill, m_margin)),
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
            const std::int16_t s = at(tail + i);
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
    const std::size_t jitter = m_target.load(std::memory_order_relaxed);
    if (m_lowest + kLower < jitter)
        m_calm = 0;
    else if (++m_calm >= kCalmWindows && jitter > m_margin) {
        m_target.store(jitter - std::min(kLower, jitter - m_margin), std::memory_order_relaxed);
        m_calm = 0;
    }
    judgeReordering();
    // The lowest fill of the window is delay that no jitter needed, beyond the margin.
    const std::size_t target = margin();
    if (m_surplus == 0 && m_lowest > target + kSlack)
        m_surplus = std::min(m_lowest - target, kMostPerWindow);
    m_lowest = kCapacity;
    m_played = 0;
}

void JitterRing::followReordering(std::size_t available)
{
    const std::size_t missedBy = m_missedBy.exchange(0, std::memory_order_relaxed);
    if (missedBy == 0)
        return;
    // A late packet found its place played: keep as much more as it lacked, and a step, and
    // wait until that much is buffered (a pause now rather than a loss each time).
    const std::size_t depth = std::min(margin() + missedBy + kRaise, kMostReorder);
    m_reorder.store(std::max(depth, m_reorder.load(std::memory_order_relaxed)),
                    std::memory_order_relaxed);
    m_reorderCalm = 0;
    if (m_playing && available < m_reorder.load(std::memory_order_relaxed))
        m_playing = false;
}

void JitterRing::judgeReordering()
{
    // Late packets that came well within the depth (or none at all) in enough windows in a
    // row: a step less.
    const std::size_t slack = m_lateSlack.exchange(kCapacity, std::memory_order_relaxed);
    const std::size_t depth = m_reorder.load(std::memory_order_relaxed);
    if (depth == 0)
        return;
    if (slack < kLower + kRaise) {
        m_reorderCalm = 0;
    } else if (++m_reorderCalm >= kCalmWindows) {
        m_reorder.store(depth - std::min(kLower, depth), std::memory_order_relaxed);
        m_reorderCalm = 0;
    }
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
