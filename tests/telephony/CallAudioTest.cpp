/*
 * Tests CallAudio against a simulated engine and a FrameCall, with no sound server involved. A
 * SimulatedAudio plan sets the microphone input format and which steps of a start fail, and
 * SimulatedAudio records every engine it builds. Tests push tap buffers with feedMic and pull
 * speaker samples with render, then check the 160-sample frames the call received, the counters
 * and the last error. Restart timing is either real or driven by hand through ManualRestarts.
 * Every test begins from a fresh CallAudio and call, and cleanup checks that each engine built was
 * released once the CallAudio is gone.
 */
#include "telephony/CallAudio.h"
#include "fakes/FrameCall.h"
#include "fakes/SimulatedAudioEngine.h"

#include <QTest>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <numbers>

using namespace kq;
using namespace kq::fakes;

namespace {

// This is 8 kHz mono interleaved int16. The test uses it as the default tap format, so in that
// case the conversion leaves the samples unchanged.
const AudioFormat kWire{AudioFormat::Sample::Int16, 8000, 1, true};

// One tap buffer of `frames` frames, each channel carrying sample(i) (in the int16 range).
template <typename F>
AudioBuffer makeBuffer(const AudioFormat& format, std::uint32_t frames, F sample)
{
    // The buffer's frame length is set to the full capacity, so every frame counts as valid.
    auto buffer = *AudioBuffer::make(format, frames);
    buffer.setFrameLength(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < format.channels; ++c) {
            // All channels are written through channel 0's pointer. Interleaved data uses a
            // frame-major index (i·channels + c), and planar data uses a channel-major index
            // (c·frames + i).
            const auto index = format.interleaved ? std::size_t(i) * format.channels + c
                                                  : std::size_t(c) * frames + i;
            // Float samples get the same value divided by 32768, so 16384 becomes 0.5.
            if (format.sample == AudioFormat::Sample::Int16)
                buffer.int16Channel(0).data()[index] = std::int16_t(sample(i));
            else
                buffer.floatChannel(0).data()[index] = float(sample(i) / 32768.0);
        }
    }
    return buffer;
}

