/*
 * Checks CallStats, whose static functions turn a phone's live statistics and the server's per-leg
 * quality feed into a quality level and into the short texts the call views show. Most tests are
 * table-driven: figures() builds the statistics and leg() builds the legs, and both are passed
 * straight to the static calls. NaN, both infinities and the largest 64-bit counts serve as edge
 * inputs. The default locale is fixed to US English before any row runs, so the number formatting
 * in the expected strings does not depend on the machine.
 */
#include "CallStats.h"
#include "Format.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

using kq::CallStats;
using kq::PhoneLiveStatistics;
using kq::live::Leg;
using kq::live::Quality;

namespace {

// Only the counts and jitter are set; valid is raised so the figures count as measured, and every
// far-end and audio-error field keeps its default.
PhoneLiveStatistics figures(quint64 received, quint64 lost, double jitter)
{
    PhoneLiveStatistics s;
    s.valid = true;
    s.packetsReceived = received;
    s.packetsLost = lost;
    s.jitterMs = jitter;
    return s;
}

// With withQuality false the leg has no quality at all, which differs from a quality whose mos is
// absent.
Leg leg(std::optional<double> mos, bool withQuality = true)
{
    Leg l;
    if (withQuality) {
        Quality q;
        q.mos = mos;
        l.quality = q;
    }
    return l;
}

// Edge inputs; maxCount checks that ratios taken from the largest counts come out sensibly instead
// of wrapping.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr quint64 maxCount = std::numeric_limits<quint64>::max();

} // namespace

class CallStatsTest : public QObject {
    Q_OBJECT

private slots:
    // Fixed so decimals print with a dot, as in the expected 2.5 % loss.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The thresholds are strict: exactly at a limit is the better level.
    void levelFromFigures_data()
    {
        QTest::addColumn<quint64>("received");
        QTest::addColumn<quint64>("lost");
        QTest::addColumn<double>("jitter");
        QTest::addColumn<int>("level");
        // 50 packets are too few to judge and give Unknown; 51 are enough for a level.
        QTest::newRow("50 packets measure nothing")
            << quint64(50) << quint64(0) << 0.0 << int(CallStats::Unknown);
        QTest::newRow("51 packets do") << quint64(51) << quint64(0) << 0.0 << int(CallStats::Good);
        QTest::newRow("1 % loss, 30 ms is good")
            << quint64(99) << quint64(1) << 30.0 << int(CallStats::Good);
        // 95 received and 5 lost is 5 of 100, exactly 5 %, so still Fair; 949 received and 51 lost
        // is 51 of 1000, 5.1 %, so Poor. Jitter works the same way: 30.0 is Good, 30.5 and 60.0
        // are Fair, 60.5 is Poor.
        QTest::newRow("5 % loss, 20 ms is fair")
            << quint64(95) << quint64(5) << 20.0 << int(CallStats::Fair);
        QTest::newRow("5.1 % loss is poor")
            << quint64(949) << quint64(51) << 20.0 << int(CallStats::Poor);
        QTest::newRow("30.5 ms is fair")
            << quint64(100) << quint64(0) << 30.5 << int(CallStats::Fair);
        QTest::newRow("60 ms is fair")
            << quint64(100) << quint64(0) << 60.0 << int(CallStats::Fair);
        QTest::newRow("60.5 ms is poor")
            << quint64(100) << quint64(0) << 60.5 << int(CallStats::Poor);
        // Non-finite jitter splits: NaN and negative infinity give Unknown, while positive
        // infinity lies past every limit and gives Poor.
        QTest::newRow("NaN jitter is not good")
            << quint64(100) << quint64(0) << notANumber << int(CallStats::Unknown);
        QTest::newRow("infinite jitter is poor")
            << quint64(100) << quint64(0) << inf << int(CallStats::Poor);
        QTest::newRow("-inf jitter is not good")
            << quint64(100) << quint64(0) << -inf << int(CallStats::Unknown);
        // Adding both counts at the 64-bit maximum would wrap to a small total, yet the expected
        // level is Poor, with half the packets lost.
        QTest::newRow("counts near the top do not wrap")
            << maxCount << maxCount << 0.0 << int(CallStats::Poor);
    }

    void levelFromFigures()
    {
        QFETCH(quint64, received);
        QFETCH(quint64, lost);
        QFETCH(double, jitter);
        QFETCH(int, level);
        // nullopt means no server level, so the level comes from the figures alone.
        QCOMPARE(int(CallStats::currentQualityLevel(std::nullopt, figures(received, lost, jitter))),
                 level);
    }

