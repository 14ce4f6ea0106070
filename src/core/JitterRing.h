#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kq::core {

// A lock-free single-producer/single-consumer ring of 16-bit samples that also serves as the
// speaker's small jitter buffer: after running dry it waits for `prefill` samples before it
// plays again, and it drops the oldest audio when the far end runs ahead of our clock, so
// the delay stays bounded. Neither side blocks or allocates.
class JitterRing {
public:
    static constexpr std::size_t kCapacity = 4096; // 512 ms at 8 kHz; a power of two

    explicit JitterRing(std::size_t prefill = 320, std::size_t maxFill = 1600);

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

private:
    std::array<std::int16_t, kCapacity> m_buffer{};
    std::atomic<std::size_t> m_head{0}; // written by the producer
    std::atomic<std::size_t> m_tail{0}; // written by the consumer
    std::atomic<std::uint64_t> m_underruns{0};
    const std::size_t m_prefill;
    const std::size_t m_maxFill;
    bool m_playing = false; // consumer only
};

} // namespace kq::core
