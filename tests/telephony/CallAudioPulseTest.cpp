/*
 * Checks call audio against a live PulseAudio server at 8 kHz. The server has a null sink named
 * kq_null and its monitor, and pactl and pacat or parec drive the server as outside processes.
 * Each test starts a CallAudio on a PulseAudioEngine for a FrameCall. It plays a tone on one side
 * and records what arrives on the other, then judges the recording with a Goertzel tone check that
 * tolerates clicks and lost blocks. Before every test, init makes kq_null and its monitor the
 * server's defaults. Cleanup drops the audio first and then unloads any microphone sink that the
 * test loaded.
 */
#include "fakes/FrameCall.h"
#include "telephony/CallAudio.h"
#include "telephony/PulseAudioEngine.h"

#include <QProcess>
#include <QTest>

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstring>
#include <future>
#include <numbers>

using namespace kq;
using namespace kq::fakes;

namespace {

// Runs pactl synchronously and returns its trimmed standard output. Any failure ends the whole
// test run rather than returning, so callers never see partial output.
QString pactl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    // A run that takes more than 10 s counts as a failure, the same as a nonzero exit code.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        qFatal("pactl %s failed: %s", qPrintable(args.join(' ')),
               p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The index of the module that made the sink `name`, or -1.
int moduleOf(const QString& name)
{
    // Each line of the short module list is tab separated, and its first field is the module
    // index.
    const auto lines =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
            .split('\n');
    // The name is matched only when followed by a space, a tab or the end of the line, so a sink
    // whose name merely starts with `name` does not count.
    for (const auto& line : lines)
        if (line.contains(QStringLiteral("sink_name=") + name + ' ') ||
            line.endsWith(QStringLiteral("sink_name=") + name) ||
            line.contains(QStringLiteral("sink_name=") + name + '\t'))
            return line.section('\t', 0, 0).toInt();
    return -1;
}

// Unloads one module and loads another in a single burst of requests on one connection, the
// way a device swap reaches the server, without the pause between two pactl runs.
void swapModules(int unload, const char* load, const char* arguments)
{
    // A private main loop and context are used only for this one exchange, and all of them are
    // released before returning.
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "kq-test");
    // NOAUTOSPAWN keeps the test from starting a server of its own when none is running.
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    // The loop iterates until the context is ready or has left the good states, for example failed
    // or terminated. Only a ready context goes on.
    while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) &&
           pa_context_get_state(context) != PA_CONTEXT_READY)
        pa_mainloop_iterate(loop, 1, nullptr);
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        qFatal("no connection to the sound server");
    // Both requests are queued before the loop runs again, so they leave together. Neither has a
    // callback; only the operation states are polled.
    pa_operation* first =
        pa_context_unload_module(context, std::uint32_t(unload), nullptr, nullptr);
    pa_operation* second = pa_context_load_module(context, load, arguments, nullptr, nullptr);
    // The loop iterates until neither operation is still running. Their results are not inspected
    // here.
    while (pa_operation_get_state(first) == PA_OPERATION_RUNNING ||
           pa_operation_get_state(second) == PA_OPERATION_RUNNING)
        pa_mainloop_iterate(loop, 1, nullptr);
    pa_operation_unref(first);
    pa_operation_unref(second);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
}

// Produces `samples` samples of a sine at 8 kHz, truncated to int16. For example, tone(600, 8000,
// 8000 * 30) gives 30 s of amplitude 8000.
std::vector<std::int16_t> tone(double frequency, double amplitude, int samples)
{
    std::vector<std::int16_t> out(std::size_t(samples), 0);
    for (int i = 0; i < samples; ++i)
        out[std::size_t(i)] =
            std::int16_t(amplitude * std::sin(2 * std::numbers::pi * frequency * i / 8000));
    return out;
}

