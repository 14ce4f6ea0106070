/*
 * Drives call audio through a libpulse threaded mainloop. start connects a context, opens a
 * playback and a record stream, and waits for both to be ready. From then on the mainloop thread
 * pulls speaker samples from the render block in onWrite, and pushes microphone samples through
 * optional voice processing to the tap in onRead. Calls from other threads take the mainloop lock
 * around every member the callbacks also use, and waitUntil sleeps on that lock until a callback
 * signals. Device and default changes from the server restart one settle timer, whose expiry calls
 * every configuration observer.
 */
#include "telephony/PulseAudioEngine.h"

#include "core/Call.h"

#include <algorithm>
#include <cmath>

namespace kq {

namespace {

const QString kDomain = QStringLiteral("pulse");
const AudioFormat kFormat{AudioFormat::Sample::Int16, core::kSampleRate, 1, true};
// Bounds each waitUntil: connecting, the server info query and the stream setup each get their own
// five seconds.
constexpr auto kConnectTimeout = std::chrono::seconds(5);
// Capture reads between two updates of the echo delay (about half a second).
constexpr int kReadsPerDelay = 25;

// Converts a duration into a byte count of mono int16 at the call rate. The multiplication comes
// before the division, so 30 ms at 8 kHz gives 30 * 8000 / 1000 = 240 samples, which is 480 bytes.
std::uint32_t bytesFor(std::chrono::milliseconds ms)
{
    return std::uint32_t(ms.count() * core::kSampleRate / 1000) * sizeof(std::int16_t);
}

// A null stream counts as not good, so callers need no separate null check.
bool isGood(pa_stream* s)
{
    return s && pa_stream_get_state(s) == PA_STREAM_READY;
}

} // namespace

// The mainloop's lock. Callbacks run on the mainloop thread with it held already, and libpulse
// aborts the process when that thread takes it again: there it is not taken.
class PulseAudioEngine::Lock {
public:
    // On the mainloop thread m_loop stays null, so the destructor skips the unlock as well and
    // lock and unlock stay paired.
    explicit Lock(pa_threaded_mainloop* loop)
        : m_loop(pa_threaded_mainloop_in_thread(loop) ? nullptr : loop)
    {
        if (m_loop)
            pa_threaded_mainloop_lock(m_loop);
    }
    ~Lock()
    {
        if (m_loop)
            pa_threaded_mainloop_unlock(m_loop);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

AudioEngineFactory PulseAudioEngine::factory()
{
    return factory(Options{});
}

AudioEngineFactory PulseAudioEngine::factory(Options options)
{
    // The options are captured by value, so every engine the factory makes gets the same settings.
    return [options]() -> std::unique_ptr<AudioEngine> {
        return std::make_unique<PulseAudioEngine>(options);
    };
}

// When the mainloop cannot be created or started, m_loop stays null. Methods that need it then
// return a neutral value (nothing, 0, false, nullopt), while start and enabling voice processing
// throw PA_ERR_INTERNAL.
PulseAudioEngine::PulseAudioEngine(Options options) : m_options(options)
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop) {
        pa_threaded_mainloop_set_name(m_loop, "kq-pulse");
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }
}

// Teardown happens under the lock so no callback runs in the middle of it. The thread is stopped
// only after the lock is released, because libpulse requires the mainloop to be unlocked when it
// is stopped.
PulseAudioEngine::~PulseAudioEngine()
{
    if (!m_loop)
        return;
    {
        Lock lock(m_loop);
        closeStreams();
        m_started = false;
        if (m_settle) {
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_settle);
            m_settle = nullptr;
        }
        if (m_context) {
            // The callbacks are cleared before the disconnect, so the context cannot call back
            // into an engine that is going away.
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// onRead uses m_processing with the mainloop lock held, so both the swap and the reset happen
// under the lock.
void PulseAudioEngine::setVoiceProcessingEnabled(bool enabled)
{
    if (!enabled) {
        if (m_loop) {
            Lock lock(m_loop);
            m_processing.reset();
        }
        return;
    }
    if (!m_options.voiceProcessingAvailable)
        throw AudioError(QStringLiteral("webrtc"), -2,
                         QStringLiteral("echo cancellation is not available"));
    // Built before the lock is taken, so a constructor that throws AudioError leaves the current
    // processing in place.
    auto processing = std::make_unique<VoiceProcessing>(m_options.processing);
    if (!m_loop)
        throw AudioError(kDomain, PA_ERR_INTERNAL, QString::fromUtf8(pa_strerror(PA_ERR_INTERNAL)));
    Lock lock(m_loop);
    m_processing = std::move(processing);
}

AudioFormat PulseAudioEngine::inputFormat() const
{
    // The server resamples and mixes to what we ask for.
    return kFormat;
}

// The requested size and format are ignored: each tap call gets one whole capture read, in
// kFormat.
void PulseAudioEngine::installTap(std::uint32_t, const AudioFormat&, TapBlock block)
{
    if (!m_loop)
        return;
    Lock lock(m_loop);
    m_tap = std::move(block);
}

void PulseAudioEngine::removeTap()
{
    if (!m_loop)
        return;
    Lock lock(m_loop);
    m_tap = nullptr;
}

void PulseAudioEngine::attachSource(const AudioFormat&, RenderBlock block)
{
    if (!m_loop)
        return;
    Lock lock(m_loop);
    m_render = std::move(block);
}

void PulseAudioEngine::detachSource()
{
    if (!m_loop)
        return;
    Lock lock(m_loop);
    m_render = nullptr;
}

// Tokens start at 1 and only grow, so the 0 returned without a mainloop never names an observer.
int PulseAudioEngine::addConfigurationObserver(ConfigurationHandler handler)
{
    if (!m_loop)
        return 0;
    Lock lock(m_loop);
    m_observers.emplace(m_nextToken, std::move(handler));
    return m_nextToken++;
}

void PulseAudioEngine::removeConfigurationObserver(int token)
{
    if (!m_loop)
        return;
    Lock lock(m_loop);
    m_observers.erase(token);
}

void PulseAudioEngine::prepare() {}

// Always called with the lock held. The streams are closed before the throw so a failed start
// leaves none half open; the context is kept and reused, or rebuilt, by the next connectContext.
// The exception unwinds through the caller's Lock, which releases the mainloop.
void PulseAudioEngine::fail(int error, const QString& step)
{
    closeStreams();
    m_started = false;
    throw AudioError(kDomain, error, step + QString::fromUtf8(pa_strerror(error)));
}

// Must be called with the lock held: pa_threaded_mainloop_wait releases it while sleeping and
// retakes it before returning, so done() is always checked under the lock.
void PulseAudioEngine::waitUntil(const std::function<bool()>& done, const char* what)
{
    // The mainloop signals on every state change; the deadline covers a server that hangs.
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    pa_time_event* wake = nullptr;
    auto* api = pa_threaded_mainloop_get_api(m_loop);
    timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), std::chrono::microseconds(kConnectTimeout).count());
    // A one-shot timer at the deadline signals the loop, so the wait also ends when the server
    // never changes state.
    wake = api->time_new(
        api, &tv,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        m_loop);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // Freed before fail, because fail throws and the line after the loop would never run.
            api->time_free(wake);
            fail(PA_ERR_TIMEOUT, QString::fromLatin1(what) + QStringLiteral(": "));
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    api->time_free(wake);
}

// Must be called with the lock held. A context that is already ready is reused across starts; one
// in any other state (still connecting, failed or terminated) is dropped and a new one is built.
void PulseAudioEngine::connectContext()
{
    if (m_context) {
        const auto state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            return;
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "palvox KQ");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "net.palvox.kq");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "palvox KQ", props);
    pa_proplist_free(props);
    if (!m_context)
        fail(PA_ERR_INTERNAL, QStringLiteral("connect: "));
    pa_context_set_state_callback(m_context, &PulseAudioEngine::onContextState, this);
    // NOAUTOSPAWN means no server is launched; without a running server the context fails and
    // connect reports the error.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        fail(pa_context_errno(m_context), QStringLiteral("connect: "));
    // Stops on ready or on any failed state; the check after it tells the two apart.
    waitUntil(
        [this] {
            const auto s = pa_context_get_state(m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        "connect");
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        fail(pa_context_errno(m_context), QStringLiteral("connect: "));

    pa_context_set_subscribe_callback(m_context, &PulseAudioEngine::onEvent, this);
    pa_operation* op = pa_context_subscribe(m_context,
                                            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK |
                                                                   PA_SUBSCRIPTION_MASK_SOURCE |
                                                                   PA_SUBSCRIPTION_MASK_SERVER),
                                            nullptr, nullptr);
    // The subscribe result is not waited for; only the operation reference is dropped.
    if (op)
        pa_operation_unref(op);
    // The defaults as they are now: later server events are compared with them.
    m_haveServerInfo = false;
    // Waiting here makes start return only once the current defaults are stored. onServerInfo
    // signals the loop, which wakes this wait.
    if (pa_operation* info =
            pa_context_get_server_info(m_context, &PulseAudioEngine::onServerInfo, this)) {
        waitUntil([&] { return pa_operation_get_state(info) != PA_OPERATION_RUNNING; },
                  "server info");
        pa_operation_unref(info);
    }
}

