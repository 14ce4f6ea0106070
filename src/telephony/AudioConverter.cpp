/*
 * Turns PCM of any supported input format into 16-bit mono. make() checks both formats and creates
 * a speexdsp resampler only when the two rates differ. convert() pulls input buffers through the
 * caller's block and averages their channels into float mono on the int16 scale. It then resamples
 * when needed, rounds and clamps into `out`. The resampler's history and the scratch vectors
 * persist from call to call, so one converter serves one stream.
 */
#include "telephony/AudioConverter.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>

namespace kq {

namespace {
constexpr int kResamplerQuality = 3; // speexdsp's VoIP setting
constexpr double kMaxRate = 384000;

// Accepts whole positive rates up to kMaxRate, because speexdsp takes integer rates. A rate such
// as 44100.5 is refused, and NaN fails every comparison.
bool usableRate(double rate)
{
    return rate > 0 && rate <= kMaxRate && std::floor(rate) == rate;
}
} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& from, const AudioFormat& to)
{
    // Only mono Int16 output is produced, from 1 to 32 input channels.
    if (!usableRate(from.sampleRate) || !usableRate(to.sampleRate) || from.channels < 1 ||
        from.channels > 32 || to.channels != 1 || to.sample != AudioFormat::Sample::Int16)
        return nullptr;
    std::unique_ptr<AudioConverter> c(new AudioConverter(from, to));
    if (from.sampleRate != to.sampleRate) {
        int err = 0;
        c->m_resampler = speex_resampler_init(1, spx_uint32_t(from.sampleRate),
                                              spx_uint32_t(to.sampleRate), kResamplerQuality, &err);
        // Returning here destroys `c`, whose destructor frees any resampler that was created.
        if (!c->m_resampler || err != RESAMPLER_ERR_SUCCESS)
            return nullptr;
        // Asks speexdsp not to emit the leading zeros of its initial latency.
        speex_resampler_skip_zeros(c->m_resampler);
    }
    return c;
}

AudioConverter::AudioConverter(const AudioFormat& from, const AudioFormat& to)
    : m_from(from), m_to(to)
{}

AudioConverter::~AudioConverter()
{
    if (m_resampler)
        speex_resampler_destroy(m_resampler);
}

std::optional<AudioError> AudioConverter::convert(AudioBuffer& out, const InputBlock& input)
{
    if (out.format() != m_to)
        return AudioError(QStringLiteral("CallAudio"), 3,
                          QStringLiteral("output format ") + out.format().description() +
                              QStringLiteral(" is not ") + m_to.description());
    auto dst = out.int16Channel(0);
    std::uint32_t written = 0;
    out.setFrameLength(0);
    while (written < out.frameCapacity()) {
        const AudioBuffer* in = input();
        if (!in)
            break;
        if (in->format() != m_from)
            return AudioError(QStringLiteral("CallAudio"), 2,
                              QStringLiteral("buffer format ") + in->format().description() +
                                  QStringLiteral(" is not ") + m_from.description());
        const std::uint32_t frames = in->frameLength();
        const int ch = m_from.channels;
        m_mono.assign(frames, 0.0f);
        // Mix down to one channel in the int16 range.
        auto add = [&](auto samples, float scale) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                float sum = 0;
                for (int c = 0; c < ch; ++c) {
                    // Deinterleaved channel c starts at c × capacity. With capacity 960, channel
                    // 1's frame 5 sits at index 965.
                    const auto index = m_from.interleaved
                                           ? std::size_t(i) * ch + c
                                           : std::size_t(c) * in->frameCapacity() + i;
                    sum += float(samples[index]);
                }
                // Averages the channels. Float stereo 0.5 and 0.25 gives 0.75 × 32768 ÷ 2 = 12288.
                m_mono[i] = sum * scale / float(ch);
            }
        };
        if (m_from.sample == AudioFormat::Sample::Int16) {
            auto s = in->int16Channel(0);
            add(s.data(), 1.0f);
        } else {
            auto s = in->floatChannel(0);
            add(s.data(), 32768.0f);
        }
        const float* samples = m_mono.data();
        std::uint32_t count = frames;
        if (m_resampler) {
            spx_uint32_t inLen = frames;
            // Output room is limited to what `out` has left. speexdsp rewrites inLen and outLen to
            // the counts consumed and produced.
            spx_uint32_t outLen = out.frameCapacity() - written;
            m_resampled.resize(outLen);
            speex_resampler_process_float(m_resampler, 0, m_mono.data(), &inLen, m_resampled.data(),
                                          &outLen);
            samples = m_resampled.data();
            count = outLen;
        }
        // Needed on the path without resampling, where the frames given can exceed the room left.
        count = std::min(count, out.frameCapacity() - written);
        for (std::uint32_t i = 0; i < count; ++i)
            dst[written + i] = std::int16_t(std::clamp(std::lround(samples[i]), -32768L, 32767L));
        written += count;
        out.setFrameLength(written);
    }
    return std::nullopt;
}

} // namespace kq
