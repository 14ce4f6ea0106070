#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

namespace kq {

// Echo cancellation, noise suppression and gain control for the microphone, in the 8 kHz
// mono domain of the call, with the speaker samples as the echo reference. Works in 10 ms
// chunks; not thread-safe (the engine calls it from its one audio thread).
class VoiceProcessing {
public:
    struct Settings {
        bool noiseSuppression = true;
        bool gainControl = true;
    };
    static constexpr int chunk = 80; // 10 ms at 8 kHz

    // Throws AudioError (domain "webrtc") when the processing cannot be set up.
    explicit VoiceProcessing(Settings settings);
    ~VoiceProcessing();
    VoiceProcessing(const VoiceProcessing&) = delete;
    VoiceProcessing& operator=(const VoiceProcessing&) = delete;

    // Time between a speaker sample handed to analyzeFarEnd and its echo reaching
    // processNearEnd.
    void setDelay(std::chrono::milliseconds delay);
    void analyzeFarEnd(std::span<const std::int16_t> samples);
    // Appends the processed samples of every whole chunk to `out`; the rest waits.
    void processNearEnd(std::span<const std::int16_t> samples, std::vector<std::int16_t>& out);

private:
    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    std::vector<std::int16_t> m_far;
    std::vector<std::int16_t> m_near;
    int m_delayMs = 0;
};

} // namespace kq
