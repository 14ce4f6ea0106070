/*
 * Owns the sample storage of one audio block in a fixed format and capacity. make validates the
 * format and capacity before the private constructor allocates either 16-bit or float samples.
 * Channel access hands out spans over that storage: one span for interleaved data, or one run of
 * capacity samples per channel.
 */
#include "telephony/AudioBuffer.h"

#include <algorithm>

namespace kq {

std::optional<AudioBuffer> AudioBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity)
{
    // This accepts 1 to 32 channels, a positive rate, and 1 to maxFrames frames; anything else
    // gives no buffer.
    if (format.channels <= 0 || format.channels > 32 || !(format.sampleRate > 0) ||
        frameCapacity == 0 || frameCapacity > maxFrames)
        return std::nullopt;
    return AudioBuffer(format, frameCapacity);
}

AudioBuffer::AudioBuffer(const AudioFormat& format, std::uint32_t capacity)
    : m_format(format), m_capacity(capacity)
{
    // With 2 channels and 480 frames this is 960 zeroed samples. Only the vector of the chosen
    // sample type is filled.
    const auto samples = std::size_t(capacity) * std::size_t(format.channels);
    if (format.sample == AudioFormat::Sample::Int16)
        m_int16.assign(samples, 0);
    else
        m_float.assign(samples, 0.0f);
}

void AudioBuffer::setFrameLength(std::uint32_t frames)
{
    // The length is clamped to capacity, so a too-large count never reaches past the storage.
    m_length = std::min(frames, m_capacity);
}

// Interleaved data has a single run, reached as channel 0.
template <typename T>
static std::span<T> channelRun(std::vector<T>& data, const AudioFormat& format,
                               std::uint32_t capacity, int c)
{
    if (data.empty() || c < 0 || c >= format.channels || (format.interleaved && c > 0))
        return {};
    if (format.interleaved)
        return std::span(data);
    // Planar channel c starts at c × capacity; with a capacity of 480, channel 1 spans samples 480
    // to 959.
    return std::span(data).subspan(std::size_t(c) * capacity, capacity);
}

std::span<std::int16_t> AudioBuffer::int16Channel(int c)
{
    return channelRun(m_int16, m_format, m_capacity, c);
}

std::span<const std::int16_t> AudioBuffer::int16Channel(int c) const
{
    // The const overload reuses the non-const lookup and returns the span as read-only.
    return const_cast<AudioBuffer*>(this)->int16Channel(c);
}

std::span<float> AudioBuffer::floatChannel(int c)
{
    return channelRun(m_float, m_format, m_capacity, c);
}

std::span<const float> AudioBuffer::floatChannel(int c) const
{
    return const_cast<AudioBuffer*>(this)->floatChannel(c);
}

} // namespace kq
