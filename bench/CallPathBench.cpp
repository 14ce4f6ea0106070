// The whole call audio path as a user hears it: two registered Phones in a call through the SIP
// edge on loopback, each with its own PulseAudio streams and echo cancellation, on a PulseAudio
// server this program starts itself. A tone burst played into the "mouth" device reaches phone A's
// microphone; phone B plays what it hears to the "ear" device. Both devices are the two channels
// of one null sink, so one recording of its monitor holds the burst as spoken (left) and as
// heard (right): mouth-to-ear latency is the distance of their sample positions. The same run
// measures plain parec | pacat with the same buffer sizes between the same devices.
//
// Run: bench_callpath [seconds per path, default 20] [playback buffer ms, default 30]
// [playback request ms, default the engine's] [capture fragment ms, default 20].
// Needs pulseaudio, pacat, parec, Kamailio.

#include "SipEdge.h"
#include "ThreadCpu.h"
#include "app/AppUnderBench.h"

#include "core/CreateSipClient.h"
#include "data/Account.h"
#include "telephony/CallAudio.h"
#include "telephony/Phone.h"
#include "telephony/PulseAudioEngine.h"
#include "telephony/VoiceProcessing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <optional>
#include <vector>

using namespace kq;
using bench::processCpuSeconds;
using bench::threadCpu;
using bench::median;

