#pragma once

#include "core/Call.h"
#include "telephony/AudioConverter.h"
#include "telephony/AudioEngine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kq {

// Carries a call's sound between the audio engine and one core Call: 160-sample 8 kHz
// microphone frames go to the call, speaker samples are pulled from it as the output asks, no
// more than asked.
// Start, restart and stop run one after another on a dedicated audio thread (the queue); the
// tap and render callbacks run on the engine's threads; everything they share is State,
// behind one mutex held only for short bookkeeping.
class CallAudio final {
public:
    struct State {
        std::shared_ptr<core::Call> call;
        bool muted = false; // microphone samples become zeros before framing
        std::vector<std::int16_t> mic;
        std::int64_t micFrames = 0;
        std::int64_t restarts = 0; // configuration changes received
        std::optional<QString> lastError;
    };
    // The error of the last failed attempt, or none when an engine runs.
    using Completion = std::function<void(std::optional<AudioError> error)>;
    // Waits between restart attempts: runs `fire` once `delay` has passed. Called on the queue;
    // `fire` may run on any thread while this CallAudio lives, and posts the attempt to the queue.
    using RestartTimer =
        std::function<void(std::chrono::milliseconds delay, std::function<void()> fire)>;

    static constexpr int frame = core::kFrameSamples;
    static constexpr std::uint32_t tapBufferSize = 960;
    static constexpr int maxRestartAttempts = 10;

    // The audio engine of this desktop (PulseAudio or PipeWire).
    CallAudio();
    // timeScale multiplies the restart delays (50 ms, then 200 ms).
    explicit CallAudio(AudioEngineFactory makeEngine, double timeScale = 1.0);
    CallAudio(AudioEngineFactory makeEngine, RestartTimer restartTimer);
    ~CallAudio();
    CallAudio(const CallAudio&) = delete;
    CallAudio& operator=(const CallAudio&) = delete;

    // Returns at once; the engine starts on the queue, which then calls completion.
    void start(std::shared_ptr<core::Call> call, Completion completion);
    // Returns at once. Once the queue has finished what was submitted before, switches the
    // bridged call without touching the engine, applying `muted` (when given) in the same step so
    // no microphone frame reaches the new call with the old call's mute. `done` then runs on
    // `context`'s thread (dropped when context is gone) with whether an engine existed: when
    // none does, nothing changes.
    void attach(std::shared_ptr<core::Call> call, std::optional<bool> muted = std::nullopt,
                QObject* context = nullptr, std::function<void(bool attached)> done = {});
    // Returns at once; stops the engine and resets the state (keeping muted) on the queue, then
    // runs `done` on `context`'s thread.
    void stop(QObject* context = nullptr, std::function<void()> done = {});
    // Whether an attach or stop was submitted whose work or reported result is still to come.
    bool busy() const { return m_busy->load() > 0; }

    // Single reads and writes of the state under the lock.
    bool muted() const;
    void setMuted(bool muted);
    std::int64_t micFrames() const;
    std::int64_t restarts() const;
    std::optional<QString> lastError() const;
    template <typename F> decltype(auto) withState(F&& f)
    {
        std::lock_guard guard(m_lock);
        return std::forward<F>(f)(m_state);
    }

    const AudioFormat& wireFormat() const { return m_wireFormat; }
    const AudioFormat& playFormat() const { return m_playFormat; }

    // Output capacity, in wire frames, for a tap buffer: frames × 8000 ÷ rate, truncated, + 16.
    // Absent for a rate that is not above 0 or a buffer too large to convert in one go.
    static std::optional<std::uint32_t> micCapacity(std::uint32_t frameLength, double sampleRate);

private:
    std::optional<AudioError> startEngine(std::shared_ptr<core::Call> call);
    void makeEngine(bool voiceProcessing);
    void teardown();
    void installMicTap(AudioEngine& engine);
    void onMic(const AudioBuffer& buffer, AudioConverter& converter);
    int render(std::uint32_t frameCount, std::span<const std::span<float>> buffers);
    void configurationChanged();
    void scheduleRestart(int attempt);
    void restart(int attempt);
    void resetState(std::shared_ptr<core::Call> call);
    // Runs `work` on the queue, then `report` (if any) on context's thread, counted in busy().
    void submit(std::function<void()> work, QObject* context, std::function<void()> report);

    AudioEngineFactory m_makeEngine;
    RestartTimer m_restartTimer;

    // Read and written on the queue only.
    std::unique_ptr<AudioEngine> m_engine;
    std::optional<int> m_configObserver;
    bool m_sourceAttached = false;

    QThread m_thread;
    QObject* m_queue = nullptr; // lives on m_thread; restart timers are its children
    // Shared with reports in flight, which may outlive this object with their receiver.
    std::shared_ptr<std::atomic<int>> m_busy = std::make_shared<std::atomic<int>>(0);

    mutable std::mutex m_lock;
    State m_state;

    const AudioFormat m_wireFormat{AudioFormat::Sample::Int16, core::kSampleRate, 1, true};
    const AudioFormat m_playFormat{AudioFormat::Sample::Float32, core::kSampleRate, 1, false};
};

} // namespace kq
