#pragma once

#include "telephony/AudioFormat.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kq {

// A PCM buffer of a fixed format and capacity (in frames). Interleaved formats keep their
// channels interleaved; deinterleaved ones keep one contiguous run per channel.
class AudioBuffer {
public:
    // Absent for a capacity that cannot be allocated sensibly or a format without samples.
    static std::optional<AudioBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

    const AudioFormat& format() const { return m_format; }
    std::uint32_t frameCapacity() const { return m_capacity; }
    std::uint32_t frameLength() const { return m_length; }
    void setFrameLength(std::uint32_t frames);

    // Channel c of an Int16 (Float32) format; empty for the other sample type. For an
    // interleaved format with several channels only channel 0's run is the whole buffer.
    std::span<std::int16_t> int16Channel(int c = 0);
    std::span<const std::int16_t> int16Channel(int c = 0) const;
    std::span<float> floatChannel(int c = 0);
    std::span<const float> floatChannel(int c = 0) const;

    // The largest buffer we ever make: ten seconds at 192 kHz.
    static constexpr std::uint32_t maxFrames = 1'920'000;

private:
    AudioBuffer(const AudioFormat& format, std::uint32_t capacity);

    AudioFormat m_format;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_length = 0;
    std::vector<std::int16_t> m_int16;
    std::vector<float> m_float;
};

} // namespace kq
