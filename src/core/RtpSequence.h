#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kq::core {

class JitterRing;

// Decides where the received RTP packets of one source go in the speaker's ring, by their
// sequence numbers and timestamps, in the manner of RFC 3550 A.1: small gaps are kept as
// silence so that the packets missing there can still be put in their place when they come
// late, repeated packets are dropped, and a jump either way (a source switched under the same
// SSRC) is believed at once when its samples follow on from the last ones, else once two packets
// in order confirm it, instead of silencing everything until the old numbers come round again.
// A packet behind by number but ahead by time is such a jump, not a late packet.
class RtpSequence {
public:
    struct Placement {
        enum class Kind { Drop, Append, Late };
        Kind kind = Kind::Drop;
        std::size_t gap = 0;  // Append: silence first, where packets are missing
        std::size_t back = 0; // Late: its first sample's place, counted back from the ring's end
    };
    // Where a packet of `samples` samples goes.
    Placement place(std::uint16_t seq, std::uint32_t timestamp, std::size_t samples);
    // Places the packet's samples in the ring; false when they are not played.
    bool playInto(JitterRing& ring, std::uint16_t seq, std::uint32_t timestamp,
                  std::span<const std::int16_t> samples);
    // A new source: the next packet starts the count afresh.
    void reset() { m_started = false; }

    static constexpr std::uint16_t kMaxDropout = 3000;
    // Further back than this is not a late packet but the start of a jump back.
    static constexpr std::uint16_t kMaxMisorder = 50;
    // Gaps up to this many samples (100 ms) are kept for late packets; a packet later than
    // that is dropped.
    static constexpr std::uint32_t kReorderWindow = 800;

private:
    Placement begin(std::uint32_t timestamp, std::size_t samples);

    bool m_started = false;
    std::uint16_t m_highest = 0;
    bool m_haveCandidate = false;
    std::uint16_t m_candidate = 0; // the number that would confirm a jump
    std::uint32_t m_end = 0;       // timestamp just after the newest sample placed
    std::uint32_t m_floor = 0;     // timestamp where the ring's unbroken run of samples began
};

} // namespace kq::core
