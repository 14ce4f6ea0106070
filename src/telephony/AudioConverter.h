#pragma once

#include "telephony/AudioBuffer.h"
#include "telephony/AudioError.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct SpeexResamplerState_;

namespace kq {

// Converts PCM of one format to 16-bit mono: mixes the channels down, changes the sample type
// and resamples (speexdsp). It keeps the resampler's history, so it belongs to one stream.
class AudioConverter {
public:
    // Answers the converter's request for input: a buffer, or nullptr for "no data now".
    using InputBlock = std::function<const AudioBuffer*()>;

    // Absent when no conversion between the formats exists.
    static std::unique_ptr<AudioConverter> make(const AudioFormat& from, const AudioFormat& to);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Fills `out` from the input the block hands over until it says "no data now" or `out` is
    // full; sets out's frame length. An error leaves out's frame length at what was written.
    std::optional<AudioError> convert(AudioBuffer& out, const InputBlock& input);

    const AudioFormat& inputFormat() const { return m_from; }

private:
    AudioConverter(const AudioFormat& from, const AudioFormat& to);

    AudioFormat m_from;
    AudioFormat m_to;
    SpeexResamplerState_* m_resampler = nullptr;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
};

} // namespace kq
