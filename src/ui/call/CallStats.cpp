/*
 * Turns the core's live statistics and the live feed's leg qualities into a quality level and the
 * texts the statistics views show. currentQualityLevel prefers the server's level and otherwise
 * grades packet loss and jitter; the Q_INVOKABLE wrappers unpack what the views pass, ints and
 * QVariants, into the optional forms the typed helpers take. Every function is static and keeps no
 * state. A figure that is missing or not finite becomes the dash in `missing`, except the MOS,
 * which becomes an empty string.
 */
#include "CallStats.h"

#include "Format.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace kq {

namespace {

// Whole milliseconds, halves away from zero; none for what is no finite number or does not
// fit an integer safely.
std::optional<qint64> wholeMilliseconds(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double rounded = std::round(*value);
    // 9e15 stays below 2^53, where every integer is exact in a double, and far inside qint64, so
    // the cast cannot overflow.
    if (std::fabs(rounded) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

// NaN and both infinities become none, so jitterText shows the dash.
std::optional<double> finite(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

bool startsWithoutVoiceProcessing(const QString& error)
{
    // The error is matched by prefix; audioWarning and warningNeedsOutput both use this, so they
    // agree on which error depends on the output.
    return error.startsWith(QLatin1String("no voice processing"));
}

} // namespace

CallStats::Level CallStats::currentQualityLevel(std::optional<live::Quality::Level> server,
                                                const PhoneLiveStatistics& statistics)
{
    // The server level is cast straight to Level, which relies on both enums using 0, 1 and 2 in
    // the same order.
    if (server)
        return static_cast<Level>(*server);
    // Fewer than 51 received packets gives Unknown whatever the loss; from 51 on, the loss
    // denominator below is never zero.
    if (!statistics.valid || statistics.packetsReceived < minimumPackets)
        return Unknown;
    // In floating point: the sum of two 64-bit counts may not fit one.
    const double loss = double(statistics.packetsLost) /
                        (double(statistics.packetsReceived) + double(statistics.packetsLost));
    const double jitter = statistics.jitterMs;
    // NaN compares false everywhere and would read as good; an unmeasurable jitter says nothing.
    if (std::isnan(jitter) || jitter == -std::numeric_limits<double>::infinity())
        return Unknown;
    // Example: 1000 received and 20 lost is 20 / 1020 ≈ 0.0196, above 0.01 but not 0.05, so with
    // 25 ms jitter the level is Fair and with 70 ms Poor; a jitter of +infinity passes the check
    // above and reads Poor.
    if (loss > 0.05 || jitter > 60)
        return Poor;
    if (loss > 0.01 || jitter > 30)
        return Fair;
    return Good;
}

std::optional<live::Quality> CallStats::worstLegQuality(const QList<live::Leg>& legs)
{
    std::optional<live::Quality> worst;
    // Read only once worst is set, so its starting 0 never decides anything.
    double worstMos = 0;
    for (const live::Leg& leg : legs) {
        if (!leg.quality)
            continue;
        // A missing or non-finite MOS counts as 5.0, the best, so such a leg wins only when no
        // scored leg is lower; the strict < keeps the earlier leg on a tie.
        const double mos =
            leg.quality->mos && std::isfinite(*leg.quality->mos) ? *leg.quality->mos : 5.0;
        if (!worst || mos < worstMos) {
            worst = leg.quality;
            worstMos = mos;
        }
    }
    return worst;
}

QString CallStats::audioWarning(const PhoneLiveStatistics& statistics,
                                std::optional<bool> builtInOutput)
{
    if (!statistics.hasAudioError)
        return {};
    if (startsWithoutVoiceProcessing(statistics.audioError)) {
        // Only an output known to be a headset is safe from echo; an unknown one may be the
        // computer's own speaker.
        if (builtInOutput == false)
            return {};
        return tr("Echo cancellation is off. Use headphones.");
    }
    // Any other error is shown with the bridge's own text.
    return tr("Audio: %1").arg(statistics.audioError);
}

QString CallStats::lossText(std::optional<double> percent)
{
    if (!percent || !std::isfinite(*percent))
        return missing;
    // Rounds to one decimal; a whole result prints without a decimal, else with one in the user's
    // locale, e.g. 2.46 becomes 2.5 and 2.96 becomes 3; the 9e15 bound keeps the cast exact.
    const double tenths = std::round(*percent * 10) / 10;
    const QLocale locale;
    const QString number = tenths == std::trunc(tenths) && std::fabs(tenths) < 9.0e15
                               ? locale.toString(static_cast<qint64>(tenths))
                               : locale.toString(tenths, 'f', 1);
    return tr("%1 % loss").arg(number);
}

QString CallStats::jitterText(std::optional<double> milliseconds)
{
    const std::optional<qint64> whole = wholeMilliseconds(milliseconds);
    // Example: 12.5 ms rounds half away from zero to "13 ms jitter".
    return whole ? tr("%1 ms jitter").arg(*whole) : missing;
}

QString CallStats::roundTripText(std::optional<double> milliseconds)
{
    const std::optional<qint64> whole = wholeMilliseconds(milliseconds);
    return whole ? tr("%1 ms").arg(*whole) : missing;
}

QString CallStats::packetsText(quint64 in, quint64 out)
{
    return tr("%1 in · %2 out").arg(in).arg(out);
}

std::optional<double> CallStats::incomingLossPercent(const PhoneLiveStatistics& statistics)
{
    // Summed in double as in currentQualityLevel; with nothing received or lost the result is
    // none, which lossText shows as the dash.
    const double total = double(statistics.packetsReceived) + double(statistics.packetsLost);
    if (total == 0)
        return std::nullopt;
    return double(statistics.packetsLost) / total * 100;
}

QString CallStats::mosText(std::optional<double> mos)
{
    if (!mos || !std::isfinite(*mos))
        return {};
    // One decimal in the user's locale; without a finite score the text is empty, not the dash.
    return tr("MOS %1").arg(QLocale().toString(*mos, 'f', 1));
}

int CallStats::level(bool hasCallQuality, int callQuality, const PhoneLiveStatistics& statistics)
{
    std::optional<live::Quality::Level> server;
    // Only 0 to 2 count as a server level; any other int, including -1, leaves the figures to
    // decide.
    if (hasCallQuality && callQuality >= Good && callQuality <= Poor)
        server = static_cast<live::Quality::Level>(callQuality);
    return currentQualityLevel(server, statistics);
}

QString CallStats::levelTitle(int level)
{
    switch (level) {
    case Good:
        return tr("Good connection");
    case Fair:
        return tr("Fair connection");
    case Poor:
        return tr("Poor connection");
    // Unknown and any out-of-range int read as still measuring.
    default:
        return tr("Measuring…");
    }
}

QString CallStats::levelHelp(int level)
{
    // No help while measuring; otherwise the same text as the title.
    return level == Unknown ? QString() : levelTitle(level);
}

QString CallStats::worstMosText(const QList<live::Leg>& legs)
{
    const std::optional<live::Quality> worst = worstLegQuality(legs);
    return worst ? mosText(worst->mos) : QString();
}

QString CallStats::warning(const PhoneLiveStatistics& statistics, const QVariant& builtInOutput)
{
    std::optional<bool> builtIn;
    // Only a real bool counts; undefined or any other type leaves the output unknown, which keeps
    // the echo warning.
    if (builtInOutput.typeId() == QMetaType::Bool)
        builtIn = builtInOutput.toBool();
    return audioWarning(statistics, builtIn);
}

bool CallStats::warningNeedsOutput(const PhoneLiveStatistics& statistics)
{
    return statistics.hasAudioError && startsWithoutVoiceProcessing(statistics.audioError);
}

QString CallStats::incomingLoss(const PhoneLiveStatistics& statistics)
{
    return lossText(incomingLossPercent(statistics));
}

QString CallStats::incomingJitter(const PhoneLiveStatistics& statistics)
{
    return jitterText(finite(statistics.jitterMs));
}

QString CallStats::outgoingLoss(const PhoneLiveStatistics& statistics)
{
    // farEndLoss is multiplied by 100 before lossText, so it is read as a fraction, unlike the
    // incoming loss, which is computed in percent.
    return statistics.hasFarEndLoss ? lossText(statistics.farEndLoss * 100) : missing;
}

QString CallStats::outgoingJitter(const PhoneLiveStatistics& statistics)
{
    // A set flag with a non-finite value still shows the dash, through wholeMilliseconds.
    return statistics.hasFarEndJitter ? jitterText(statistics.farEndJitterMs) : missing;
}

QString CallStats::roundTrip(const PhoneLiveStatistics& statistics)
{
    return statistics.hasRoundTrip ? roundTripText(statistics.roundTripMs) : missing;
}

QString CallStats::packets(const PhoneLiveStatistics& statistics)
{
    return packetsText(statistics.packetsIn, statistics.packetsOut);
}

} // namespace kq