// The whole setup runs under the lock, so no stream callback can run before waitUntil releases it.
// A second start first closes the old streams and reconnects.
void PulseAudioEngine::start()
{
    if (!m_loop)
        throw AudioError(kDomain, PA_ERR_INTERNAL, QString::fromUtf8(pa_strerror(PA_ERR_INTERNAL)));
    Lock lock(m_loop);
    closeStreams();
    connectContext();

    const pa_sample_spec spec{PA_SAMPLE_S16LE, core::kSampleRate, 1};
    auto makeStream = [&](const char* name) {
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
        // We cancel the echo ourselves; a server-side canceller on top would fight ours.
        pa_proplist_sets(props, "filter.suppress", "echo-cancel");
        pa_stream* s = pa_stream_new_with_proplist(m_context, name, &spec, nullptr, props);
        pa_proplist_free(props);
        if (!s)
            fail(pa_context_errno(m_context), QStringLiteral("stream: "));
        pa_stream_set_state_callback(s, &PulseAudioEngine::onStreamState, this);
        return s;
    };
    m_playback = makeStream("call speaker");
    m_record = makeStream("call microphone");
    pa_stream_set_write_callback(m_playback, &PulseAudioEngine::onWrite, this);
    pa_stream_set_read_callback(m_record, &PulseAudioEngine::onRead, this);

    // ADJUST_LATENCY makes tlength the target for the whole latency, and the timing flags let
    // pa_stream_get_latency answer from interpolated timing, which onRead and latency() rely on.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                         PA_STREAM_INTERPOLATE_TIMING);
    pa_buffer_attr play{};
    // A value of -1 leaves that buffer field to the server. With the defaults and 8 kHz, playback
    // targets 480 bytes and requests 160 at a time, and capture arrives in fragments of 320 bytes
    // (20 ms).
    play.maxlength = std::uint32_t(-1);
    play.tlength = bytesFor(m_options.playbackBuffer);
    play.prebuf = std::uint32_t(-1);
    play.minreq = bytesFor(m_options.playbackRequest);
    play.fragsize = std::uint32_t(-1);
    pa_buffer_attr rec{};
    rec.maxlength = std::uint32_t(-1);
    rec.tlength = std::uint32_t(-1);
    rec.prebuf = std::uint32_t(-1);
    rec.minreq = std::uint32_t(-1);
    rec.fragsize = bytesFor(m_options.captureFragment);
    // An empty name becomes null, which libpulse takes as the server's default device.
    auto device = [](const std::string& name) { return name.empty() ? nullptr : name.c_str(); };
    if (pa_stream_connect_playback(m_playback, device(m_options.sink), &play, flags, nullptr,
                                   nullptr) < 0)
        fail(pa_context_errno(m_context), QStringLiteral("playback: "));
    if (pa_stream_connect_record(m_record, device(m_options.source), &rec, flags) < 0)
        fail(pa_context_errno(m_context), QStringLiteral("record: "));
    auto settled = [](pa_stream* s) {
        const auto state = pa_stream_get_state(s);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    };
    // Waits until each stream is either ready or failed; the isGood checks after it then name
    // which one failed.
    waitUntil([&] { return settled(m_playback) && settled(m_record); }, "streams");
    if (!isGood(m_playback))
        fail(pa_context_errno(m_context), QStringLiteral("playback: "));
    if (!isGood(m_record))
        fail(pa_context_errno(m_context), QStringLiteral("record: "));
    m_started = true;
}

