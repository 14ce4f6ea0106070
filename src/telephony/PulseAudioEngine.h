#pragma once

#include "telephony/AudioEngine.h"
#include "telephony/VoiceProcessing.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

namespace kq {

// The desktop's audio engine on libpulse (PulseAudio, or PipeWire through pipewire-pulse): a
// record and a playback stream of 8 kHz mono int16 with small buffers and media.role=phone,
// optional voice processing between the record stream and the tap, and device or default
// changes from the server's events, coalesced into one configuration change per burst.
// Callbacks run on the libpulse mainloop thread.
class PulseAudioEngine final : public AudioEngine {
public:
    struct Options {
        bool voiceProcessingAvailable = true;
        VoiceProcessing::Settings processing;
        std::chrono::milliseconds playbackBuffer{30};
        // How much the server asks for at a time: each request is a wake-up and a round trip.
        std::chrono::milliseconds playbackRequest{10};
        std::chrono::milliseconds captureFragment{20};
        // Quiet time after the last device event before the change is announced.
        std::chrono::milliseconds settleTime{150};
        // Devices by name; empty follows the server's defaults.
        std::string sink;
        std::string source;
    };
    struct Latency {
        std::chrono::microseconds playback{0};
        std::chrono::microseconds capture{0};
    };

    static AudioEngineFactory factory();
    static AudioEngineFactory factory(Options options);

    explicit PulseAudioEngine(Options options);
    ~PulseAudioEngine() override;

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

    // What the server reports for the running streams.
    std::optional<Latency> latency() const;

private:
    class Lock;
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onRead(pa_stream* s, std::size_t bytes, void* self);
    static void onWrite(pa_stream* s, std::size_t bytes, void* self);
    static void onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                        void* self);
    static void onServerInfo(pa_context* c, const pa_server_info* info, void* self);
    static void onSettled(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                          void* self);

    void connectContext(); // with the lock held
    void closeStreams();   // with the lock held
    void deviceEvent();
    void waitUntil(const std::function<bool()>& done, const char* what);
    [[noreturn]] void fail(int error, const QString& step);

    Options m_options;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_record = nullptr;
    pa_stream* m_playback = nullptr;
    pa_time_event* m_settle = nullptr;
    bool m_started = false;
    bool m_haveServerInfo = false;
    std::string m_defaultSink;
    std::string m_defaultSource;

    // Touched under the mainloop lock; used on the mainloop thread.
    std::unique_ptr<VoiceProcessing> m_processing;
    TapBlock m_tap;
    RenderBlock m_render;
    std::map<int, ConfigurationHandler> m_observers;
    int m_nextToken = 1;
    std::vector<std::int16_t> m_captured;
    int m_readsToDelay = 0; // capture reads until the echo delay is asked again
    std::vector<std::int16_t> m_processed;
    std::optional<AudioBuffer> m_tapBuffer;
    std::vector<float> m_rendered;
    std::vector<std::int16_t> m_played;
};

} // namespace kq
