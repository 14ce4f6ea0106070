/*
 * Runs WebRTC audio processing on the call's mono 16-bit samples. Speaker samples go through
 * analyzeFarEnd as the echo reference and microphone samples through processNearEnd. Each side
 * buffers its input and hands it over in whole chunks of 80 samples, keeping the remainder for the
 * next call, so the callers may pass reads of any length.
 */
#include "telephony/VoiceProcessing.h"

#include "core/Call.h"
#include "telephony/AudioError.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>

namespace kq {

namespace {

// Turns any WebRTC error code into an AudioError that carries that code and the name of the step.
void check(int result, const char* what)
{
    if (result != webrtc::AudioProcessing::kNoError)
        throw AudioError(QStringLiteral("webrtc"), result,
                         QString::fromLatin1(what) + QStringLiteral(" failed (%1)").arg(result));
}

// Copies exactly one chunk, so the caller must have at least 80 samples left from the given
// pointer.
void fillFrame(webrtc::AudioFrame& frame, const std::int16_t* samples)
{
    frame.sample_rate_hz_ = core::kSampleRate;
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = VoiceProcessing::chunk;
    std::copy_n(samples, VoiceProcessing::chunk, frame.data_);
}

} // namespace

VoiceProcessing::VoiceProcessing(Settings settings)
{
    webrtc::Config config;
    // The delay we report is an estimate (server buffers, resamplers, the room); let the
    // canceller find the true one and cover long echo paths.
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    // The analog AGC would need the source volume; we only apply digital gain.
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    // Each setup step below throws on failure, so a VoiceProcessing that gets constructed has all
    // its requested parts enabled.
    m_apm.reset(webrtc::AudioProcessing::Create(config));
    if (!m_apm)
        throw AudioError(QStringLiteral("webrtc"), -1,
                         QStringLiteral("audio processing could not be created"));
    check(m_apm->Initialize(core::kSampleRate, core::kSampleRate, core::kSampleRate,
                            webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                            webrtc::AudioProcessing::kMono),
          "initialisation");
    check(m_apm->high_pass_filter()->Enable(true), "high-pass filter");
    check(m_apm->echo_cancellation()->enable_drift_compensation(false), "drift compensation");
    check(m_apm->echo_cancellation()->Enable(true), "echo cancellation");
    if (settings.noiseSuppression) {
        check(m_apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate),
              "noise suppression level");
        check(m_apm->noise_suppression()->Enable(true), "noise suppression");
    }
    if (settings.gainControl) {
        check(m_apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital),
              "gain control mode");
        check(m_apm->gain_control()->Enable(true), "gain control");
    }
    // Room for four chunks (320 samples) in each buffer before it has to grow.
    m_far.reserve(4 * chunk);
    m_near.reserve(4 * chunk);
}

VoiceProcessing::~VoiceProcessing() = default;

void VoiceProcessing::setDelay(std::chrono::milliseconds delay)
{
    // The canceller accepts 0..500 ms.
    m_delayMs = int(std::clamp<std::int64_t>(delay.count(), 0, 500));
}

void VoiceProcessing::analyzeFarEnd(std::span<const std::int16_t> samples)
{
    m_far.insert(m_far.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    webrtc::AudioFrame frame;
    // A call with 200 samples processes two chunks (160 samples), and the last 40 wait in m_far
    // for the next call.
    while (m_far.size() - used >= std::size_t(chunk)) {
        fillFrame(frame, m_far.data() + used);
        m_apm->ProcessReverseStream(&frame);
        used += chunk;
    }
    m_far.erase(m_far.begin(), m_far.begin() + std::ptrdiff_t(used));
}

void VoiceProcessing::processNearEnd(std::span<const std::int16_t> samples,
                                     std::vector<std::int16_t>& out)
{
    m_near.insert(m_near.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    webrtc::AudioFrame frame;
    while (m_near.size() - used >= std::size_t(chunk)) {
        fillFrame(frame, m_near.data() + used);
        // The delay is set again before every ProcessStream, which WebRTC expects for each
        // near-end frame.
        m_apm->set_stream_delay_ms(m_delayMs);
        // A chunk that fails to process goes out as captured rather than not at all.
        if (m_apm->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError)
            out.insert(out.end(), frame.data_, frame.data_ + chunk);
        else
            out.insert(out.end(), m_near.begin() + std::ptrdiff_t(used),
                       m_near.begin() + std::ptrdiff_t(used + chunk));
        used += chunk;
    }
    m_near.erase(m_near.begin(), m_near.begin() + std::ptrdiff_t(used));
}

} // namespace kq