    void serverLevelWins()
    {
        const PhoneLiveStatistics poor = figures(100, 50, 100);
        // A server level beats the local figures, even 50 lost against 100 received with 100 ms
        // jitter; with neither a server level nor valid figures the level is Unknown.
        QCOMPARE(CallStats::currentQualityLevel(Quality::Level::Good, poor), CallStats::Good);
        QCOMPARE(CallStats::currentQualityLevel(Quality::Level::Fair, {}), CallStats::Fair);
        QCOMPARE(CallStats::currentQualityLevel(std::nullopt, {}), CallStats::Unknown);
        // The views' form: a level the feed does not have counts as none.
        QCOMPARE(CallStats::level(true, int(Quality::Level::Poor), figures(100, 0, 1)),
                 int(CallStats::Poor));
        // With the first argument false the server level is ignored, and 0 loss with 1 ms jitter
        // gives Good; 7 is no Quality::Level and is ignored the same way.
        QCOMPARE(CallStats::level(false, int(Quality::Level::Poor), figures(100, 0, 1)),
                 int(CallStats::Good));
        QCOMPARE(CallStats::level(true, 7, figures(100, 0, 1)), int(CallStats::Good));
    }

    void worstLeg_data()
    {
        QTest::addColumn<QList<Leg>>("legs");
        QTest::addColumn<QString>("mos");
        // worstMosText formats the lowest score with one decimal and skips a leg whose score is
        // absent.
        QTest::newRow("lowest of 4.3, none, 3.8")
            << QList<Leg>{leg(4.3), leg(std::nullopt), leg(3.8)} << QStringLiteral("MOS 3.8");
        QTest::newRow("equal scores")
            << QList<Leg>{leg(4.0), leg(4.0)} << QStringLiteral("MOS 4.0");
        // Once a missing score counts as 5.0, 4.96 is the lowest, and at one decimal it shows as
        // 5.0.
        QTest::newRow("missing counts as 5.0")
            << QList<Leg>{leg(std::nullopt), leg(4.96)} << QStringLiteral("MOS 5.0");
        // Legs without any quality and an empty list both give an empty string rather than a
        // score.
        QTest::newRow("no quality anywhere")
            << QList<Leg>{leg(std::nullopt, false), leg(std::nullopt, false)} << QString();
        QTest::newRow("no legs") << QList<Leg>{} << QString();
        // A NaN score is treated as absent, so 4.5 is the worst.
        QTest::newRow("NaN score is missing")
            << QList<Leg>{leg(notANumber), leg(4.5)} << QStringLiteral("MOS 4.5");
    }

    void worstLeg()
    {
        QFETCH(QList<Leg>, legs);
        QFETCH(QString, mos);
        QCOMPARE(CallStats::worstMosText(legs), mos);
    }

    void worstLegTieKeepsTheEarlier()
    {
        Leg first = leg(3.0);
        first.id = QStringLiteral("a");
        Leg second = leg(3.0);
        second.id = QStringLiteral("b");
        second.quality->jitterMs = 5;
        // The scores tie and the second leg differs only in jitter, so comparing against the first
        // leg's quality shows which one was kept.
        const auto worst = CallStats::worstLegQuality({first, second});
        QVERIFY(worst);
        QCOMPARE(*worst, *first.quality);
    }

