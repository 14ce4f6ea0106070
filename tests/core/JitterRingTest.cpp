// The jitter ring over simulated time: a producer and a consumer on their own clocks (counted
// in samples at 8 kHz), so a late start, a stall or drift plays out in a few seconds, no sleeps.
#include "core/JitterRing.h"
#include "core/RtpSequence.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

using kq::core::JitterRing;

namespace {

constexpr int kRate = 8000;
constexpr std::size_t kFrame = 160;

// Talk spurts of a tone (600 ms) between pauses (400 ms), or the tone without pauses.
std::int16_t content(std::int64_t i, bool pauses)
{
    if (pauses && i % kRate >= kRate * 6 / 10)
        return 0;
    return std::int16_t(8000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / kRate));
}

bool loud(std::int16_t s)
{
    return s > JitterRing::kQuiet || s < -JitterRing::kQuiet;
}

} // namespace

class JitterRingTest : public QObject {
    Q_OBJECT

private slots:
    void delayStaysSmall_data()
    {
        QTest::addColumn<int>("prefill");
        QTest::addColumn<int>("consumerStart");  // samples after the producer's first frame
        QTest::addColumn<int>("producerPeriod"); // ticks between its frames of 160
        QTest::addColumn<int>("stallAt");        // consumer stops for stallLength; -1 never
        QTest::addColumn<int>("stallLength");
        QTest::addColumn<bool>("pauses");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("within");      // most samples ahead of a read in the last second
        QTest::addColumn<bool>("keepsSound"); // only quiet samples may go
        QTest::addColumn<int>("margin");      // -1: half the prefill
        // Speaker ring: the sound card starts 100 ms after the far end's audio flows.
        QTest::newRow("speaker, sound card 100 ms late")
            << 320 << 800 << 160 << -1 << 0 << true << 5 << 480 << true << -1;
        // Microphone ring: the sender starts 100 ms after the sound card.
        QTest::newRow("microphone, sender 100 ms late")
            << 160 << 800 << 160 << -1 << 0 << true << 5 << 320 << true << -1;
        QTest::newRow("speaker, 150 ms stall")
            << 320 << 0 << 160 << 2 * kRate << 1200 << true << 7 << 480 << true << -1;
        QTest::newRow("speaker, far clock 0.6 % fast")
            << 320 << 0 << 159 << -1 << 0 << true << 20 << 480 << true << -1;
        // Without a pause the surplus still goes, a piece at a time, after some patience.
        QTest::newRow("speaker, late, no pause")
            << 320 << 800 << 160 << -1 << 0 << false << 10 << 480 << false << -1;
        QTest::newRow("speaker, on time")
            << 320 << 0 << 160 << -1 << 0 << true << 5 << 480 << true << -1;
        // A margin below half the prefill: the start's 40 ms come down to it.
        QTest::newRow("speaker, 10 ms margin, late")
            << 320 << 800 << 160 << -1 << 0 << true << 5 << 280 << true << 80;
    }

    void delayStaysSmall()
    {
        QFETCH(int, prefill);
        QFETCH(int, consumerStart);
        QFETCH(int, producerPeriod);
        QFETCH(int, stallAt);
        QFETCH(int, stallLength);
        QFETCH(bool, pauses);
        QFETCH(int, seconds);
        QFETCH(int, within);
        QFETCH(bool, keepsSound);
        QFETCH(int, margin);

        JitterRing ring(std::size_t(prefill), 1600,
                        margin < 0 ? JitterRing::kHalfPrefill : std::size_t(margin));
        std::int64_t written = 0;
        std::int64_t loudWritten = 0;
        std::int64_t loudRead = 0;
        std::size_t worstLate = 0; // fill ahead of a read in the last second
        std::array<std::int16_t, kFrame> frame{};
        const std::int64_t end = std::int64_t(seconds) * kRate;
        for (std::int64_t t = 0; t < end; ++t) {
            if (t % producerPeriod == 0) {
                for (auto& s : frame) {
                    s = content(written++, pauses);
                    loudWritten += loud(s);
                }
                ring.write(frame);
            }
            const std::int64_t since = t - consumerStart;
            const bool stalled = stallAt >= 0 && t >= stallAt && t < stallAt + stallLength;
            if (since < 0 || since % std::int64_t(kFrame) != 0 || stalled)
                continue;
            const std::size_t ahead = ring.size();
            if (t >= end - kRate)
                worstLate = std::max(worstLate, ahead);
            ring.read(frame, true);
            for (auto s : frame)
                loudRead += loud(s);
        }
        QVERIFY2(worstLate <= std::size_t(within),
                 qPrintable(QStringLiteral("%1 samples of delay").arg(worstLate)));
        // What is still buffered was not lost; everything loud that went out went out once.
        const std::int64_t loudBuffered = std::int64_t(ring.size());
        if (keepsSound)
            QVERIFY(loudRead <= loudWritten && loudRead + loudBuffered >= loudWritten);
        QCOMPARE(ring.underruns(), std::uint64_t(0));
    }

