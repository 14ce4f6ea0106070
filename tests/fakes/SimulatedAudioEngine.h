#pragma once

#include "telephony/AudioEngine.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kq::fakes {

// What a simulated engine does when CallAudio drives it. Copied into each new engine and
// changeable on a live one.
struct SimulatedAudioPlan {
    AudioFormat input{AudioFormat::Sample::Float32, 48000, 1, false};
    std::optional<AudioError> voiceProcessingError;
    // Start fails with this error, on every engine or only on those with voice processing.
    std::optional<AudioError> startError;
    std::optional<AudioError> startErrorWithVoiceProcessing;
    // Runs as an engine starts, on the thread that starts it, before anything else: a test
    // holds the start there until it lets it go.
    std::function<void()> whileStarting;
};

// An audio engine without hardware: the test feeds microphone buffers of any size and rate,
// asks for renders of any size and fires configuration changes, from any thread. Callbacks run
// on the test's thread under the engine's mutex, as a real engine's would run on its own.
class SimulatedAudioEngine final : public AudioEngine {
public:
    explicit SimulatedAudioEngine(const SimulatedAudioPlan& plan);
    ~SimulatedAudioEngine() override;

    // AudioEngine
    void setVoiceProcessingEnabled(bool enabled) override;
    AudioFormat inputFormat() const override;
    void installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) override;
    void removeTap() override;
    void attachSource(const AudioFormat& format, RenderBlock block) override;
    void detachSource() override;
    int addConfigurationObserver(ConfigurationHandler handler) override;
    void removeConfigurationObserver(int token) override;
    void prepare() override;
    void start() override;
    void stop() override;
    bool isRunning() const override;

    // Test side. feedMic hands one buffer to the tap while the engine runs (false otherwise).
    bool feedMic(const AudioBuffer& buffer);
    // Renders frameCount frames of the source's format into one buffer per channel while the
    // engine runs; absent otherwise.
    std::optional<std::vector<float>> render(std::uint32_t frameCount);
    // Calls render with an empty buffer list; returns the status, or absent when not running.
    std::optional<int> renderWithoutBuffers(std::uint32_t frameCount);
    void fireConfigurationChange();
    // The hardware goes away: the engine stops by itself, as after a device loss.
    void loseDevice();
    void setPlan(const SimulatedAudioPlan& plan);

    bool voiceProcessing() const;
    int startCount() const;
    int tapInstalls() const;
    std::uint32_t tapBufferSize() const;
    bool hasTap() const;
    bool hasSource() const;
    std::optional<AudioFormat> sourceFormat() const;
    int observerCount() const;
    // CallAudio let go of the engine; it is stopped and holds no callbacks any more.
    bool released() const;
    void release();

private:
    mutable std::recursive_mutex m_mutex;
    SimulatedAudioPlan m_plan;
    bool m_voiceProcessing = false;
    bool m_prepared = false;
    bool m_running = false;
    bool m_released = false;
    int m_starts = 0;
    int m_tapInstalls = 0;
    std::uint32_t m_tapBufferSize = 0;
    TapBlock m_tap;
    std::optional<AudioFormat> m_sourceFormat;
    RenderBlock m_render;
    std::map<int, ConfigurationHandler> m_observers;
    int m_nextToken = 1;
};

// Makes simulated engines for CallAudio and keeps them reachable for the test. Engines that
// CallAudio released stay alive here, so a test can check what was done to them.
class SimulatedAudio {
public:
    AudioEngineFactory factory();
    // Engines made so far, oldest first.
    std::vector<std::shared_ptr<SimulatedAudioEngine>> engines() const;
    std::shared_ptr<SimulatedAudioEngine> latest() const;
    int engineCount() const;
    void setPlan(const SimulatedAudioPlan& plan);

private:
    struct Shared {
        std::mutex mutex;
        SimulatedAudioPlan plan;
        std::vector<std::shared_ptr<SimulatedAudioEngine>> engines;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace kq::fakes
