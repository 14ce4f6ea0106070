// Call audio on the desktop's sound server: the latency the audio path adds and the CPU it
// takes per second of call, with and without voice processing. Run it under
// scripts/with-services --pulse (a null sink whose monitor is the default source, so what the
// speaker plays comes straight back as the microphone).
#include "telephony/CallAudio.h"
#include "telephony/PulseAudioEngine.h"
#include "telephony/VoiceProcessing.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using namespace kq;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Plays a click every half second and notes when each click reaches the speaker and when it
// came back in a microphone frame. A frame is pulled ahead of its playing: the click is
// timestamped at its sample, the pull time plus what the playback stream holds before it
// (within one request, 10 ms). bench_callpath times both ends in one recording instead.
class ClickCall final : public core::Call {
public:
    void answer() override {}
    void hangUp() override {}
    void setHold(bool) override {}
    void transfer(const QString&) override {}
    void sendDtmf(QChar) override {}
    QString callId() const override { return QStringLiteral("bench"); }
    QString remote() const override { return QStringLiteral("bench"); }
    std::optional<QString> remoteDisplayName() const override { return std::nullopt; }
    core::CallStatistics statistics() const override { return {}; }
    std::vector<std::uint64_t> counters() const override { return {0, 0}; }

    std::size_t pullSpeakerFrame(std::span<std::int16_t> out) override
    {
        std::lock_guard g(m_mutex);
        const std::size_t n = core::kFrameSamples;
        for (std::size_t i = 0; i < n; ++i, ++m_sample) {
            const bool click = m_clicks && m_sample % 4000 == 0;
            out[i] = click ? std::int16_t(24000) : std::int16_t(0);
            if (click)
                m_pulledAt = Clock::now() +
                             (m_playbackDelay ? m_playbackDelay() : Clock::duration()) +
                             std::chrono::microseconds(i * 125);
        }
        return n;
    }
    void pushMicFrame(std::span<const std::int16_t> frame) override
    {
        const auto now = Clock::now();
        std::lock_guard g(m_mutex);
        ++m_frames;
        for (std::size_t p = 0; p < frame.size(); ++p) {
            if (std::abs(frame[p]) < 8000 || !m_pulledAt)
                continue;
            // The frame was pushed when its last sample arrived; the click came earlier.
            const auto framing = std::chrono::microseconds((frame.size() - 1 - p) * 125);
            m_latencies.push_back(
                std::chrono::duration<double, std::milli>(now - *m_pulledAt - framing).count());
            m_pulledAt.reset();
            break;
        }
    }
    // How long audio written to the playback stream now takes to be played; called on the
    // engine's thread while it asks for audio.
    void setPlaybackDelay(std::function<Clock::duration()> delay)
    {
        std::lock_guard g(m_mutex);
        m_playbackDelay = std::move(delay);
    }
    void setClicks(bool on)
    {
        std::lock_guard g(m_mutex);
        m_clicks = on;
    }
    std::vector<double> latencies()
    {
        std::lock_guard g(m_mutex);
        return m_latencies;
    }
    std::int64_t frames()
    {
        std::lock_guard g(m_mutex);
        return m_frames;
    }

private:
    std::mutex m_mutex;
    bool m_clicks = true;
    std::int64_t m_sample = 1;
    std::optional<Clock::time_point> m_pulledAt; // when the click plays
    std::function<Clock::duration()> m_playbackDelay;
    std::vector<double> m_latencies;
    std::int64_t m_frames = 0;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Run {
    double cpuPercent = 0;
    double reportedPlaybackMs = 0;
    double reportedCaptureMs = 0;
    std::vector<double> roundTrips;
};

Run runCall(bool voiceProcessing, double seconds)
{
    PulseAudioEngine::Options options;
    options.voiceProcessingAvailable = voiceProcessing;
    std::atomic<PulseAudioEngine*> engine{nullptr}; // made on the audio thread
    auto base = PulseAudioEngine::factory(options);
    CallAudio audio([&]() -> std::unique_ptr<AudioEngine> {
        auto e = base();
        engine = static_cast<PulseAudioEngine*>(e.get());
        return e;
    });
    auto call = std::make_shared<ClickCall>();
    // Asked from the engine's own render callback, which the engine allows.
    call->setPlaybackDelay([&engine]() -> Clock::duration {
        PulseAudioEngine* e = engine.load();
        const auto latency = e ? e->latency() : std::nullopt;
        return latency ? latency->playback : Clock::duration();
    });
    std::promise<std::optional<AudioError>> started;
    audio.start(call, [&](std::optional<AudioError> e) { started.set_value(e); });
    if (auto e = started.get_future().get(); e && voiceProcessing)
        qFatal("audio did not start: %s", e->what());
    // Let the streams settle before measuring.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (call->frames() < 50 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Run run;
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    int samples = 0;
    while (Clock::now() - wall0 < std::chrono::duration<double>(seconds)) {
        // The main thread only samples; it sleeps so that the process's CPU time is the
        // audio threads'.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (auto l = engine.load()->latency()) {
            run.reportedPlaybackMs += double(l->playback.count()) / 1000;
            run.reportedCaptureMs += double(l->capture.count()) / 1000;
            ++samples;
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    run.cpuPercent = 100 * (cpuSeconds() - cpu0) / wall;
    run.reportedPlaybackMs /= std::max(samples, 1);
    run.reportedCaptureMs /= std::max(samples, 1);
    run.roundTrips = call->latencies();
    audio.stop();
    return run;
}

// CPU of the voice processing alone, per second of call audio.
double processingMicrosecondsPerSecond()
{
    VoiceProcessing vp(VoiceProcessing::Settings{});
    vp.setDelay(std::chrono::milliseconds(40));
    std::vector<std::int16_t> far(160), near(160), out;
    out.reserve(320);
    const int seconds = 60;
    const double cpu0 = cpuSeconds();
    for (int f = 0; f < seconds * 50; ++f) {
        for (int i = 0; i < 160; ++i) {
            const double t = (f * 160 + i) / 8000.0;
            far[std::size_t(i)] = std::int16_t(6000 * std::sin(2 * std::numbers::pi * 440 * t));
            near[std::size_t(i)] = std::int16_t(far[std::size_t(i)] / 3 +
                                                3000 * std::sin(2 * std::numbers::pi * 600 * t));
        }
        vp.analyzeFarEnd(far);
        out.clear();
        vp.processNearEnd(near, out);
    }
    return (cpuSeconds() - cpu0) / seconds * 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;

    std::printf("voice processing alone: %.0f us CPU per second of call\n",
                processingMicrosecondsPerSecond());
    for (bool vp : {false, true}) {
        const Run run = runCall(vp, seconds);
        std::printf("%s: CPU %.2f %% of one core; server-reported buffers: playback %.1f ms, "
                    "capture %.1f ms",
                    vp ? "with voice processing" : "without voice processing", run.cpuPercent,
                    run.reportedPlaybackMs, run.reportedCaptureMs);
        if (!vp && !run.roundTrips.empty())
            std::printf("; speaker-to-microphone round trip: median %.1f ms, max %.1f ms over %zu "
                        "clicks",
                        median(run.roundTrips),
                        *std::max_element(run.roundTrips.begin(), run.roundTrips.end()),
                        run.roundTrips.size());
        std::printf("\n");
    }
    return 0;
}
