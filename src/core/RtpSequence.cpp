#include "core/RtpSequence.h"

#include "core/JitterRing.h"

#include <algorithm>
#include <array>

namespace kq::core {

RtpSequence::Placement RtpSequence::begin(std::uint32_t timestamp, std::size_t samples)
{
    // Nothing before this packet can be placed any more: the ring's samples run on from here.
    m_floor = timestamp;
    m_end = timestamp + static_cast<std::uint32_t>(samples);
    return {Placement::Kind::Append};
}

RtpSequence::Placement RtpSequence::place(std::uint16_t seq, std::uint32_t timestamp,
                                          std::size_t samples)
{
    using Kind = Placement::Kind;
    if (!m_started) {
        m_started = true;
        m_haveCandidate = false;
        m_highest = seq;
        return begin(timestamp, samples);
    }
    const auto ahead = static_cast<std::uint16_t>(seq - m_highest);
    if (ahead != 0 && ahead < kMaxDropout) {
        // In order, maybe after a few packets that are lost or still to come.
        m_highest = seq;
        m_haveCandidate = false;
        const auto gap = static_cast<std::int32_t>(timestamp - m_end);
        if (gap == 0) {
            m_end += static_cast<std::uint32_t>(samples);
            return {Kind::Append};
        }
        // Missing packets leave their place free; a pause of the sender (the next number
        // with a later time), a long loss or a clock that jumped starts afresh.
        if (ahead > 1 && gap > 0 && static_cast<std::uint32_t>(gap) <= kReorderWindow) {
            m_end = timestamp + static_cast<std::uint32_t>(samples);
            return {Kind::Append, static_cast<std::size_t>(gap)};
        }
        return begin(timestamp, samples);
    }
    if (ahead == 0)
        return {}; // repeated
    if (timestamp == m_end) {
        // Numbered anew, but its samples follow on from the last ones played: the same source
        // goes on (switched, restarted) rather than a late or stray packet. Believed at once,
        // behind or ahead: a late packet's samples lie before the end, never at it.
        m_highest = seq;
        m_haveCandidate = false;
        m_end += static_cast<std::uint32_t>(samples);
        return {Kind::Append};
    }
    if (ahead > 0xffff - kMaxMisorder && static_cast<std::int32_t>(timestamp - m_end) < 0) {
        // Late: played in its place if that is in the ring and not played yet.
        const std::uint32_t back = m_end - timestamp;
        const bool inRun = static_cast<std::int32_t>(timestamp - m_floor) >= 0;
        if (inRun && back >= samples && back <= kReorderWindow)
            return {Kind::Late, 0, back};
        return {};
    }
    // A jump: the first packet after it is held back; the next one in order confirms it.
    if (m_haveCandidate && seq == m_candidate) {
        m_highest = seq;
        m_haveCandidate = false;
        return begin(timestamp, samples);
    }
    m_haveCandidate = true;
    m_candidate = static_cast<std::uint16_t>(seq + 1);
    return {};
}

bool RtpSequence::playInto(JitterRing& ring, std::uint16_t seq, std::uint32_t timestamp,
                           std::span<const std::int16_t> samples)
{
    const Placement placed = place(seq, timestamp, samples.size());
    switch (placed.kind) {
    case Placement::Kind::Drop:
        return false;
    case Placement::Kind::Late:
        return ring.writeBack(placed.back, samples);
    case Placement::Kind::Append:
        break;
    }
    static constexpr std::array<std::int16_t, 160> silence{};
    bool whole = true;
    for (std::size_t left = placed.gap; left > 0 && whole;) {
        const std::size_t n = std::min(left, silence.size());
        whole = ring.write(std::span(silence).first(n)) == n;
        left -= n;
    }
    whole = whole && ring.write(samples) == samples.size();
    // A full ring dropped samples: places counted back from its end are wrong until a new run.
    if (!whole)
        m_floor = m_end;
    return true;
}

} // namespace kq::core
