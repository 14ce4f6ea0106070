#pragma once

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
// With a maxFill of the whole capacity it is a plain queue that keeps every sample.
// Neither side blocks or allocates.
class JitterRing {
public:
    static constexpr std::size_t kCapacity = 4096; // 512 ms at 8 kHz; a power of two
    static constexpr std::size_t kHalfPrefill = std::size_t(-1);

    explicit JitterRing(std::size_t prefill = 320, std::size_t maxFill = 1600,
                        std::size_t margin = kHalfPrefill);

    // Producer side. Samples that do not fit are dropped.
    void write(std::span<const std::int16_t> samples);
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
    // Consumer side: the margin now (a snapshot).
    std::size_t margin() const { return m_target.load(std::memory_order_relaxed); }

private:
    std::array<std::int16_t, kCapacity> m_buffer{};
    std::atomic<std::size_t> m_head{0}; // written by the producer
    std::atomic<std::size_t> m_tail{0}; // written by the consumer
    std::atomic<std::uint64_t> m_underruns{0};
    const std::size_t m_prefill;
    const std::size_t m_maxFill;
    const std::size_t m_margin; // the least margin
    std::atomic<std::uint64_t> m_shed{0};
    // Consumer only.
    void shedQuietly(std::size_t& tail, std::size_t& available, std::size_t reading);
    void judgeFill(std::size_t left, std::size_t played);
    bool m_playing = false;
    std::size_t m_lowest = kCapacity;  // lowest fill left after a read in this window
    std::size_t m_played = 0;          // samples played in this window
    std::size_t m_surplus = 0;         // still to shed
    std::size_t m_waited = 0;          // samples played since the surplus was found
    std::size_t m_calm = 0;            // whole windows since the ring last ran dry
    std::atomic<std::size_t> m_target; // the margin; written by the consumer only
};

} // namespace kq::core
