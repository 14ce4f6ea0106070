/*
 * Bridges the audio engine and one core Call. start() posts startEngine() to the queue thread.
 * startEngine() builds an engine with voice processing and falls back to one without it. Each
 * engine gets a microphone tap with its own converter, a render source and a configuration
 * observer. The tap converts each buffer to 8 kHz mono, applies mute, cuts 160-sample frames and
 * pushes them to the call outside the lock. The render callback pulls speaker samples under the
 * lock. A device change starts a chain of delayed restart attempts on the queue. The destructor
 * blocks until teardown has removed every engine callback.
 */
#include "telephony/CallAudio.h"

#include "data/Log.h"
#include "platform/AudioModule.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace kq {

namespace {

const QString kDomain = QStringLiteral("CallAudio");

// Keeps the platform's code but moves the error into this domain, prefixing the step that failed.
AudioError audioError(const QString& step, const AudioError& platform)
{
    return AudioError(kDomain, platform.code(),
                      step + QStringLiteral(": ") + platform.description());
}

// The sound server's engine, from the call-audio module: its libraries load with the first call.
AudioEngineFactory desktopEngine()
{
    // The factory yields a null engine when the module is unavailable, and makeEngine() reports
    // that as code 2.
    return [] {
        const audioModule::Entries* module = audioModule::entries();
        return std::unique_ptr<AudioEngine>(module ? module->createEngine() : nullptr);
    };
}

} // namespace

CallAudio::CallAudio() : CallAudio(desktopEngine()) {}

// With timeScale 0.1 the delays become 5 ms and 20 ms. Because the timer's context is m_queue,
// `fire` runs on the queue thread.
CallAudio::CallAudio(AudioEngineFactory makeEngine, double timeScale)
    : CallAudio(std::move(makeEngine),
                [this, timeScale](std::chrono::milliseconds delay, std::function<void()> fire) {
                    // A timer of the queue: pending ones die with it.
                    QTimer::singleShot(
                        std::chrono::duration_cast<std::chrono::milliseconds>(delay * timeScale),
                        m_queue, std::move(fire));
                })
{}

CallAudio::CallAudio(AudioEngineFactory makeEngine, RestartTimer restartTimer)
    : m_makeEngine(std::move(makeEngine)), m_restartTimer(std::move(restartTimer))
{
    // Reserves room for four frames before any tap buffer arrives.
    m_state.mic.reserve(4 * frame);
    m_thread.setObjectName(QStringLiteral("net.palvox.kq.audio"));
    // The queue object has no parent and is moved to its thread before that thread starts. Lambdas
    // posted to it therefore run one at a time, in the order posted.
    m_queue = new QObject;
    m_queue->moveToThread(&m_thread);
    m_thread.start();
}

// This must not run on the queue thread itself, because a blocking queued call into the caller's
// own thread never returns.
CallAudio::~CallAudio()
{
    // No callback of the engine may outlive us: they hold `this`. The only wait on the queue.
    QMetaObject::invokeMethod(
        m_queue, [this] { teardown(); }, Qt::BlockingQueuedConnection);
    // Pending restart timers die with the queue object, on its own thread.
    QObject::connect(&m_thread, &QThread::finished, m_queue, &QObject::deleteLater);
    m_thread.quit();
    // Once the thread has exited, no lambda posted to the queue holding `this` can still run.
    m_thread.wait();
}

