#pragma once

#include <cstdint>

namespace kq::core {

// Decides which received RTP packets of one source are played, by their sequence numbers, in
// the manner of RFC 3550 A.1: small gaps are losses, late and repeated packets are dropped, and
// a large jump either way (a source switched under the same SSRC) is believed once two packets
// in order confirm it, instead of silencing everything until the old numbers come round again.
class RtpSequence {
public:
    // True when the packet is to be played.
    bool accept(std::uint16_t seq);
    // A new source: the next packet starts the count afresh.
    void reset() { m_started = false; }

    static constexpr std::uint16_t kMaxDropout = 3000;
    static constexpr std::uint16_t kMaxMisorder = 100;

private:
    bool m_started = false;
    std::uint16_t m_highest = 0;
    bool m_haveCandidate = false;
    std::uint16_t m_candidate = 0; // the number that would confirm a jump
};

} // namespace kq::core