namespace {

constexpr int kRate = 8000;
// The engine's buffer sizes, used by the reference too.
int g_playBufferMs = 30;
int g_playRequestMs = int(PulseAudioEngine::Options{}.playbackRequest.count());
int g_captureFragMs = 20;
constexpr int kBurstEvery = kRate; // one burst a second
constexpr int kBurstLength = 160;  // 20 ms of 1 kHz

QString g_root;

// The benchmark's own PulseAudio: a stereo null sink "wire" whose channels are the devices
// "mouth" and "ear", a silent source for phone B and a sink nobody hears for phone A.
class PulseServer {
public:
    bool start()
    {
        const QString run = g_root + QStringLiteral("/run");
        QDir().mkpath(run + QStringLiteral("/pulse"));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString socket = run + QStringLiteral("/pulse/native");
        QFile config(g_root + QStringLiteral("/pulse.pa"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(
            QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                           "load-module module-null-sink sink_name=wire channels=2 rate=48000 "
                           "channel_map=front-left,front-right\n"
                           "load-module module-remap-sink sink_name=mouth master=wire channels=1 "
                           "channel_map=mono master_channel_map=front-left remix=no\n"
                           "load-module module-remap-sink sink_name=ear master=wire channels=1 "
                           "channel_map=mono master_channel_map=front-right remix=no\n"
                           "load-module module-null-sink sink_name=nowhere rate=48000\n"
                           "load-module module-null-sink sink_name=quiet rate=48000\n"
                           "set-default-sink nowhere\n"
                           "set-default-source quiet.monitor\n")
                .arg(socket)
                .toUtf8());
        config.close();
        qputenv("XDG_RUNTIME_DIR", run.toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        // Off the session's bus: the desktop's own sound server (PulseAudio, or PipeWire in its
        // place) holds PulseAudio's names there, and a second daemon on that bus refuses to
        // start. This one is reached by its socket alone; without DISPLAY, no bus is looked up
        // through the X server either.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + g_root + QStringLiteral("/no-bus"));
        environment.remove(QStringLiteral("DISPLAY"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProgram(QStringLiteral("pulseaudio"));
        m_daemon.setArguments({"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                               "--disable-shm=yes", "--log-target=stderr", "-F",
                               config.fileName()});
        m_daemon.setStandardOutputFile(g_root + QStringLiteral("/pulse.log"));
        m_daemon.setStandardErrorFile(g_root + QStringLiteral("/pulse.log"));
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return false;
        return QTest::qWaitFor(
            [] {
                QProcess pactl;
                pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
                return pactl.waitForFinished(5000) && pactl.exitCode() == 0;
            },
            10000);
    }
    ~PulseServer()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    qint64 pid() const { return m_daemon.processId(); }

private:
    QProcess m_daemon;
};

QStringList rawFormat(int channels)
{
    return {"--raw", "--format=s16le", QStringLiteral("--rate=%1").arg(kRate),
            QStringLiteral("--channels=%1").arg(channels)};
}

// Records the wire's two channels, and plays the bursts into the mouth, for `seconds`.
class Measurement {
public:
    void start(int seconds)
    {
        m_recorder.setProgram(QStringLiteral("parec"));
        m_recorder.setArguments(QStringList{"-d", "wire.monitor", "--latency-msec=20"} +
                                rawFormat(2));
        m_recorder.start();
        m_recorder.waitForStarted();
        QByteArray bursts(qsizetype(seconds) * kRate * 2, '\0');
        auto* samples = reinterpret_cast<std::int16_t*>(bursts.data());
        for (qsizetype i = 0; i < qsizetype(seconds) * kRate; ++i) {
            const qsizetype k = i % kBurstEvery;
            if (k < kBurstLength)
                samples[i] =
                    std::int16_t(16000 * std::sin(2 * std::numbers::pi * 1000 * double(k) / kRate));
        }
        m_player.setProgram(QStringLiteral("pacat"));
        m_player.setArguments(QStringList{"-d", "mouth", "--latency-msec=30"} + rawFormat(1));
        m_player.start();
        m_player.waitForStarted();
        m_player.write(bursts);
        m_player.closeWriteChannel();
    }
    // Waits for the bursts to have played out, then stops recording.
    void finish()
    {
        m_player.waitForFinished(-1);
        QTest::qWait(1000);
        m_recorder.terminate();
        m_recorder.waitForFinished(5000);
    }
    // Mouth-to-ear latencies in ms, one per burst heard, skipping the first `skip` bursts.
    std::vector<double> latencies(int skip = 0)
    {
        const QByteArray data = m_recorder.readAllStandardOutput();
        const auto* s = reinterpret_cast<const std::int16_t*>(data.constData());
        const qsizetype frames = data.size() / 4;
        std::vector<double> out;
        int burst = 0;
        for (qsizetype i = 0; i < frames; ++i) {
            if (std::abs(s[2 * i]) < 4000)
                continue;
            // A burst spoken at i: the first loud sample on the right within the next 500 ms,
            // loud meaning a third of the loudest there.
            const qsizetype end = std::min(frames, i + kRate / 2);
            int peak = 0;
            for (qsizetype j = i; j < end; ++j)
                peak = std::max(peak, std::abs(int(s[2 * j + 1])));
            if (peak > 1000 && burst++ >= skip) {
                for (qsizetype j = i; j < end; ++j) {
                    if (std::abs(int(s[2 * j + 1])) >= peak / 3) {
                        out.push_back(double(j - i) * 1000 / kRate);
                        break;
                    }
                }
            }
            i += kRate / 2; // past this burst
        }
        return out;
    }

private:
    QProcess m_recorder;
    QProcess m_player;
};

struct Figures {
    double min = NAN;
    double median = NAN;
    double max = NAN;
    std::size_t count = 0;
};

Figures figures(std::vector<double> v)
{
    Figures f;
    f.count = v.size();
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    f.min = v.front();
    f.median = v[v.size() / 2];
    f.max = v.back();
    return f;
}

void printLatency(const char* what, const Figures& f)
{
    std::printf("  %s: min %.1f ms, median %.1f ms, max %.1f ms over %zu bursts\n", what, f.min,
                f.median, f.max, f.count);
}

// What one path cost: mouth-to-ear latency, and CPU as a share of one core: its own processes'
// or threads, and the sound server's beyond what the measurement's streams cost it.
struct PathFigures {
    std::vector<double> latencies;
    double cpu = 0;
    double server = 0;
};

// The sound server's CPU share while only the measurement's streams run.
double serverBaseline(int seconds, qint64 server)
{
    Measurement m;
    const double s0 = processCpuSeconds(server);
    QElapsedTimer wall;
    wall.start();
    m.start(seconds);
    m.finish();
    return (processCpuSeconds(server) - s0) / (double(wall.elapsed()) / 1000);
}

// parec from the mouth piped into pacat to the ear, with the engine's buffer sizes.
PathFigures reference(int seconds, qint64 server, double serverBase)
{
    QProcess capture;
    QProcess playback;
    capture.setStandardOutputProcess(&playback);
    capture.setProgram(QStringLiteral("parec"));
    capture.setArguments(QStringList{"-d", "mouth.monitor",
                                     QStringLiteral("--latency-msec=%1").arg(g_captureFragMs)} +
                         rawFormat(1));
    playback.setProgram(QStringLiteral("pacat"));
    playback.setArguments(
        QStringList{"-d", "ear", QStringLiteral("--latency-msec=%1").arg(g_playBufferMs),
                    QStringLiteral("--process-time-msec=%1").arg(g_playRequestMs)} +
        rawFormat(1));
    playback.start();
    capture.start();
    capture.waitForStarted();
    playback.waitForStarted();
    QTest::qWait(1000);

    Measurement m;
    const double c0 = processCpuSeconds(capture.processId());
    const double p0 = processCpuSeconds(playback.processId());
    const double s0 = processCpuSeconds(server);
    QElapsedTimer wall;
    wall.start();
    m.start(seconds);
    m.finish();
    const double w = double(wall.elapsed()) / 1000;
    PathFigures path;
    path.cpu = (processCpuSeconds(capture.processId()) - c0 + processCpuSeconds(playback.processId()) -
                p0) /
               w;
    path.server = (processCpuSeconds(server) - s0) / w - serverBase;
    path.latencies = m.latencies();
    capture.kill();
    playback.kill();
    capture.waitForFinished();
    playback.waitForFinished();
    return path;
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Echo cancellation's own cost for one phone: its processing of both directions, in 20 ms pieces
// as the engine hands them over, as a share of one core.
double echoCancellation(int seconds)
{
    VoiceProcessing processing({});
    processing.setDelay(std::chrono::milliseconds(40));
    std::vector<std::int16_t> far(160), near(160), out;
    out.reserve(320);
    double phase = 0;
    const double t0 = threadSeconds();
    for (int i = 0; i < seconds * 50; ++i) {
        for (std::size_t k = 0; k < far.size(); ++k) {
            far[k] = std::int16_t(8000 * std::sin(phase));
            near[k] = std::int16_t(far[k] / 4 + (std::rand() % 200) - 100);
            phase += 2 * std::numbers::pi * 440 / kRate;
        }
        processing.analyzeFarEnd(far);
        out.clear();
        processing.processNearEnd(near, out);
    }
    return (threadSeconds() - t0) / seconds;
}

// How far voice processing with `settings` shifts the microphone's sound, by the measurement's
// rule (the first sample at a third of the burst's peak), with the speaker silent: part of the
// mouth-to-ear latency that no buffer size changes.
double processingDelayMs(VoiceProcessing::Settings settings)
{
    VoiceProcessing processing(settings);
    processing.setDelay(std::chrono::milliseconds(40));
    const std::vector<std::int16_t> far(160);
    std::vector<std::int16_t> near(160), in, out;
    for (int i = 0; i < 3 * kRate / 160; ++i) {
        for (std::size_t k = 0; k < near.size(); ++k) {
            const std::size_t at = (std::size_t(i) * near.size() + k) % kBurstEvery;
            near[k] = at < kBurstLength ? std::int16_t(16000 * std::sin(2 * std::numbers::pi *
                                                                        1000 * double(at) / kRate))
                                        : std::int16_t(std::rand() % 20 - 10);
        }
        in.insert(in.end(), near.begin(), near.end());
        processing.analyzeFarEnd(far);
        processing.processNearEnd(near, out);
    }
    // The last burst, the canceller having settled.
    std::size_t spoken = in.size() - in.size() % kBurstEvery - kBurstEvery;
    while (std::abs(int(in[spoken])) < 4000)
        ++spoken;
    int peak = 0;
    for (std::size_t j = spoken; j < std::min(out.size(), spoken + kRate / 2); ++j)
        peak = std::max(peak, std::abs(int(out[j])));
    for (std::size_t j = spoken; j < std::min(out.size(), spoken + kRate / 2); ++j)
        if (peak > 0 && std::abs(int(out[j])) >= peak / 3)
            return double(j - spoken) * 1000 / kRate;
    return NAN;
}

Account account(const devpbx::SipEdge& edge, const QString& user, const QString& password)
{
    Account a;
    a.server = edge.server(devpbx::SipEdge::Transport::Tcp);
    a.username = user;
    a.password = password;
    a.transport = QStringLiteral("tcp");
    return a;
}

std::unique_ptr<Phone> makePhone(const Account& a, const char* sink, const char* source)
{
    PulseAudioEngine::Options options;
    options.playbackBuffer = std::chrono::milliseconds(g_playBufferMs);
    options.playbackRequest = std::chrono::milliseconds(g_playRequestMs);
    options.captureFragment = std::chrono::milliseconds(g_captureFragMs);
    options.sink = sink;
    options.source = source;
    auto audio = std::make_unique<CallAudio>(PulseAudioEngine::factory(options));
    return std::make_unique<Phone>(core::createSipClient, a, std::move(audio));
}

bool connected(const Phone& phone)
{
    const auto call = phone.activeCall();
    return call && call->status == Phone::ActiveCall::Status::Connected && !phone.startingCall();
}

// Two phones in a call, A's microphone on the mouth and B's speaker on the ear; their threads'
// CPU is both phones'. Prints their threads; nothing when the call did not come about.
std::optional<PathFigures> phones(int seconds, qint64 server, double serverBase)
{
    devpbx::SipEdge edge({{"1001", "a-secret"}, {"1002", "b-secret"}});
    if (!edge.start()) {
        std::fprintf(stderr, "edge: %s\n", qPrintable(edge.error()));
        return std::nullopt;
    }
    auto a = makePhone(account(edge, "1001", "a-secret"), "nowhere", "mouth.monitor");
    auto b = makePhone(account(edge, "1002", "b-secret"), "ear", "quiet.monitor");
    a->start();
    b->start();
    const auto registered = [](const Phone& p) {
        return p.registration().kind == Phone::Registration::Kind::Registered;
    };
    if (!QTest::qWaitFor([&] { return registered(*a) && registered(*b); }, 20000)) {
        std::fprintf(stderr, "the phones did not register\n");
        return std::nullopt;
    }
    Measurement m;
    m.start(seconds + 5);
    // The call is set up while the bursts already play: B's sound card starts on answering,
    // as a received call's does.
    a->dial(QStringLiteral("1002"));
    if (!QTest::qWaitFor([&] { return b->activeCall().has_value(); }, 20000)) {
        std::fprintf(stderr, "no call at B\n");
        return std::nullopt;
    }
    b->primaryAction();
    if (!QTest::qWaitFor([&] { return connected(*a) && connected(*b); }, 20000)) {
        std::fprintf(stderr, "the call did not connect\n");
        return std::nullopt;
    }
    if (const auto error = a->lastError().value_or(b->lastError().value_or(QString()));
        !error.isEmpty())
        std::fprintf(stderr, "note: %s\n", qPrintable(error));
    QTest::qWait(5000);
    const auto cpu0 = threadCpu();
    const double s0 = processCpuSeconds(server);
    QElapsedTimer wall;
    wall.start();
    m.finish();
    const double w = double(wall.elapsed()) / 1000;
    const auto cpu1 = threadCpu();
    PathFigures path;
    path.server = (processCpuSeconds(server) - s0) / w - serverBase;
    path.latencies = m.latencies();
    a->stop();
    b->stop();
    QTest::qWait(500);
    std::printf("  phones' threads over the last %.0f s:", w);
    double total = 0;
    for (const auto& [name, group] : cpu1) {
        const auto before = cpu0.find(name);
        const double used = group.seconds - (before == cpu0.end() ? 0 : before->second.seconds);
        total += used;
        if (used > 0)
            std::printf(" %s x%d %.2f %%;", name.constData(), group.threads, 100 * used / w);
    }
    std::printf("\n");
    path.cpu = total / w;
    return path;
}

// The reference's latency moved between the two measurements around the phones, or spread
// within one, by more than the machine's noise on a quiet machine.
bool unstable(const Figures& before, const Figures& after)
{
    constexpr double allowedMs = 5;
    return before.count == 0 || after.count == 0 || std::abs(before.median - after.median) > allowedMs ||
           before.max - before.min > 3 * allowedMs || after.max - after.min > 3 * allowedMs;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = root.path();
    // Settings and call lists of the phones stay in this run's folder.
    qputenv("HOME", root.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    if (argc > 2)
        g_playBufferMs = std::max(5, std::atoi(argv[2]));
    if (argc > 3)
        g_playRequestMs = std::max(1, std::atoi(argv[3]));
    if (argc > 4)
        g_captureFragMs = std::max(1, std::atoi(argv[4]));
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    PulseServer pulse;
    if (!pulse.start()) {
        // Its log goes with this run's folder: shown here.
        QFile log(g_root + QStringLiteral("/pulse.log"));
        std::fprintf(stderr, "PulseAudio did not start:\n%s\n",
                     log.open(QIODevice::ReadOnly) ? log.readAll().constData() : "(no log)");
        return 1;
    }
    const double base = serverBaseline(seconds, pulse.pid());
    std::printf("the sound server with the measurement's streams alone: %.2f %% of one core (left "
                "out below)\n",
                100 * base);
    std::printf("reference: parec | pacat (capture %d ms fragments, playback %d ms buffer, %d ms "
                "requests); phones: two phones in a call through the SIP edge, echo cancellation "
                "on\n",
                g_captureFragMs, g_playBufferMs, g_playRequestMs);
    const double echo = echoCancellation(seconds);
    QList<double> added;
    QList<double> perPhone;
    QList<double> referenceCpu;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        const PathFigures before = reference(seconds, pulse.pid(), base);
        const std::optional<PathFigures> call = phones(seconds, pulse.pid(), base);
        const PathFigures after = reference(seconds, pulse.pid(), base);
        if (!call)
            return 1;
        const Figures refBefore = figures(before.latencies);
        const Figures refAfter = figures(after.latencies);
        const std::size_t early = std::min<std::size_t>(call->latencies.size(), 5);
        const Figures settled = figures({call->latencies.begin() + std::ptrdiff_t(early),
                                         call->latencies.end()});
        printLatency("reference before", refBefore);
        printLatency("phones, first 5 s of the call",
                     figures({call->latencies.begin(),
                              call->latencies.begin() + std::ptrdiff_t(early)}));
        printLatency("phones, after 5 s", settled);
        printLatency("reference after", refAfter);
        if (unstable(refBefore, refAfter)) {
            std::printf("  added by the phones: not given, the reference is unstable (medians "
                        "%.1f and %.1f ms, spreads %.1f and %.1f ms)\n",
                        refBefore.median, refAfter.median, refBefore.max - refBefore.min,
                        refAfter.max - refAfter.min);
        } else {
            const double ms = settled.median - (refBefore.median + refAfter.median) / 2;
            added.append(ms);
            std::printf("  added by the phones: %.1f ms (median after 5 s over the references' "
                        "mean)\n",
                        ms);
        }
        // Each phone has a capture and a playback stream, as parec | pacat has together; the
        // sound server carries four streams for the phones, two for parec | pacat.
        const double reference = (before.cpu + after.cpu + before.server + after.server) / 2;
        const double phone = (call->cpu + call->server) / 2;
        perPhone.append(phone);
        referenceCpu.append(reference + echo);
        std::printf("  CPU, with the sound server's share: per phone %.2f %% (its threads %.2f %%, "
                    "server %.2f %%) against parec + pacat %.2f %% (processes %.2f %%, server %.2f "
                    "%%) plus echo cancellation's own %.2f %% = %.2f %%\n",
                    100 * phone, 50 * call->cpu, 50 * call->server, 100 * reference,
                    50 * (before.cpu + after.cpu), 50 * (before.server + after.server), 100 * echo,
                    100 * (reference + echo));
    }
    std::printf("voice processing's own delay (in the phones' latency): %.1f ms, of which noise "
                "suppression %.1f ms\n",
                processingDelayMs({}), processingDelayMs({}) - processingDelayMs({false, true}));
    std::printf("medians of the rounds: added %s, CPU per phone %.2f %% against %.2f %%\n",
                added.isEmpty() ? "not given (no round had a stable reference)"
                                : qPrintable(QStringLiteral("%1 ms over %2 of %3 rounds")
                                                 .arg(median(added), 0, 'f', 1)
                                                 .arg(added.size())
                                                 .arg(rounds)),
                100 * median(perPhone), 100 * median(referenceCpu));
    return 0;
}
