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
        QTest::addColumn<int>("evenMargin");  // -1: none below the margin
        // Speaker ring: the sound card starts 100 ms after the far end's audio flows.
        QTest::newRow("speaker, sound card 100 ms late")
            << 320 << 800 << 160 << -1 << 0 << true << 5 << 480 << true << -1 << -1;
        // Microphone ring: the sender starts 100 ms after the sound card.
        QTest::newRow("microphone, sender 100 ms late")
            << 160 << 800 << 160 << -1 << 0 << true << 5 << 320 << true << -1 << -1;
        QTest::newRow("speaker, 150 ms stall")
            << 320 << 0 << 160 << 2 * kRate << 1200 << true << 7 << 480 << true << -1 << -1;
        QTest::newRow("speaker, far clock 0.6 % fast")
            << 320 << 0 << 159 << -1 << 0 << true << 20 << 480 << true << -1 << -1;
        // Without a pause the surplus still goes, a piece at a time, after some patience.
        QTest::newRow("speaker, late, no pause")
            << 320 << 800 << 160 << -1 << 0 << false << 10 << 480 << false << -1 << -1;
        QTest::newRow("speaker, on time")
            << 320 << 0 << 160 << -1 << 0 << true << 5 << 480 << true << -1 << -1;
        // A margin below half the prefill: the start's 40 ms come down to it.
        QTest::newRow("speaker, 10 ms margin, late")
            << 320 << 800 << 160 << -1 << 0 << true << 5 << 280 << true << 80 << -1;
        // Frames as even as the sound card's reads: after 4 s at 10 ms the margin is 5 ms.
        QTest::newRow("speaker, on time, 5 ms once even")
            << 320 << 0 << 160 << -1 << 0 << true << 8 << 200 << true << 80 << 40;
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
        QFETCH(int, evenMargin);

        JitterRing ring(std::size_t(prefill), 1600,
                        margin < 0 ? JitterRing::kHalfPrefill : std::size_t(margin),
                        evenMargin < 0 ? JitterRing::kCapacity : std::size_t(evenMargin));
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

    // Frames now and then late on the way, as on a busy network, between stretches where they
    // come even. A margin runs dry at the first late frame it is too small for, then grows to
    // what the arrivals need instead of running dry every time; it shrinks back once they are
    // even again, below 10 ms only where that is allowed and the arrivals never ran it dry there.
    void marginFollowsJitter_data()
    {
        QTest::addColumn<int>("evenMargin");  // -1: none below the margin
        QTest::addColumn<int>("evenBefore");  // seconds of even arrivals first
        QTest::addColumn<int>("jittery");     // then seconds with late frames
        QTest::addColumn<int>("lateEvery");   // one frame in this many is late...
        QTest::addColumn<int>("lateBy");      // ...by this many samples, the ones behind bunch up
        QTest::addColumn<int>("evenAfter");   // then seconds of even arrivals again
        QTest::addColumn<int>("mostDry");     // underruns while jittery, at least one
        QTest::addColumn<int>("finalMargin"); // at the end
        QTest::newRow("25 ms late every 2 s, 10 ms margin")
            << -1 << 0 << 20 << 100 << 200 << 40 << 2 << 80;
        QTest::newRow("25 ms late every 2 s, 5 ms once even")
            << 40 << 0 << 20 << 100 << 200 << 40 << 2 << 40;
        // Rare late frames after an even start: running dry at 5 ms once is the last time there.
        QTest::newRow("10 ms late every 6 s after an even start")
            << 40 << 10 << 40 << 300 << 80 << 20 << 1 << 80;
    }

    void marginFollowsJitter()
    {
        QFETCH(int, evenMargin);
        QFETCH(int, evenBefore);
        QFETCH(int, jittery);
        QFETCH(int, lateEvery);
        QFETCH(int, lateBy);
        QFETCH(int, evenAfter);
        QFETCH(int, mostDry);
        QFETCH(int, finalMargin);

        JitterRing ring(320, 1600, 80,
                        evenMargin < 0 ? JitterRing::kCapacity : std::size_t(evenMargin));
        std::array<std::int16_t, kFrame> frame{};
        std::array<std::int16_t, 80> out{};
        const std::int64_t jitterFrom = std::int64_t(evenBefore) * kRate;
        const std::int64_t jitterTo = jitterFrom + std::int64_t(jittery) * kRate;
        const std::int64_t end = jitterTo + std::int64_t(evenAfter) * kRate;
        std::uint64_t dryBefore = 0;
        std::uint64_t dryWhileJittery = 0;
        std::int64_t next = 0; // when the next frame arrives
        std::int64_t sent = 0;
        for (std::int64_t t = 0; t < end; ++t) {
            while (t >= next) {
                for (auto& s : frame)
                    s = content(sent * std::int64_t(kFrame), true);
                ring.write(frame);
                ++sent;
                const std::int64_t due = sent * std::int64_t(kFrame);
                const bool late = t >= jitterFrom && t < jitterTo && sent % lateEvery == 0;
                next = late ? due + lateBy : due;
            }
            if (t % 80 == 0)
                ring.read(out, true);
            if (t == jitterFrom)
                dryBefore = ring.underruns();
            if (t == jitterTo)
                dryWhileJittery = ring.underruns() - dryBefore;
        }
        QCOMPARE(dryBefore, std::uint64_t(0));
        QVERIFY2(dryWhileJittery >= 1 && dryWhileJittery <= std::uint64_t(mostDry),
                 qPrintable(QStringLiteral("%1 underruns").arg(dryWhileJittery)));
        QCOMPARE(ring.underruns(), dryBefore + dryWhileJittery);
        QCOMPARE(ring.margin(), std::size_t(finalMargin));
    }
};

QTEST_GUILESS_MAIN(JitterRingTest)
#include "JitterRingTest.moc"
