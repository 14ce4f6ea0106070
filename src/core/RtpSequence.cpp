#include "core/RtpSequence.h"

namespace kq::core {

bool RtpSequence::accept(std::uint16_t seq)
{
    if (!m_started) {
        m_started = true;
        m_haveCandidate = false;
        m_highest = seq;
        return true;
    }
    const auto ahead = static_cast<std::uint16_t>(seq - m_highest);
    if (ahead != 0 && ahead < kMaxDropout) {
        m_highest = seq; // in order, maybe after a few losses
        m_haveCandidate = false;
        return true;
    }
    if (ahead == 0 || ahead > 0xffff - kMaxMisorder)
        return false; // repeated or late: its place in the ring has passed
    // A jump: the first packet after it is held back; the next one in order confirms it.
    if (m_haveCandidate && seq == m_candidate) {
        m_highest = seq;
        m_haveCandidate = false;
        return true;
    }
    m_haveCandidate = true;
    m_candidate = static_cast<std::uint16_t>(seq + 1);
    return false;
}

} // namespace kq::core