void CallAudio::submit(std::function<void()> work, QObject* context, std::function<void()> report)
{
    // The count rises before anything is posted, so busy() is true as soon as submit returns.
    ++*m_busy;
    // Falls as the result is told, or when it is dropped because its receiver is gone.
    std::shared_ptr<void> pending(nullptr, [busy = m_busy](void*) { --*busy; });
    QMetaObject::invokeMethod(
        m_queue,
        [work = std::move(work), guard = QPointer<QObject>(context), report = std::move(report),
         pending = std::move(pending)]() mutable {
            work();
            // The guard is checked on the queue thread. If the context is already gone, the report
            // and this copy of `pending` are dropped here.
            if (report && guard)
                QMetaObject::invokeMethod(
                    guard.data(),
                    [report = std::move(report), pending]() mutable {
                        // No longer busy while the result is told: a receiver may ask again.
                        pending.reset();
                        report();
                    },
                    Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Unlike attach and stop, this is not counted in busy(), and the completion runs on the queue
// thread rather than on a context's thread.
void CallAudio::start(std::shared_ptr<core::Call> call, Completion completion)
{
    QMetaObject::invokeMethod(
        m_queue,
        [this, call = std::move(call), completion = std::move(completion)]() mutable {
            auto error = startEngine(std::move(call));
            if (completion)
                completion(std::move(error));
        },
        Qt::QueuedConnection);
}

void CallAudio::attach(std::shared_ptr<core::Call> call, std::optional<bool> muted,
                       QObject* context, std::function<void(bool attached)> done)
{
    // Shared because the work and the report run on different threads. The report is posted only
    // after the work has written the flag.
    auto present = std::make_shared<bool>(false);
    submit(
        [this, call = std::move(call), muted, present]() mutable {
            *present = m_engine != nullptr;
            if (!*present)
                return;
            std::lock_guard guard(m_lock);
            m_state.call = std::move(call);
            // Drops leftover samples so no partial frame of the old call is finished into the new
            // one.
            m_state.mic.clear();
            if (muted)
                m_state.muted = *muted;
        },
        context,
        done ? std::function<void()>([done = std::move(done), present] { done(*present); })
             : std::function<void()>());
}

void CallAudio::stop(QObject* context, std::function<void()> done)
{
    submit(
        [this] {
            // Teardown comes first, so by the time the state is cleared no engine callback can
            // run. resetState leaves muted as it was.
            teardown();
            resetState(nullptr);
        },
        context, std::move(done));
}

bool CallAudio::muted() const
{
    std::lock_guard guard(m_lock);
    return m_state.muted;
}

void CallAudio::setMuted(bool muted)
{
    std::lock_guard guard(m_lock);
    m_state.muted = muted;
}

std::int64_t CallAudio::micFrames() const
{
    std::lock_guard guard(m_lock);
    return m_state.micFrames;
}

std::int64_t CallAudio::restarts() const
{
    std::lock_guard guard(m_lock);
    return m_state.restarts;
}

std::optional<QString> CallAudio::lastError() const
{
    std::lock_guard guard(m_lock);
    return m_state.lastError;
}

void CallAudio::resetState(std::shared_ptr<core::Call> call)
{
    std::lock_guard guard(m_lock);
    m_state.call = std::move(call);
    m_state.mic.clear();
    m_state.micFrames = 0;
    m_state.restarts = 0;
    m_state.lastError.reset();
}

std::optional<AudioError> CallAudio::startEngine(std::shared_ptr<core::Call> call)
{
    // Any previous engine is removed and counters and lastError reset before the first attempt.
    teardown();
    resetState(std::move(call));
    try {
        makeEngine(true);
        return std::nullopt;
    } catch (const AudioError& first) {
        log(QStringLiteral("call"),
            QStringLiteral("audio with voice processing failed: ") + first.description(),
            LogLevel::Error);
        // makeEngine() may already have stored the failed engine with its observer, tap and
        // source. This removes them before a second engine is built.
        teardown();
        try {
            makeEngine(false);
        } catch (const AudioError& second) {
            log(QStringLiteral("call"), QStringLiteral("audio failed: ") + second.description(),
                LogLevel::Error);
            return second;
        }
        std::lock_guard guard(m_lock);
        // Set after resetState cleared it, so the fallback stays visible although start reports
        // success.
        m_state.lastError = QStringLiteral("no voice processing: ") + first.description();
        return std::nullopt;
    }
}

void CallAudio::makeEngine(bool voiceProcessing)
{
    // The factory is called afresh for each attempt.
    std::unique_ptr<AudioEngine> engine = m_makeEngine ? m_makeEngine() : nullptr;
    if (!engine)
        throw audioError(QStringLiteral("engine start"),
                         AudioError(kDomain, 2, QStringLiteral("no audio engine")));
    if (voiceProcessing) {
        try {
            engine->setVoiceProcessingEnabled(true);
        } catch (const AudioError& e) {
            throw audioError(QStringLiteral("voice processing"), e);
        }
    }
    // Throws code 1 when the input format has no converter, before the source or observer are
    // touched.
    installMicTap(*engine);
    engine->attachSource(
        m_playFormat,
        [this](std::uint32_t n, std::span<const std::span<float>> b) { return render(n, b); });
    // Removes the observer of an engine still stored from an earlier attempt before the new engine
    // replaces it.
    if (m_configObserver && m_engine)
        m_engine->removeConfigurationObserver(*m_configObserver);
    m_configObserver = engine->addConfigurationObserver([this] { configurationChanged(); });
    // The engine is stored before prepare and start. This lets teardown clean it up, and lets
    // restart() retry it after a start failure.
    m_engine = std::move(engine);
    m_sourceAttached = true;
    try {
        m_engine->prepare();
        m_engine->start();
    } catch (const AudioError& e) {
        // The engine stays stored: a configuration change may still bring it up.
        throw audioError(QStringLiteral("engine start"), e);
    }
}

void CallAudio::teardown()
{
    // The observer goes first so no configuration change can schedule a restart while the engine
    // is being stopped. Calling this again does nothing.
    if (m_configObserver) {
        if (m_engine)
            m_engine->removeConfigurationObserver(*m_configObserver);
        m_configObserver.reset();
    }
    if (m_engine) {
        if (m_engine->isRunning())
            m_engine->stop();
        m_engine->removeTap();
        if (m_sourceAttached)
            m_engine->detachSource();
        m_sourceAttached = false;
        m_engine.reset();
    }
}

void CallAudio::installMicTap(AudioEngine& engine)
{
    const AudioFormat format = engine.inputFormat();
    // Each tap gets a fresh converter for the current input format, since a converter carries one
    // stream's resampler history. The tap lambda keeps it alive until that tap is replaced.
    std::shared_ptr<AudioConverter> converter;
    // A rate or channel count of 0 means no input, so no converter is made and the code 1 error
    // follows.
    if (format.sampleRate > 0 && format.channels > 0)
        converter = AudioConverter::make(format, m_wireFormat);
    if (!converter)
        throw AudioError(kDomain, 1, QStringLiteral("no converter for ") + format.description());
    // Removing first lets restart() replace an existing tap.
    engine.removeTap();
    engine.installTap(tapBufferSize, format,
                      [this, converter](const AudioBuffer& buffer) { onMic(buffer, *converter); });
}

std::optional<std::uint32_t> CallAudio::micCapacity(std::uint32_t frameLength, double sampleRate)
{
    // Written as a negation, so NaN is refused as well.
    if (!(sampleRate > 0))
        return std::nullopt;
    // 960 frames at 48000 Hz give 160 + 16 = 176. At 44100 Hz they give 174.1, which truncates to
    // 174, plus 16 = 190.
    const double frames = std::trunc(double(frameLength) * core::kSampleRate / sampleRate);
    if (!(frames + 16 <= AudioBuffer::maxFrames))
        return std::nullopt;
    return std::uint32_t(frames) + 16;
}

// Runs on the engine's capture thread, once per tap buffer.
void CallAudio::onMic(const AudioBuffer& buffer, AudioConverter& converter)
{
    const auto capacity = micCapacity(buffer.frameLength(), buffer.format().sampleRate);
    if (!capacity)
        return;
    auto out = AudioBuffer::make(m_wireFormat, *capacity);
    if (!out)
        return;
    // The block hands over this one buffer, then answers "no data now", so each convert consumes
    // exactly the tap buffer.
    bool handedOver = false;
    const auto error = converter.convert(*out, [&]() -> const AudioBuffer* {
        if (handedOver)
            return nullptr;
        handedOver = true;
        return &buffer;
    });
    const auto samples = out->int16Channel(0);
    // An empty span means the buffer holds no Int16 samples. The tap buffer is dropped and the
    // reason recorded in lastError.
    if (error || samples.data() == nullptr) {
        std::lock_guard guard(m_lock);
        m_state.lastError = QStringLiteral("convert: ") +
                            (error ? error->description() : QStringLiteral("no data")) +
                            QStringLiteral(" in=") + buffer.format().description();
        return;
    }
    const auto converted = samples.first(out->frameLength());

    std::vector<std::array<std::int16_t, frame>> frames;
    std::shared_ptr<core::Call> call;
    {
        std::lock_guard guard(m_lock);
        auto& mic = m_state.mic;
        // Zeros keep the frame count and timing the same as unmuted capture.
        if (m_state.muted)
            mic.insert(mic.end(), converted.size(), 0);
        else
            mic.insert(mic.end(), converted.begin(), converted.end());
        std::size_t used = 0;
        // With 100 samples left over and 176 added, 276 are held: one frame of 160 is cut and 116
        // wait for the next buffer.
        while (mic.size() - used >= std::size_t(frame)) {
            auto& f = frames.emplace_back();
            std::copy_n(mic.begin() + std::ptrdiff_t(used), frame, f.begin());
            used += frame;
        }
        // One erase after the loop moves the remainder only once.
        mic.erase(mic.begin(), mic.begin() + std::ptrdiff_t(used));
        m_state.micFrames += std::int64_t(frames.size());
        call = m_state.call;
    }
    // The core is called outside the lock: pushing may take its own locks.
    if (call)
        for (const auto& f : frames)
            call->pushMicFrame(f);
}

// Runs on the engine's render thread and fills only the first channel, since the play format is
// mono. It always returns 0.
int CallAudio::render(std::uint32_t frameCount, std::span<const std::span<float>> buffers)
{
    if (buffers.empty() || buffers.front().data() == nullptr)
        return 0;
    const auto out =
        buffers.front().first(std::min<std::size_t>(frameCount, buffers.front().size()));
    const std::size_t n = out.size();
    std::size_t k = 0;
    {
        std::lock_guard guard(m_lock);
        // Exactly what the output asks for comes from the call's jitter buffer: nothing waits
        // here as extra delay. An empty pull ends the pulls for this request, so a faulty core
        // cannot spin the render thread while it holds the lock.
        std::array<std::int16_t, frame> pulled;
        while (k < n && m_state.call) {
            // For frameCount 480 this pulls up to three 160-sample chunks. If the second pull
            // returns 0, the last 320 samples become silence.
            const auto want = std::span(pulled).first(std::min<std::size_t>(n - k, frame));
            // Clamps the core's answer to the chunk asked for, so `out` is never overrun.
            const std::size_t got = std::min(m_state.call->pullSpeakerFrame(want), want.size());
            if (got == 0)
                break;
            for (std::size_t i = 0; i < got; ++i)
                out[k + i] = float(pulled[i]) * (1.0f / 32768.0f);
            k += got;
        }
    }
    // Whatever the call did not supply, or everything when no call is attached, becomes silence.
    std::fill(out.begin() + std::ptrdiff_t(k), out.end(), 0.0f);
    return 0;
}

// Runs on the engine's thread. Each notification starts its own chain at attempt 0.
void CallAudio::configurationChanged()
{
    log(QStringLiteral("call"), QStringLiteral("audio devices changed"));
    {
        std::lock_guard guard(m_lock);
        ++m_state.restarts;
    }
    scheduleRestart(0);
}

void CallAudio::scheduleRestart(int attempt)
{
    using namespace std::chrono_literals;
    // The chain stops after maxRestartAttempts: a failed attempt 9 calls this with 10 and nothing
    // is scheduled.
    if (attempt >= maxRestartAttempts)
        return;
    // Chains never cancel each other: every notification gets its own timer.
    QMetaObject::invokeMethod(
        m_queue,
        [this, attempt] {
            // The timer is started from the queue, as RestartTimer requires. `fire` then posts the
            // attempt back to the queue.
            m_restartTimer(attempt == 0 ? 50ms : 200ms, [this, attempt] {
                QMetaObject::invokeMethod(
                    m_queue, [this, attempt] { restart(attempt); }, Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

void CallAudio::restart(int attempt)
{
    // After stop there is no engine, and after stop or before any call there is no call, so a late
    // timer does nothing.
    if (!m_engine)
        return;
    {
        std::lock_guard guard(m_lock);
        if (!m_state.call)
            return;
    }
    try {
        // Rebuilds the tap for the input format as it is after the change. The engine is started
        // only if it is not already running.
        installMicTap(*m_engine);
        if (!m_engine->isRunning()) {
            m_engine->prepare();
            m_engine->start();
        }
        std::lock_guard guard(m_lock);
        m_state.lastError.reset();
    } catch (const AudioError& e) {
        {
            std::lock_guard guard(m_lock);
            // The attempt number is shown 1-based, so attempt 0 reads "restart 1".
            m_state.lastError = QStringLiteral("restart %1: ").arg(attempt + 1) + e.description();
        }
        scheduleRestart(attempt + 1);
    }
}

} // namespace kq