// Power of `frequency` in the samples, per sample: Goertzel over 50 ms blocks, averaged, so
// that a sample lost somewhere on the way (a phase jump) does not hide the tone. The
// frequencies used are multiples of the blocks' 20 Hz bins.
double tonePower(std::span<const std::int16_t> s, double frequency)
{
    // A block of 400 samples is 50 ms at 8 kHz, which gives bins 8000 / 400 = 20 Hz apart.
    constexpr std::size_t block = 400;
    const double w = 2 * std::numbers::pi * frequency / 8000;
    double sum = 0;
    std::size_t blocks = 0;
    // A trailing part shorter than a block is ignored.
    for (std::size_t at = 0; at + block <= s.size(); at += block, ++blocks) {
        double s1 = 0, s2 = 0;
        for (auto v : s.subspan(at, block)) {
            // This is the Goertzel recurrence, with coefficient 2cos(w), run over the block.
            const double s0 = v + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The factor 2/N² scales the squared magnitude to power per sample, so it is comparable
        // with totalPower. For a sine of amplitude A on a bin, |X| = A·N/2, which gives
        // 2·(A·N/2)²/N² = A²/2.
        sum += 2 * (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / double(block * block);
    }
    // Fewer than 400 samples give no block at all, and the result is then 0.
    return blocks ? sum / double(blocks) : 0;
}

double totalPower(std::span<const std::int16_t> s)
{
    double total = 0;
    for (auto v : s)
        total += double(v) * v;
    // This is the mean square of the samples. An empty span gives 0 instead of dividing by zero.
    return s.empty() ? 0 : total / double(s.size());
}

// Empty when `frequency` carries most of the samples' power and no other tone is near it;
// glitches of a loaded machine (clicks, a lost block) leave that intact.
QString toneCheck(std::span<const std::int16_t> s, double frequency)
{
    // When the total power is zero (silence), the share is taken as 0, so silence fails the check.
    const double total = totalPower(s);
    const double share = total > 0 ? tonePower(s, frequency) / total : 0;
    // At least half of the measured power must sit in the expected tone. Otherwise the message
    // reports the share.
    if (share < 0.5)
        return QStringLiteral("%1 Hz carries %2 of the power").arg(frequency).arg(share);
    // Each of the other test tones must stay below 5% of the expected tone's power.
    for (double other : {300.0, 440.0, 600.0, 1000.0})
        if (other != frequency && tonePower(s, other) > 0.05 * tonePower(s, frequency))
            return QStringLiteral("%1 Hz is there too").arg(other);
    return {};
}

// Raw 8 kHz mono int16 from a pactl tool, running until destroyed.
class PulseTool {
public:
    // The process starts at construction and any failure to start ends the test run. There is no
    // test of whether the device exists.
    PulseTool(const QString& program, const QString& device)
    {
        m_process.setProgram(program);
        // These options give raw signed 16-bit little-endian mono at 8 kHz with 100 ms latency.
        // That is the layout that write and samples assume.
        m_process.setArguments({QStringLiteral("--device=") + device, QStringLiteral("--rate=8000"),
                                QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                QStringLiteral("--raw"), QStringLiteral("--latency-msec=100")});
        m_process.start();
        if (!m_process.waitForStarted())
            qFatal("%s did not start", qPrintable(program));
    }
    ~PulseTool()
    {
        // The tool is killed rather than closed, because it would otherwise keep playing or
        // recording.
        m_process.kill();
        m_process.waitForFinished();
    }
    void write(const std::vector<std::int16_t>& samples)
    {
        m_process.write(reinterpret_cast<const char*>(samples.data()),
                        qint64(samples.size() * sizeof(std::int16_t)));
    }
    // Each call returns every sample recorded since the tool started, not only the new ones.
    // Callers therefore take the last part of the result.
    std::vector<std::int16_t> samples()
    {
        m_data += m_process.readAllStandardOutput();
        // Dividing the byte count by 2 rounds down, so an odd trailing byte waits for the next
        // read.
        std::vector<std::int16_t> out(std::size_t(m_data.size()) / 2);
        if (!out.empty())
            std::memcpy(out.data(), m_data.constData(), out.size() * 2);
        return out;
    }

private:
    QProcess m_process;
    QByteArray m_data;
};

} // namespace

class CallAudioPulseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CallAudio> audio;
    std::shared_ptr<FrameCall> call;
    int micModule = -1;

    // Replaces any earlier CallAudio and blocks for up to 20 s until the start reports back. The
    // result is empty on success.
    std::optional<AudioError> startAndWait(PulseAudioEngine::Options options)
    {
        audio = std::make_unique<CallAudio>(PulseAudioEngine::factory(options));
        // The promise is held in a shared_ptr so that the completion callback can still set it,
        // whichever thread it runs on.
        auto done = std::make_shared<std::promise<std::optional<AudioError>>>();
        auto result = done->get_future();
        audio->start(call, [done](std::optional<AudioError> e) { done->set_value(e); });
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            qFatal("the audio start did not complete");
        return result.get();
    }
    // These options turn voice processing off entirely.
    static PulseAudioEngine::Options withoutProcessing()
    {
        PulseAudioEngine::Options o;
        o.voiceProcessingAvailable = false;
        return o;
    }
    // These options keep voice processing on but with only the echo canceller: noise suppression
    // and gain control are off.
    static PulseAudioEngine::Options cancellerOnly()
    {
        PulseAudioEngine::Options o;
        o.processing.noiseSuppression = false;
        o.processing.gainControl = false;
        return o;
    }

private slots:
    void init()
    {
        call = std::make_shared<FrameCall>();
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("kq_null")});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("kq_null.monitor")});
    }
    void cleanup()
    {
        // The audio is dropped before the sink module is unloaded, so no running stream still uses
        // that sink.
        audio.reset();
        if (micModule >= 0)
            pactl({QStringLiteral("unload-module"), QString::number(micModule)});
        micModule = -1;
    }

    void speakerReachesTheSink()
    {
        call->setTone(440, 8000);
        QVERIFY(!startAndWait(withoutProcessing()));
        PulseTool monitor(QStringLiteral("parec"), QStringLiteral("kq_null.monitor"));
        std::vector<std::int16_t> heard;
        // 12000 samples is 1.5 s. The check then uses only the last 4000 samples (0.5 s), which
        // skips the start-up.
        QTRY_VERIFY_WITH_TIMEOUT((heard = monitor.samples()).size() >= 12000, 20000);
        const auto last = std::span(heard).last(4000);
        // The tone was generated at amplitude 8000, so the power check below expects at least half
        // of 8000²/2 = 32e6.
        QCOMPARE(toneCheck(last, 440), QString());
        // About the amplitude that was pulled (power of a sine: a²/2).
        QVERIFY(totalPower(last) > 0.5 * 8000.0 * 8000 / 2);
    }

    // A tone played into the default source reaches the call in 160-sample frames.
    void microphoneReachesTheCall_data()
    {
        QTest::addColumn<bool>("canceller");
        QTest::newRow("plain") << false;
        QTest::newRow("echo canceller") << true;
    }
    void microphoneReachesTheCall()
    {
        QFETCH(bool, canceller);
        // pactl prints the index of the module it loaded. That index is stored so cleanup can
        // unload the module even after a failed check.
        micModule = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=kq_mic")})
                        .toInt();
        pactl({QStringLiteral("set-default-source"), QStringLiteral("kq_mic.monitor")});
        PulseTool player(QStringLiteral("pacat"), QStringLiteral("kq_mic"));
        // This plays 30 s of 600 Hz into the new sink, and the sink's monitor becomes the call's
        // microphone.
        player.write(tone(600, 8000, 8000 * 30));
        QVERIFY(!startAndWait(canceller ? cancellerOnly() : withoutProcessing()));
        // lastError is expected to hold a message exactly when the plain variant runs, that is
        // when voice processing is off.
        QCOMPARE(audio->lastError().has_value(), !canceller);
        // The test waits for 150 frames (3 s), then looks at the 8000 samples (1 s) that follow
        // frame 100.
        QVERIFY(QTest::qWaitFor([&] { return call->pushedCount() >= 150; }, 30000));
        const auto samples = call->pushedSamples(100);
        const auto span = std::span(samples).first(8000);
        QCOMPARE(toneCheck(span, 600), QString());
        QVERIFY(totalPower(span) > 0.3 * 8000.0 * 8000 / 2);
        for (const auto& f : call->pushedFrames())
            QCOMPARE(int(f.size()), 160);
    }

    // The speaker's own tone is fed back into the microphone (the default source is the
    // speaker's monitor) while a near-end talker's tone is mixed in: the canceller takes out
    // the echo and keeps the talker.
    void echoIsCancelled()
    {
        // The talker plays into kq_null, the same sink as the speaker. Its monitor is the default
        // source, so the microphone hears both 440 Hz and 600 Hz.
        PulseTool talker(QStringLiteral("pacat"), QStringLiteral("kq_null"));
        talker.write(tone(600, 4000, 8000 * 40));
        struct Powers {
            double echo;
            double talker;
        };
        // Each measurement starts a fresh CallAudio on a fresh call with the 440 Hz speaker tone.
        // It returns the power of both tones in 2 s of microphone samples.
        auto measure = [&](PulseAudioEngine::Options options) {
            audio.reset();
            call = std::make_shared<FrameCall>();
            call->setTone(440, 8000);
            // A start error is fatal only with options that enable voice processing.
            if (startAndWait(options) && options.voiceProcessingAvailable)
                qFatal("no audio");
            // The first 150 new frames (3 s) are skipped so the canceller can adapt. The test then
            // waits for 100 frames beyond that point.
            const auto settled = call->pushedCount() + 150;
            if (!QTest::qWaitFor([&] { return call->pushedCount() >= settled + 100; }, 30000))
                qFatal("microphone frames stopped");
            const auto samples = call->pushedSamples(std::size_t(settled));
            const auto span = std::span(samples).first(16000);
            return Powers{tonePower(span, 440), tonePower(span, 600)};
        };
        const auto plain = measure(withoutProcessing());
        const auto cancelled = measure(cancellerOnly());
        const auto full = measure(PulseAudioEngine::Options{});
        // This is the power ratio in dB. The divisor is floored at 1e-3 so that a fully removed
        // tone gives a large finite value instead of infinity.
        auto db = [](double a, double b) { return 10 * std::log10(a / std::max(b, 1e-3)); };
        qInfo("canceller alone: echo -%.1f dB, talker -%.1f dB", db(plain.echo, cancelled.echo),
              db(plain.talker, cancelled.talker));
        qInfo("full voice processing: echo -%.1f dB, talker -%.1f dB", db(plain.echo, full.echo),
              db(plain.talker, full.talker));
        // Both tones must be clearly present without processing, or the reductions measured
        // afterwards would mean nothing.
        QVERIFY(plain.echo > 1e6);
        QVERIFY(plain.talker > 1e6);
        // The canceller must cut the echo by more than 12 dB, and by at least 6 dB more than it
        // cuts the talker. The full-processing numbers are only logged.
        QVERIFY2(db(plain.echo, cancelled.echo) > 12, "echo not reduced");
        QVERIFY2(db(plain.echo, cancelled.echo) > db(plain.talker, cancelled.talker) + 6,
                 "the talker is cut as much as the echo");
    }

    // The streams' latency is asked from the engine's own callbacks (a render that times what
    // it plays, a tap that times what it hears) and from another thread, while both run.
    void latencyIsAskedFromAnyThread()
    {
        // The engine is used directly, without CallAudio, so the test's own callbacks become its
        // render and tap.
        PulseAudioEngine engine(withoutProcessing());
        std::atomic<int> renders{0};
        std::atomic<int> taps{0};
        // This flag stays true unless some callback sees a latency whose playback part is not
        // positive.
        std::atomic<bool> answered{true};
        const auto ask = [&](std::atomic<int>& count) {
            // latency is called from inside the audio callbacks, which are on the engine's
            // threads.
            const auto latency = engine.latency();
            // Until both streams are ready there is nothing to tell.
            if (latency && latency->playback.count() <= 0)
                answered = false;
            ++count;
        };
        engine.attachSource(AudioFormat{AudioFormat::Sample::Float32, 8000, 1, false},
                            [&](std::uint32_t, std::span<const std::span<float>>) {
                                ask(renders);
                                return 0;
                            });
        engine.installTap(CallAudio::tapBufferSize, engine.inputFormat(),
                          [&](const AudioBuffer&) { ask(taps); });
        engine.start();
        // The test waits until each callback has run more than 20 times, then asks once more from
        // the test thread.
        QTRY_VERIFY_WITH_TIMEOUT(renders > 20 && taps > 20, 20000);
        const auto fromHere = engine.latency();
        QVERIFY(fromHere);
        QVERIFY(fromHere->playback.count() > 0);
        QVERIFY(answered);
        engine.stop();
    }

    // Unplugging the default sink and plugging another: one restart chain, then audio again.
    void deviceSwapRestartsOnce()
    {
        call->setTone(440, 8000);
        QVERIFY(!startAndWait(withoutProcessing()));
        // The check waits for more than 10 microphone frames, so the streams are running before
        // the sink disappears.
        QTRY_VERIFY(audio->micFrames() > 10);
        const int module = moduleOf(QStringLiteral("kq_null"));
        QVERIFY(module >= 0);
        // The default sink kq_null is unloaded and kq_other is loaded in one burst.
        swapModules(module, "module-null-sink", "sink_name=kq_other");
        // The swap must produce exactly one restart. The count is checked again at the end, so
        // later events must not add a second restart.
        QTRY_COMPARE_WITH_TIMEOUT(audio->restarts(), 1, 10000);
        PulseTool monitor(QStringLiteral("parec"), QStringLiteral("kq_other.monitor"));
        // Microphone frames must keep arriving after the restart: 25 more frames is 0.5 s.
        const auto before = audio->micFrames();
        QTRY_VERIFY_WITH_TIMEOUT(audio->micFrames() > before + 25, 10000);
        QVERIFY(!audio->lastError());
        std::vector<std::int16_t> heard;
        // The tone has to be heard on the new sink's monitor. It is judged, as before, on the last
        // 0.5 s only.
        QTRY_VERIFY_WITH_TIMEOUT((heard = monitor.samples()).size() >= 8000, 20000);
        const auto last = std::span(heard).last(4000);
        QCOMPARE(toneCheck(last, 440), QString());
        QCOMPARE(audio->restarts(), 1);
    }
};

QTEST_GUILESS_MAIN(CallAudioPulseTest)
#include "CallAudioPulseTest.moc"