    // Packets out of order on the way, as over Wi-Fi: each comes in the slot of another.
    // Reordered packets are put back in their place and played, not dropped; a place that was
    // played before its packet came makes the delay grow once, not a loss every time.
    void reorderedPacketsPlay_data()
    {
        QTest::addColumn<QList<int>>("pattern"); // arrival order within each group of packets
        QTest::addColumn<int>("mostLost");       // of 1000 packets
        QTest::newRow("in order") << QList<int>{0} << 0;
        QTest::newRow("adjacent swaps") << QList<int>{1, 0} << 2;
        QTest::newRow("every third two slots late") << QList<int>{1, 2, 0} << 2;
        QTest::newRow("one in five four slots late") << QList<int>{1, 2, 3, 4, 0} << 3;
    }
    void reorderedPacketsPlay()
    {
        QFETCH(QList<int>, pattern);
        QFETCH(int, mostLost);
        constexpr int kPackets = 1000;
        JitterRing ring(320, 1600, 80);
        kq::core::RtpSequence sequence;
        std::array<std::int16_t, kFrame> frame{};
        std::array<std::int16_t, 80> out{};
        std::set<std::int16_t> heard;
        const auto group = int(pattern.size());
        // Slot i (every 20 ms) brings the packet the pattern puts there; each packet's samples
        // all carry its own number, so the output tells which packets were played.
        for (std::int64_t t = 0; t < std::int64_t(kPackets + 10) * std::int64_t(kFrame); ++t) {
            if (t % std::int64_t(kFrame) == 0 && t / std::int64_t(kFrame) < kPackets) {
                const int slot = int(t / std::int64_t(kFrame));
                const int packet = slot - slot % group + pattern[slot % group];
                frame.fill(std::int16_t(1 + packet));
                sequence.playInto(ring, std::uint16_t(packet), std::uint32_t(packet) * kFrame,
                                  frame);
            }
            if (t % 80 == 0) {
                ring.read(out, true);
                heard.insert(out.begin(), out.end());
            }
        }
        heard.erase(0);
        const int lost = kPackets - int(heard.size());
        qInfo("%d of %d packets lost, %llu late samples missed their place, margin %zu", lost,
              kPackets, static_cast<unsigned long long>(ring.missed()), ring.margin());
        QVERIFY2(lost <= mostLost, qPrintable(QStringLiteral("%1 packets lost").arg(lost)));
    }

    // A source renumbered under the same SSRC mid-call (its sequence numbers jump, its clock
    // runs on): the speaker goes on without a gap, however far back or ahead the numbers jump.
    // Packets come every 20 ms and are played as they come.
    void sequenceJumpKeepsSound_data()
    {
        QTest::addColumn<int>("jump"); // packets
        for (const int jump : {-20, -50, -51, -100, -10000, 40000})
            QTest::addRow("%+d", jump) << jump;
    }
    void sequenceJumpKeepsSound()
    {
        QFETCH(int, jump);
        JitterRing ring(320, 1600, 80);
        kq::core::RtpSequence sequence;
        std::array<std::int16_t, kFrame> frame{};
        frame.fill(4000);
        std::array<std::int16_t, 80> out{};
        auto seq = std::uint16_t(30000);
        bool started = false;
        std::int64_t silent = 0;  // the silent run now, in samples
        std::int64_t longest = 0; // the longest one after the sound began
        for (std::int64_t t = 0; t < 100 * std::int64_t(kFrame); ++t) {
            if (t % std::int64_t(kFrame) == 0) {
                const auto packet = std::uint32_t(t / std::int64_t(kFrame));
                if (packet == 50)
                    seq = std::uint16_t(seq + jump);
                sequence.playInto(ring, seq++, packet * kFrame, frame);
            }
            if (t % 80 == 0) {
                ring.read(out, true);
                for (const std::int16_t sample : out) {
                    started = started || sample != 0;
                    silent = sample == 0 && started ? silent + 1 : 0;
                    longest = std::max(longest, silent);
                }
            }
        }
        qInfo("longest silence %lld ms", static_cast<long long>(longest * 1000 / kRate));
        QCOMPARE(longest, std::int64_t(0));
    }

    // Frames now and then 25 ms late, as on a busy network: a 10 ms margin runs dry at first,
    // then grows to what the arrivals need instead of running dry every time; it shrinks back
    // once they are even again.
    void marginFollowsJitter()
    {
        JitterRing ring(320, 1600, 80);
        constexpr std::int64_t kLate = 200;
        std::array<std::int16_t, kFrame> frame{};
        std::array<std::int16_t, 80> out{};
        std::uint64_t underrunsAtHalf = 0;
        std::int64_t next = 0; // when the next frame arrives
        std::int64_t sent = 0;
        const std::int64_t jittery = 20 * kRate;
        for (std::int64_t t = 0; t < jittery + 40 * kRate; ++t) {
            while (t >= next) {
                for (auto& s : frame)
                    s = content(sent * std::int64_t(kFrame), true);
                ring.write(frame);
                ++sent;
                // Every 2 s one frame is 25 ms late while jittery; the ones behind it bunch up.
                const std::int64_t due = sent * std::int64_t(kFrame);
                next = t < jittery && sent % 100 == 0 ? due + kLate : due;
            }
            if (t % 80 == 0)
                ring.read(out, true);
            if (t == jittery / 2)
                underrunsAtHalf = ring.underruns();
        }
        QVERIFY(underrunsAtHalf >= 1);
        QCOMPARE(ring.underruns(), underrunsAtHalf);
        QCOMPARE(ring.margin(), std::size_t(80));
    }
};

QTEST_GUILESS_MAIN(JitterRingTest)
#include "JitterRingTest.moc"