void PulseAudioEngine::stop()
{
    if (!m_loop)
        return;
    Lock lock(m_loop);
    closeStreams();
    m_started = false;
}

// Callbacks are cleared first so a stream being torn down cannot call back. Only streams still in
// a good state are disconnected before the reference is dropped.
void PulseAudioEngine::closeStreams()
{
    for (pa_stream** s : {&m_record, &m_playback}) {
        if (!*s)
            continue;
        pa_stream_set_state_callback(*s, nullptr, nullptr);
        pa_stream_set_read_callback(*s, nullptr, nullptr);
        pa_stream_set_write_callback(*s, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(*s)))
            pa_stream_disconnect(*s);
        pa_stream_unref(*s);
        *s = nullptr;
    }
    m_captured.clear();
    // Zero makes the first capture read after a restart ask for the echo delay at once.
    m_readsToDelay = 0;
}

bool PulseAudioEngine::isRunning() const
{
    if (!m_loop)
        return false;
    Lock lock(m_loop);
    // m_started alone is not enough: a stream that failed after start, for example because the
    // server went away, also makes this false.
    return m_started && isGood(m_playback) && isGood(m_record);
}

std::optional<PulseAudioEngine::Latency> PulseAudioEngine::latency() const
{
    if (!m_loop)
        return std::nullopt;
    Lock lock(m_loop);
    if (!isGood(m_playback) || !isGood(m_record))
        return std::nullopt;
    pa_usec_t play = 0, rec = 0;
    int negative = 0;
    // Fails, giving nullopt, while the server has not yet sent timing data for the stream.
    if (pa_stream_get_latency(m_playback, &play, &negative) < 0)
        return std::nullopt;
    if (pa_stream_get_latency(m_record, &rec, &negative) < 0)
        return std::nullopt;
    return Latency{std::chrono::microseconds(play), std::chrono::microseconds(rec)};
}

