#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kq::core {

// A lock-free single-producer/single-consumer ring of 16-bit samples that also serves as a
// small jitter buffer: after running dry it waits for `prefill` samples before it plays again.
// Then the delay is kept small: when the lowest fill left after reads stayed above the margin
// (a late sound card, a stall, a far clock running ahead, a network calmer than the prefill
// allowed for), it sheds the surplus a few milliseconds at a time where the audio is quiet;
// past `maxFill` it skips to the newest audio at once. The margin starts at `margin` (half the
// prefill unless given); each time the ring runs dry it grows by kRaise, up to the prefill, and
// after kCalmWindows in which arrivals never ate more than kLower into it, it shrinks by kLower,
// back to where it started: a steady network keeps a short delay, a jittery one the margin it
// needs.
// Samples may also be written into a place behind the newest (a packet that came late, whose
// place was kept as silence): when that place was played already, the delay grows by what it
// would have taken (the reorder depth), at once, up to kMostReorder, and shrinks again in steps
// once late packets come well in time or no longer at all.
// With a maxFill of the whole capacity it is a plain queue that keeps every sample.
// Neither side blocks or allocates.
class JitterRing {
public:
    static constexpr std::size_t kCapacity = 4096; // 512 ms at 8 kHz; a power of two
    static constexpr std::size_t kHalfPrefill = std::size_t(-1);

    explicit JitterRing(std::size_t prefill = 320, std::size_t maxFill = 1600,
                        std::size_t margin = kHalfPrefill);

    // Producer side. Samples that do not fit are dropped; returns how many were written.
    std::size_t write(std::span<const std::int16_t> samples);
    // Producer side: samples whose place begins `back` samples before the newest written one
    // (back >= samples.size()). False when (part of) that place was played already.
    bool writeBack(std::size_t back, std::span<const std::int16_t> samples);
    // Consumer side: fills `out` and returns how many samples came from the ring; with
    // `padSilence`, the rest of `out` is silence and the result is out.size().
    std::size_t read(std::span<std::int16_t> out, bool padSilence);
    // Samples buffered now (either side; a snapshot).
    std::size_t size() const;
    // Consumer side: forget what is buffered.
    void clear();
    // How many times the consumer found the ring dry while playing.
    std::uint64_t underruns() const { return m_underruns.load(std::memory_order_relaxed); }
    // Samples shed to bring the delay back down (not counting skips past maxFill).
    std::uint64_t shed() const { return m_shed.load(std::memory_order_relaxed); }

    // The fill is judged over this many samples played (half a second at 8 kHz)...
    static constexpr std::size_t kWindow = 4000;
    // ...and shed when its lowest point stayed more than this above the margin...
    static constexpr std::size_t kSlack = 40;
    // ...at most this much per window (40 ms), in pieces whose samples are all this quiet...
    static constexpr std::size_t kMostPerWindow = 320;
    static constexpr std::size_t kPiece = 80;
    static constexpr std::int16_t kQuiet = 328; // about -40 dBFS
    // ...or anywhere, when no quiet piece came for this many samples played.
    static constexpr std::size_t kPatience = 8000;
    // Steps of the margin, up after running dry, down after this many calm windows (4 s).
    static constexpr std::size_t kRaise = 80;
    static constexpr std::size_t kLower = 40;
    static constexpr std::size_t kCalmWindows = 8;
    // The reorder depth grows to at most this (100 ms)...
    static constexpr std::size_t kMostReorder = 800;
    // ...and after growing, playing waits until this much more than it is buffered (a packet).
    static constexpr std::size_t kResumeAbove = 160;
    // Consumer side: the margin now, the larger of the jitter's and the reordering's (a
    // snapshot).
    std::size_t margin() const
    {
        return std::max(m_target.load(std::memory_order_relaxed),
                        m_reorder.load(std::memory_order_relaxed));
    }
    // Late samples whose place had been played already.
    std::uint64_t missed() const { return m_missed.load(std::memory_order_relaxed); }

private:
    // Atomic samples: a late write may land while the consumer reads nearby.
    std::array<std::atomic<std::int16_t>, kCapacity> m_buffer{};
    std::int16_t at(std::size_t i) const
    {
        return m_buffer[i & (kCapacity - 1)].load(std::memory_order_relaxed);
    }
    std::atomic<std::size_t> m_head{0}; // written by the producer
    std::atomic<std::size_t> m_tail{0}; // written by the consumer
    std::atomic<std::uint64_t> m_underruns{0};
    const std::size_t m_prefill;
    const std::size_t m_maxFill;
    const std::size_t m_margin; // the least margin
    std::atomic<std::uint64_t> m_shed{0};
    std::atomic<std::uint64_t> m_missed{0};
    // From the producer: how much earlier the latest missed sample had to come (largest since
    // the consumer looked), and how close to being played late samples came in this window.
    std::atomic<std::size_t> m_missedBy{0};
    std::atomic<std::size_t> m_lateSlack{kCapacity};
    // Consumer only.
    void followReordering(std::size_t available);
    void judgeReordering();
    void shedQuietly(std::size_t& tail, std::size_t& available, std::size_t reading);
    void judgeFill(std::size_t left, std::size_t played);
    bool m_playing = false;
    std::size_t m_lowest = kCapacity;      // lowest fill left after a read in this window
    std::size_t m_played = 0;              // samples played in this window
    std::size_t m_surplus = 0;             // still to shed
    std::size_t m_waited = 0;              // samples played since the surplus was found
    std::size_t m_calm = 0;                // whole windows since the ring last ran dry
    std::size_t m_reorderCalm = 0;         // whole windows in which late samples came well in time
    std::atomic<std::size_t> m_target;     // the jitter's margin; written by the consumer only
    std::atomic<std::size_t> m_reorder{0}; // the reorder depth; written by the consumer only
};

} // namespace kq::core