// Power of `frequency` in the samples relative to their total power (Goertzel).
double toneShare(const std::vector<std::int16_t>& s, double frequency, double rate = 8000)
{
    // A single Goertzel pass runs over the whole vector, without blocks, unlike the live-server
    // test.
    const double w = 2 * std::numbers::pi * frequency / rate;
    double s1 = 0, s2 = 0, total = 0;
    for (auto v : s) {
        const double s0 = v + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(v) * v;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // total is a sum rather than a mean, so 2·power/(N·total) equals the per-sample tone power
    // divided by the mean square. A pure tone on a bin gives about 1.
    return total > 0 ? 2 * power / (double(s.size()) * total) : 0;
}

AudioError platformError(int code, const char* text)
{
    return AudioError(QStringLiteral("sim"), code, QString::fromUtf8(text));
}

// Restart timers that fire only when the test says so, one by one: a test sees every attempt,
// however slowly a loaded machine runs the audio thread.
class ManualRestarts {
public:
    // Each timer returned only queues its delay and callback. Nothing fires until the test calls
    // fireNext.
    CallAudio::RestartTimer timer()
    {
        // The state is shared through a shared_ptr, so timers handed to CallAudio stay valid even
        // if this object goes first.
        return [shared = m_shared](std::chrono::milliseconds delay, std::function<void()> fire) {
            std::lock_guard guard(shared->mutex);
            shared->pending.emplace_back(delay, std::move(fire));
        };
    }
    // The delays of the timers still pending, oldest first.
    QList<std::chrono::milliseconds> pending() const
    {
        std::lock_guard guard(m_shared->mutex);
        QList<std::chrono::milliseconds> delays;
        for (const auto& [delay, fire] : m_shared->pending)
            delays.append(delay);
        return delays;
    }
    // Fires the oldest pending timer; false when none is pending.
    bool fireNext()
    {
        // The callback is removed from the queue while the lock is held, but called after the lock
        // is released. A callback that queues the next timer then takes the mutex without
        // deadlocking.
        std::function<void()> fire;
        {
            std::lock_guard guard(m_shared->mutex);
            if (m_shared->pending.empty())
                return false;
            fire = std::move(m_shared->pending.front().second);
            m_shared->pending.erase(m_shared->pending.begin());
        }
        fire();
        return true;
    }

private:
    // The mutex guards the queue, because CallAudio may queue timers from its own thread while the
    // test reads or fires them.
    struct Shared {
        mutable std::mutex mutex;
        std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace

class CallAudioTest : public QObject {
    Q_OBJECT

private:
    SimulatedAudio sim;
    std::unique_ptr<CallAudio> audio;
    std::shared_ptr<FrameCall> call;

    // Starts the audio on `call` and waits for the completion.
    std::optional<AudioError> startAndWait(std::shared_ptr<core::Call> c)
    {
        // The promise lives in a shared_ptr captured by the completion callback, which may run off
        // this thread. A start that has not finished within 10 s ends the run.
        auto done = std::make_shared<std::promise<std::optional<AudioError>>>();
        auto result = done->get_future();
        audio->start(std::move(c), [done](std::optional<AudioError> e) { done->set_value(e); });
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            qFatal("the audio start did not complete");
        return result.get();
    }
    // Attaches `c` and waits for the result, reported on this thread.
    bool attachAndWait(std::shared_ptr<core::Call> c, std::optional<bool> muted = std::nullopt)
    {
        // The result arrives through `context` on this thread's event loop, so qWaitFor spins that
        // loop. It also waits until CallAudio is no longer busy, so the next step sees settled
        // state.
        std::optional<bool> attached;
        QObject context;
        audio->attach(std::move(c), muted, &context, [&](bool a) { attached = a; });
        if (!QTest::qWaitFor([&] { return attached.has_value() && !audio->busy(); }))
            qFatal("the attach did not report back");
        return *attached;
    }
    void stopAndWait()
    {
        bool stopped = false;
        QObject context;
        audio->stop(&context, [&] { stopped = true; });
        if (!QTest::qWaitFor([&] { return stopped && !audio->busy(); }))
            qFatal("the stop did not report back");
    }
    // The plan sets only the tap format, so every step succeeds. The return value is the engine
    // that this start built.
    std::shared_ptr<SimulatedAudioEngine> startRunning(const AudioFormat& input = kWire)
    {
        SimulatedAudioPlan plan;
        plan.input = input;
        sim.setPlan(plan);
        const auto error = startAndWait(call);
        if (error)
            qFatal("start failed: %s", error->what());
        return sim.latest();
    }

private slots:
    void init()
    {
        sim = SimulatedAudio();
        // Every test gets a fresh simulation and a fresh CallAudio, so the engine counts and
        // errors start from zero.
        audio = std::make_unique<CallAudio>(sim.factory(), 0.25);
        call = std::make_shared<FrameCall>();
    }
    void cleanup()
    {
        // Destroying the CallAudio must release every engine it was given.
        audio.reset();
        for (const auto& e : sim.engines())
            QVERIFY2(e->released(), "an engine outlived CallAudio");
    }

    void micCapacity_data()
    {
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("capacity"); // -1: no buffer
        // Each expected capacity in these rows equals the 8 kHz sample count, truncated, plus 16.
        // For example, 960·8000/48000 = 160 and 160 + 16 = 176, while 1000 frames give 166.67,
        // truncated to 166, plus 16 = 182.
        QTest::newRow("960 at 48 kHz") << 960u << 48000.0 << 176;
        QTest::newRow("1000 at 48 kHz truncates") << 1000u << 48000.0 << 182;
        QTest::newRow("441 at 44.1 kHz") << 441u << 44100.0 << 96;
        QTest::newRow("empty buffer") << 0u << 8000.0 << 16;
        // A rate that is zero, negative or NaN gives no capacity at all.
        QTest::newRow("rate 0") << 100u << 0.0 << -1;
        QTest::newRow("negative rate") << 100u << -8000.0 << -1;
        QTest::newRow("NaN rate") << 100u << std::nan("") << -1;
        // 4e9 frames at 1 Hz would be 3.2e10 samples at 8 kHz, too many for a capacity, so no
        // buffer is returned.
        QTest::newRow("absurdly low rate") << 4000000000u << 1.0 << -1;
    }
    void micCapacity()
    {
        QFETCH(quint32, frames);
        QFETCH(double, rate);
        QFETCH(int, capacity);
        const auto got = CallAudio::micCapacity(frames, rate);
        QCOMPARE(got ? int(*got) : -1, capacity);
    }

    // Converted samples are cut into 160-sample frames in order; the rest waits.
    void framing_data()
    {
        QTest::addColumn<int>("bufferSize");
        QTest::addColumn<QList<int>>("framesAfterEach");
        QTest::addColumn<int>("left");
        // Four buffers of 100 samples give totals of 100, 200, 300 and 400, hence 0, 1, 1 and 2
        // full frames, with 400 − 320 = 80 samples still waiting.
        QTest::newRow("100") << 100 << QList<int>{0, 1, 1, 2} << 80;
        QTest::newRow("160") << 160 << QList<int>{1, 2} << 0;
        QTest::newRow("400") << 400 << QList<int>{2, 5} << 0;
        // Three buffers of 7 samples give 21 samples, which is no full frame, so all 21 wait.
        QTest::newRow("7") << 7 << QList<int>{0, 0, 0} << 21;
    }
    void framing()
    {
        QFETCH(int, bufferSize);
        QFETCH(QList<int>, framesAfterEach);
        QFETCH(int, left);
        auto engine = startRunning();
        // 960 frames at 8 kHz is 120 ms per tap buffer.
        QCOMPARE(engine->tapBufferSize(), 960u);
        int next = 0;
        for (int expected : framesAfterEach) {
            const int first = next;
            QVERIFY(engine->feedMic(makeBuffer(kWire, std::uint32_t(bufferSize),
                                               [&](auto i) { return first + int(i); })));
            next += bufferSize;
            QCOMPARE(call->pushedCount(), expected);
            QCOMPARE(audio->micFrames(), expected);
        }
        // withState reads CallAudio's internal state. The mic buffer holds the samples that do not
        // yet make a full frame.
        QCOMPARE(audio->withState([](auto& s) { return int(s.mic.size()); }), left);
        // Buffers carry consecutive counts starting at 0, so every pushed sample must equal its
        // own position. That proves order is kept across buffer boundaries.
        const auto samples = call->pushedSamples();
        for (std::size_t i = 0; i < samples.size(); ++i)
            QCOMPARE(samples[i], std::int16_t(i));
        for (const auto& f : call->pushedFrames())
            QCOMPARE(int(f.size()), 160);
    }

    // Any input rate, channel count and sample type reaches the call as 8 kHz frames.
    void conversion_data()
    {
        QTest::addColumn<int>("sample");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("interleaved");
        QTest::addColumn<int>("bufferFrames");
        using S = AudioFormat::Sample;
        QTest::newRow("float 48k mono") << int(S::Float32) << 48000.0 << 1 << false << 960;
        QTest::newRow("float 48k stereo planar")
            << int(S::Float32) << 48000.0 << 2 << false << 1000;
        QTest::newRow("int16 44.1k stereo") << int(S::Int16) << 44100.0 << 2 << true << 441;
        QTest::newRow("int16 16k mono") << int(S::Int16) << 16000.0 << 1 << true << 333;
        QTest::newRow("int16 8k mono") << int(S::Int16) << 8000.0 << 1 << true << 160;
    }
    void conversion()
    {
        QFETCH(int, sample);
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(bool, interleaved);
        QFETCH(int, bufferFrames);
        const AudioFormat format{AudioFormat::Sample(sample), rate, channels, interleaved};
        auto engine = startRunning(format);
        // One second of a 1 kHz tone.
        const double step = 2 * std::numbers::pi * 1000 / rate;
        // Whole buffers are fed until at least one second of input has gone in, so n can overshoot
        // the rate by part of a buffer.
        std::int64_t n = 0;
        while (n < std::int64_t(rate)) {
            const auto start = n;
            QVERIFY(engine->feedMic(makeBuffer(format, std::uint32_t(bufferFrames), [&](auto i) {
                return 16000 * std::sin(step * double(start + std::int64_t(i)));
            })));
            n += bufferFrames;
        }
        // Expected frames are input frames × 8000 / rate / 160. For 16 kHz with 333-frame buffers,
        // n = 49·333 = 16317, which gives 8158.5 samples, or about 51 frames.
        const auto expected = double(n) * 8000 / rate / 160;
        QVERIFY2(std::abs(double(call->pushedCount()) - expected) <= 1.5,
                 qPrintable(QString::number(call->pushedCount())));
        // The first two frames are skipped, so the tone check only looks at converted audio.
        QVERIFY(toneShare(call->pushedSamples(2), 1000) > 0.9);
        QVERIFY(!audio->lastError());
    }

    // A buffer that does not match the tap's format is lost and named.
    void convertError()
    {
        auto engine = startRunning();
        const AudioFormat other{AudioFormat::Sample::Float32, 44100, 2, true};
        // feedMic still reports true. The lost buffer shows only as no frames and the error text.
        QVERIFY(engine->feedMic(makeBuffer(other, 441, [](auto) { return 0; })));
        QCOMPARE(call->pushedCount(), 0);
        QCOMPARE(
            audio->lastError().value_or(QString()),
            QStringLiteral("convert: buffer format 2 ch, 44100 Hz, Float32, interleaved is not "
                           "1 ch, 8000 Hz, Int16, interleaved in=2 ch, 44100 Hz, Float32, "
                           "interleaved"));
    }

    void mutedFramesAreZeros()
    {
        audio->setMuted(true);
        auto engine = startRunning();
        QVERIFY(audio->muted());
        // 480 samples make exactly 3 frames. Mute zeroes them but still counts them.
        QVERIFY(engine->feedMic(makeBuffer(kWire, 480, [](auto) { return 1234; })));
        QCOMPARE(call->pushedCount(), 3);
        QCOMPARE(audio->micFrames(), 3);
        for (auto s : call->pushedSamples())
            QCOMPARE(s, std::int16_t(0));
        // Survives a stop and the next start.
        stopAndWait();
        QVERIFY(audio->muted());
        // The mute setting belongs to CallAudio, not to the engine, so it carries over to the
        // engine of the next start.
        engine = startRunning();
        QVERIFY(audio->muted());
        audio->setMuted(false);
        QVERIFY(engine->feedMic(makeBuffer(kWire, 160, [](auto) { return 1234; })));
        QCOMPARE(call->pushedFrames().back().front(), std::int16_t(1234));
    }

    void render_data()
    {
        QTest::addColumn<int>("pullSize");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("pulls");
        QTest::addColumn<int>("played"); // samples written before the silence
        // 512 samples in pulls of at most 160 take 160 + 160 + 160 + 32, which is 4 pulls.
        QTest::newRow("512 in frames of at most 160") << 160 << 512 << 4 << 512;
        QTest::newRow("exact frame") << 160 << 160 << 1 << 160;
        QTest::newRow("small request") << 160 << 10 << 1 << 10;
        QTest::newRow("one-sample frames") << 1 << 64 << 64 << 64;
        // A pull size of 0 makes the first pull return nothing. Pulling then stops, and the whole
        // request is silence.
        QTest::newRow("empty frames end the pulls") << 0 << 512 << 1 << 0;
    }
    void render()
    {
        QFETCH(int, pullSize);
        QFETCH(int, request);
        QFETCH(int, pulls);
        QFETCH(int, played);
        call->setPullSize(std::size_t(pullSize));
        call->setTone(0, 0);
        // Ramp values start at 1, so each played sample tells its own position, and 0 stays
        // distinguishable as silence. The extra 200 samples leave more queued than any request
        // takes.
        std::vector<std::int16_t> ramp(std::size_t(request) + 200);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = std::int16_t(i + 1);
        call->queueSpeaker(ramp);
        auto engine = startRunning();
        QCOMPARE(engine->sourceFormat(), audio->playFormat());
        // Output is float, and each int16 sample becomes value / 32768.
        const auto out = engine->render(std::uint32_t(request));
        QVERIFY(out);
        QCOMPARE(int(out->size()), request);
        QCOMPARE(call->pulls(), pulls);
        for (int i = 0; i < request; ++i)
            QCOMPARE((*out)[std::size_t(i)], i < played ? float(i + 1) / 32768.0f : 0.0f);
        // Nothing more than asked was taken from the call: the next request goes on from there.
        if (played > 0) {
            // The next single sample must be the ramp value right after the last one played, which
            // shows nothing was pulled and dropped.
            const auto next = engine->render(1);
            QCOMPARE((*next)[0], float(played + 1) / 32768.0f);
        }
    }

    void renderScale()
    {
        // These values are the int16 extremes and halves, each divided by 32768. −32768 maps to
        // exactly −1, and 32767 stays just below 1.
        call->queueSpeaker({-32768, 16384, 0, 32767, -16384, -1});
        auto engine = startRunning();
        const auto out = *engine->render(6);
        const std::vector<float> expected{-1.0f, 0.5f,         0.0f, 32767.0f / 32768,
                                          -0.5f, -1.0f / 32768};
        QCOMPARE(out, expected);
        // No buffer: nothing pulled, success.
        const auto pullsBefore = call->pulls();
        // Rendering with no buffers reports 0 and takes nothing from the call.
        QCOMPARE(engine->renderWithoutBuffers(160), std::optional<int>(0));
        QCOMPARE(call->pulls(), pullsBefore);
    }

    void attach()
    {
        // Before any start: false, nothing changes.
        audio->setMuted(true);
        // Before any start there is no call to replace. The attach reports false and leaves the
        // call slot and the mute untouched.
        QVERIFY(!attachAndWait(call, false));
        QVERIFY(!audio->withState([](auto& s) { return bool(s.call); }));
        QVERIFY(audio->muted());
        audio->setMuted(false);

        auto engine = startRunning();
        // 200 samples make one frame with 40 samples left over. The render then takes 100 samples
        // from the first call.
        QVERIFY(engine->feedMic(makeBuffer(kWire, 200, [](auto) { return 5; })));
        engine->render(100);
        auto second = std::make_shared<FrameCall>(QStringLiteral("second"));
        second->queueSpeaker({4096});
        // Attaching a new call clears the leftover microphone samples but keeps the frame counter,
        // as the next lines check.
        QVERIFY(attachAndWait(second));
        const auto [mic, frames] =
            audio->withState([](auto& s) { return std::tuple(s.mic.size(), s.micFrames); });
        QCOMPARE(mic, 0u);
        QCOMPARE(frames, 1);
        QVERIFY(engine->feedMic(makeBuffer(kWire, 160, [](auto) { return 9; })));
        QCOMPARE(second->pushedCount(), 1);
        QCOMPARE(call->pushedCount(), 1);
        // The second call's queued 4096 becomes 4096 / 32768 = 0.125, so the speaker now pulls
        // from the new call.
        QCOMPARE((*engine->render(1))[0], 0.125f);
        // The mute given with an attach holds from the first frame of the new call on.
        QVERIFY(attachAndWait(call, true));
        QVERIFY(audio->muted());
        QVERIFY(engine->feedMic(makeBuffer(kWire, 160, [](auto) { return 9; })));
        QCOMPARE(call->pushedSamples().back(), std::int16_t(0));

        // After a stop: false again.
        stopAndWait();
        QVERIFY(!attachAndWait(call));
    }

    // How the two attempts of a start end, per failing step.
    void startFallback_data()
    {
        QTest::addColumn<int>("failing"); // 0 voice processing, 1 start with it, 2 start, 3 input
        QTest::addColumn<QString>("completionError");
        QTest::addColumn<int>("completionCode");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<int>("engines");
        QTest::addColumn<bool>("running");
        QTest::newRow("voice processing")
            << 0 << QString() << 0 << "no voice processing: voice processing: no canceller" << 2
            << true;
        QTest::newRow("start with voice processing")
            << 1 << QString() << 0 << "no voice processing: engine start: device busy" << 2 << true;
        QTest::newRow("start both times")
            << 2 << "engine start: device busy" << 16 << QString() << 2 << false;
        // A tap format with 0 channels at 0 Hz has no converter. The completion carries the error
        // with code 1.
        QTest::newRow("no input") << 3 << "no converter for 0 ch, 0 Hz, Float32, deinterleaved" << 1
                                  << QString() << 2 << false;
    }
    void startFallback()
    {
        QFETCH(int, failing);
        QFETCH(QString, completionError);
        QFETCH(int, completionCode);
        QFETCH(QString, lastError);
        QFETCH(int, engines);
        QFETCH(bool, running);
        // Each row makes exactly one step of the plan fail. The columns give how the start reports
        // the failure and whether the fallback engine ends up running.
        SimulatedAudioPlan plan;
        if (failing == 0)
            plan.voiceProcessingError = platformError(5, "no canceller");
        if (failing == 1)
            plan.startErrorWithVoiceProcessing = platformError(16, "device busy");
        if (failing == 2)
            plan.startError = platformError(16, "device busy");
        if (failing == 3)
            plan.input = AudioFormat{AudioFormat::Sample::Float32, 0, 0, false};
        sim.setPlan(plan);
        const auto error = startAndWait(call);
        QCOMPARE(error ? error->description() : QString(), completionError);
        QCOMPARE(error ? error->code() : 0, completionCode);
        if (error)
            QCOMPARE(error->domain(), QStringLiteral("CallAudio"));
        QCOMPARE(audio->lastError().value_or(QString()), lastError);
        QCOMPARE(sim.engineCount(), engines);
        // Every row builds two engines. The first one, which tried voice processing, is always
        // released before the second attempt.
        QVERIFY(sim.engines().front()->released());
        const auto last = sim.latest();
        QCOMPARE(last->isRunning(), running);
        QVERIFY(!last->voiceProcessing());
        // The call stays bridged; an engine that failed to start is still kept.
        QVERIFY(audio->withState([](auto& s) { return bool(s.call); }));
        // An engine that failed to start is kept for later restarts. Only the missing converter
        // also releases the second engine, and attaching then fails.
        QCOMPARE(!last->released(), failing != 3);
        QCOMPARE(attachAndWait(call), failing != 3);
    }

    void firstAttemptUsesVoiceProcessing()
    {
        auto engine = startRunning();
        QVERIFY(engine->voiceProcessing());
        QCOMPARE(sim.engineCount(), 1);
        QVERIFY(!audio->lastError());
        // The running engine has exactly one observer. stopTearsDown expects it to be gone after a
        // stop.
        QCOMPARE(engine->observerCount(), 1);
    }

    // A configuration change rebuilds the tap without restarting a running engine.
    void configurationChange()
    {
        SimulatedAudioPlan plan;
        plan.input = kWire;
        plan.voiceProcessingError = platformError(5, "no canceller");
        sim.setPlan(plan);
        // The start succeeds without voice processing, with lastError saying why.
        QVERIFY(!startAndWait(call));
        auto engine = sim.latest();
        QVERIFY(audio->lastError()->startsWith("no voice processing: "));
        QCOMPARE(engine->tapInstalls(), 1);
        engine->fireConfigurationChange();
        // The restart counter rises as soon as the change fires. The tap is rebuilt later, hence
        // the polling checks that follow.
        QCOMPARE(audio->restarts(), 1);
        // The tap is installed a second time and the error is cleared, while startCount stays at
        // 1, so the running engine was not restarted.
        QTRY_COMPARE(engine->tapInstalls(), 2);
        QTRY_VERIFY(!audio->lastError());
        QCOMPARE(engine->startCount(), 1);
        QVERIFY(engine->feedMic(makeBuffer(kWire, 160, [](auto) { return 1; })));
        QCOMPARE(call->pushedCount(), 1);
    }

    // A restart brings back an engine that stopped, or one whose start had failed.
    void restartStartsStoppedEngine_data()
    {
        QTest::addColumn<bool>("failedStart");
        QTest::newRow("device lost") << false;
        QTest::newRow("failed start") << true;
    }
    void restartStartsStoppedEngine()
    {
        QFETCH(bool, failedStart);
        SimulatedAudioPlan plan;
        plan.input = kWire;
        if (failedStart)
            plan.startError = platformError(16, "device busy");
        sim.setPlan(plan);
        QCOMPARE(bool(startAndWait(call)), failedStart);
        auto engine = sim.latest();
        // In the non-failing case the device is taken from a running engine, so the restart has to
        // bring back a stopped engine.
        if (!failedStart)
            engine->loseDevice();
        // The start error is removed from the plan so that the restart can succeed.
        plan.startError.reset();
        engine->setPlan(plan);
        const int starts = engine->startCount();
        engine->fireConfigurationChange();
        QTRY_VERIFY(engine->isRunning());
        QCOMPARE(engine->startCount(), starts + 1);
        QVERIFY(!audio->lastError());
        QVERIFY(engine->feedMic(makeBuffer(kWire, 160, [](auto) { return 1; })));
        QCOMPARE(call->pushedCount(), 1);
    }

    void restartsGiveUpAfterTen()
    {
        using namespace std::chrono_literals;
        ManualRestarts timers;
        // This CallAudio gets the hand-driven timers instead of the default, so the test sees
        // every restart attempt.
        audio = std::make_unique<CallAudio>(sim.factory(), timers.timer());
        auto engine = startRunning();
        SimulatedAudioPlan broken;
        broken.input = AudioFormat{AudioFormat::Sample::Float32, 0, 0, false};
        engine->setPlan(broken);
        const QString text =
            QStringLiteral(": no converter for 0 ch, 0 Hz, Float32, deinterleaved");
        // Each attempt fails and asks for the next one, 50 ms after the change, then every
        // 200 ms; the tenth asks for none. A new change starts a new chain from the first.
        for (int change = 1; change <= 2; ++change) {
            engine->fireConfigurationChange();
            QCOMPARE(audio->restarts(), change);
            for (int attempt = 1; attempt <= CallAudio::maxRestartAttempts; ++attempt) {
                // Exactly one timer is pending at each step: 50 ms before the first attempt and
                // 200 ms before each later one.
                QTRY_COMPARE(timers.pending(), QList{attempt == 1 ? 50ms : 200ms});
                // Firing a timer runs one attempt. Its failure shows up as "restart N" followed by
                // the converter error.
                QVERIFY(timers.fireNext());
                QTRY_COMPARE(audio->lastError().value_or(QString()),
                             QStringLiteral("restart %1").arg(attempt) + text);
            }
            // Once one attach is through, the last attempt has returned; whatever it asked for
            // is then on the queue before a second attach.
            QVERIFY(attachAndWait(call));
            // The second attach can only run after the last attempt has returned. No timer may be
            // pending after it, so the chain ends after maxRestartAttempts attempts.
            QVERIFY(attachAndWait(call));
            QCOMPARE(timers.pending(), QList<std::chrono::milliseconds>());
        }
        // None of the failed attempts reinstalled the tap or restarted the engine.
        QCOMPARE(engine->tapInstalls(), 1);
        QCOMPARE(engine->startCount(), 1);
    }

    void stopTearsDown()
    {
        auto engine = startRunning();
        QVERIFY(engine->feedMic(makeBuffer(kWire, 200, [](auto) { return 1; })));
        // A configuration change is left in flight, so the stop must also tear down the restart it
        // triggered.
        engine->fireConfigurationChange();
        stopAndWait();
        QVERIFY(engine->released());
        QVERIFY(!engine->hasTap());
        QVERIFY(!engine->hasSource());
        QCOMPARE(engine->observerCount(), 0);
        // After a stop, every piece of per-run state is back at zero: the bridged call, the mic
        // buffer, the frame and restart counters, and the error.
        const auto [bridged, mic, frames, restarts, error] = audio->withState([](auto& s) {
            return std::tuple(bool(s.call), s.mic.size(), s.micFrames, s.restarts,
                              s.lastError.has_value());
        });
        QVERIFY(!bridged);
        QCOMPARE(mic, 0u);
        QCOMPARE(frames, 0);
        QCOMPARE(restarts, 0);
        QVERIFY(!error);
        // A new start gets a fresh engine and fresh counters.
        auto next = startRunning();
        // The next start builds a new engine rather than reusing the released one.
        QVERIFY(next != engine);
        QCOMPARE(audio->micFrames(), 0);
        QCOMPARE(sim.engineCount(), 2);
    }

    // A new start replaces the running engine.
    void startWhileRunning()
    {
        auto first = startRunning();
        auto second = std::make_shared<FrameCall>(QStringLiteral("second"));
        QVERIFY(!startAndWait(second));
        // The second start releases the first engine. From then on frames go only to the new call.
        QVERIFY(first->released());
        QVERIFY(sim.latest()->isRunning());
        QVERIFY(sim.latest()->feedMic(makeBuffer(kWire, 160, [](auto) { return 1; })));
        QCOMPARE(second->pushedCount(), 1);
        QCOMPARE(call->pushedCount(), 0);
    }
};

QTEST_GUILESS_MAIN(CallAudioTest)
#include "CallAudioTest.moc"