// Both state callbacks only wake waitUntil, whose predicate reads the new state itself.
void PulseAudioEngine::onContextState(pa_context*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioEngine*>(self)->m_loop, 0);
}

void PulseAudioEngine::onStreamState(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioEngine*>(self)->m_loop, 0);
}

void PulseAudioEngine::onRead(pa_stream* s, std::size_t, void* p)
{
    auto* self = static_cast<PulseAudioEngine*>(p);
    auto& captured = self->m_captured;
    captured.clear();
    // Every call into libpulse costs a system call or two: peek until it hands out nothing.
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Each peek that returned data must be followed by a drop before the next peek. A null pointer
    // with a non-zero size marks a hole, which is filled with that many zero samples.
    while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
        const std::size_t samples = bytes / sizeof(std::int16_t);
        if (data) {
            const auto* in = static_cast<const std::int16_t*>(data);
            captured.insert(captured.end(), in, in + samples);
        } else {
            captured.insert(captured.end(), samples, 0); // a hole in the stream
        }
        pa_stream_drop(s);
    }
    if (captured.empty())
        return;
    std::span<const std::int16_t> out = captured;
    if (self->m_processing) {
        // The delay is a hint for a canceller that finds the echo itself; it changes slowly.
        pa_usec_t play = 0, rec = 0;
        int negative = 0;
        // The post-decrement counts reads down. When a latency query fails, the counter keeps
        // going below zero, so the next read tries again. After a success it is reset to 25, which
        // with 20 ms fragments is about half a second.
        if (self->m_readsToDelay-- <= 0 && self->m_playback &&
            pa_stream_get_latency(self->m_playback, &play, &negative) == 0 &&
            pa_stream_get_latency(s, &rec, &negative) == 0) {
            // The sum of both latencies, for example 30 ms of playback and 20 ms of capture, gives
            // setDelay(50 ms).
            self->m_processing->setDelay(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::microseconds(play + rec)));
            self->m_readsToDelay = kReadsPerDelay;
        }
        self->m_processed.clear();
        self->m_processing->processNearEnd(captured, self->m_processed);
        out = self->m_processed;
    }
    // Processing holds back partial chunks, so a read of 60 samples against 80-sample chunks
    // yields nothing, and the tap is not called for it.
    if (out.empty() || !self->m_tap)
        return;
    // One buffer kept across reads: it grows to the largest read and is not allocated again.
    auto& buffer = self->m_tapBuffer;
    if (!buffer || buffer->frameCapacity() < out.size()) {
        buffer = AudioBuffer::make(kFormat, std::uint32_t(out.size()));
        // When no buffer can be made, this read is skipped for the tap only.
        if (!buffer)
            return;
    }
    std::copy(out.begin(), out.end(), buffer->int16Channel(0).begin());
    buffer->setFrameLength(std::uint32_t(out.size()));
    self->m_tap(*buffer);
}