    void figureTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The en dash stands for a figure that cannot be given.
        const QString dash = QStringLiteral("\u2013");
        QTest::newRow("no loss") << CallStats::incomingLoss(figures(100, 0, 0))
                                 << QStringLiteral("0 % loss");
        // 195 received and 5 lost is 5 of 200, which is 2.5 %.
        QTest::newRow("2.5 % loss")
            << CallStats::incomingLoss(figures(195, 5, 0)) << QStringLiteral("2.5 % loss");
        // With no packets there is no loss ratio, but jitter still shows, rounded from 12.4 to 12.
        QTest::newRow("nothing counted") << CallStats::incomingLoss(figures(0, 0, 12)) << dash;
        QTest::newRow("jitter without packets")
            << CallStats::incomingJitter(figures(0, 0, 12.4)) << QStringLiteral("12 ms jitter");
        // Halves round away from zero: 12.5 ms gives 13 and 84.5 ms gives 85.
        QTest::newRow("half rounds away")
            << CallStats::jitterText(12.5) << QStringLiteral("13 ms jitter");
        QTest::newRow("NaN jitter")
            << CallStats::incomingJitter(figures(100, 0, notANumber)) << dash;
        // Values too large or not finite show the dash instead of a number.
        QTest::newRow("huge jitter") << CallStats::jitterText(1e300) << dash;
        QTest::newRow("round trip") << CallStats::roundTripText(84.5) << QStringLiteral("85 ms");
        QTest::newRow("infinite round trip") << CallStats::roundTripText(inf) << dash;
        QTest::newRow("packets") << CallStats::packetsText(1520, 1498)
                                 << QStringLiteral("1520 in · 1498 out");
        // Counts print in full, up to the 64-bit maximum.
        QTest::newRow("packets at the top") << CallStats::packetsText(maxCount, 0)
                                            << QStringLiteral("18446744073709551615 in · 0 out");
        QTest::newRow("infinite loss") << CallStats::lossText(inf) << dash;
        QTest::newRow("elapsed 42 s") << kq::Format::elapsed(42) << QStringLiteral("0:42");
        QTest::newRow("elapsed 59:59") << kq::Format::elapsed(3599) << QStringLiteral("59:59");
        QTest::newRow("elapsed one hour") << kq::Format::elapsed(3600) << QStringLiteral("1:00:00");
        QTest::newRow("elapsed 1:02:03") << kq::Format::elapsed(3723) << QStringLiteral("1:02:03");
        // A negative elapsed time clamps to 0:00.
        QTest::newRow("clock behind the connect")
            << kq::Format::elapsed(-5) << QStringLiteral("0:00");
    }

    void figureTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void outgoingFigures()
    {
        PhoneLiveStatistics s = figures(100, 0, 1);
        // Far-end loss, far-end jitter and round trip show only once their has-flag is set; until
        // then each gives CallStats::missing.
        QCOMPARE(CallStats::outgoingLoss(s), CallStats::missing);
        QCOMPARE(CallStats::outgoingJitter(s), CallStats::missing);
        QCOMPARE(CallStats::roundTrip(s), CallStats::missing);
        s.hasFarEndLoss = true;
        // Far-end loss is a fraction, so 0.025 shows as 2.5 %; 7.6 ms far-end jitter rounds to 8.
        s.farEndLoss = 0.025;
        s.hasFarEndJitter = true;
        s.farEndJitterMs = 7.6;
        s.hasRoundTrip = true;
        s.roundTripMs = 40;
        QCOMPARE(CallStats::outgoingLoss(s), QStringLiteral("2.5 % loss"));
        QCOMPARE(CallStats::outgoingJitter(s), QStringLiteral("8 ms jitter"));
        QCOMPARE(CallStats::roundTrip(s), QStringLiteral("40 ms"));
    }

    // Only a headset known as such silences the echo warning; an output that cannot be told may
    // be the computer's own speaker.
    void audioWarning_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariant>("builtIn");
        QTest::addColumn<QString>("warning");
        const QString echo = QStringLiteral("Echo cancellation is off. Use headphones.");
        QTest::newRow("no error") << QString() << QVariant(true) << QString();
        QTest::newRow("built-in speaker")
            << QStringLiteral("no voice processing: x") << QVariant(true) << echo;
        QTest::newRow("headset") << QStringLiteral("no voice processing: x") << QVariant(false)
                                 << QString();
        // An invalid variant means the output kind is unknown, and the echo warning still shows.
        QTest::newRow("output not known")
            << QStringLiteral("no voice processing") << QVariant() << echo;
        // Any other error is shown with an Audio: prefix whatever the output is.
        QTest::newRow("other error") << QStringLiteral("device lost") << QVariant(false)
                                     << QStringLiteral("Audio: device lost");
    }

    void audioWarning()
    {
        QFETCH(QString, error);
        QFETCH(QVariant, builtIn);
        QFETCH(QString, warning);
        PhoneLiveStatistics s = figures(100, 0, 1);
        s.hasAudioError = !error.isNull();
        s.audioError = error;
        QCOMPARE(CallStats::warning(s, builtIn), warning);
        // warningNeedsOutput is true exactly when the error starts with no voice processing, the
        // one case whose warning depends on the output.
        QCOMPARE(CallStats::warningNeedsOutput(s), error.startsWith(u"no voice processing"));
    }
};

QTEST_GUILESS_MAIN(CallStatsTest)
#include "CallStatsTest.moc"