// bytes is what the server asks for; half of it is the number of mono int16 frames.
void PulseAudioEngine::onWrite(pa_stream* s, std::size_t bytes, void* p)
{
    auto* self = static_cast<PulseAudioEngine*>(p);
    const std::size_t frames = bytes / sizeof(std::int16_t);
    if (frames == 0)
        return;
    auto& rendered = self->m_rendered;
    auto& played = self->m_played;
    // The floats are zeroed first, so without a render block, or with one that writes nothing, the
    // speaker gets silence.
    rendered.assign(frames, 0.0f);
    played.resize(frames);
    if (self->m_render) {
        const std::span<float> channel(rendered);
        self->m_render(std::uint32_t(frames), std::span<const std::span<float>>(&channel, 1));
    }
    for (std::size_t i = 0; i < frames; ++i)
        played[i] = std::int16_t(std::clamp(std::lround(rendered[i] * 32768.0f), -32768L, 32767L));
    // The canceller's reference is exactly the int16 samples written to the speaker.
    if (self->m_processing)
        self->m_processing->analyzeFarEnd(played);
    // With no free callback, libpulse copies the data, so m_played can be reused on the next
    // request.
    pa_stream_write(s, played.data(), frames * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE);
}

void PulseAudioEngine::onEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t,
                               void* p)
{
    auto* self = static_cast<PulseAudioEngine*>(p);
    // The event type packs a facility and a change kind, and the two masks split them apart.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        // Server changes include unrelated ones; only a new default device counts.
        if (pa_operation* op = pa_context_get_server_info(c, &PulseAudioEngine::onServerInfo, p))
            pa_operation_unref(op);
        return;
    }
    // Sinks and sources change state all the time (suspend, volume); only devices that come
    // or go change the configuration.
    if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)
        self->deviceEvent();
}

// Runs both for connectContext's query and for the queries started by server events. A null info
// carries no data and changes nothing.
void PulseAudioEngine::onServerInfo(pa_context*, const pa_server_info* info, void* p)
{
    auto* self = static_cast<PulseAudioEngine*>(p);
    if (!info)
        return;
    const std::string sink = info->default_sink_name ? info->default_sink_name : "";
    const std::string source = info->default_source_name ? info->default_source_name : "";
    // The first answer after a connect only records the defaults: m_haveServerInfo is false then,
    // so no change is announced.
    const bool changed =
        self->m_haveServerInfo && (sink != self->m_defaultSink || source != self->m_defaultSource);
    self->m_defaultSink = sink;
    self->m_defaultSource = source;
    self->m_haveServerInfo = true;
    if (changed)
        self->deviceEvent();
    // Wakes connectContext when it is waiting for this answer; when nobody waits, the signal has
    // no effect.
    pa_threaded_mainloop_signal(self->m_loop, 0);
}

// Called only from mainloop callbacks. Each event pushes the one timer back, so events at 0, 40
// and 100 ms with the default 150 ms settle time give a single announcement at 250 ms.
void PulseAudioEngine::deviceEvent()
{
    // A plug or a switch arrives as a burst of events; announce it once, when it has settled.
    const auto at =
        pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(m_options.settleTime).count());
    if (m_settle)
        pa_context_rttime_restart(m_context, m_settle, at);
    else
        m_settle = pa_context_rttime_new(m_context, at, &PulseAudioEngine::onSettled, this);
}

// The timer fires once. It is freed and m_settle is cleared, so the next device event creates a
// new one. Observers run on the mainloop thread with the lock held.
void PulseAudioEngine::onSettled(pa_mainloop_api* api, pa_time_event* e, const timeval*, void* p)
{
    auto* self = static_cast<PulseAudioEngine*>(p);
    api->time_free(e);
    self->m_settle = nullptr;
    for (auto& [token, handler] : self->m_observers)
        handler();
}

} // namespace kq
