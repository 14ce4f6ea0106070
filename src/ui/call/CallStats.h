#pragma once

#include "live/Leg.h"
#include "live/Quality.h"
#include "telephony/PhoneLiveStatistics.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kq {

// How well the call in progress sounds, worked out from the live feed's judgement and the core's
// figures, and the texts the statistics views show for them. Pure: every view asks it on its
// own one-second tick, so the figures are read again, never waited for.
class CallStats : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The live feed's levels in their order, and none yet.
    enum Level { Unknown = -1, Good = 0, Fair = 1, Poor = 2 };
    Q_ENUM(Level)

    // Fewer packets than this measure nothing yet.
    static constexpr quint64 minimumPackets = 51;

    using QObject::QObject;

    // The server's level when it gave one; else the level the figures give, from 51 received
    // packets on. A jitter that is no number measures nothing (never "good").
    static Level currentQualityLevel(std::optional<live::Quality::Level> server,
                                     const PhoneLiveStatistics& statistics);
    // The leg quality with the lowest MOS (a missing one counts as 5.0), the earlier on a tie.
    static std::optional<live::Quality> worstLegQuality(const QList<live::Leg>& legs);
    // What to warn about the audio: nothing, the missing echo cancellation (unless the output
    // is surely not the computer's own speaker: `builtInOutput` false) or the bridge's error.
    static QString audioWarning(const PhoneLiveStatistics& statistics,
                                std::optional<bool> builtInOutput);

    // The figures' texts; "–" for a figure that is missing or no finite number.
    static QString lossText(std::optional<double> percent);
    static QString jitterText(std::optional<double> milliseconds);
    static QString roundTripText(std::optional<double> milliseconds);
    static QString packetsText(quint64 in, quint64 out);
    // lost ÷ (received + lost) in percent; none when nothing arrived or got lost.
    static std::optional<double> incomingLossPercent(const PhoneLiveStatistics& statistics);
    // "MOS 4.1"; "" without a score.
    static QString mosText(std::optional<double> mos);

    static inline const QString missing = QStringLiteral("\u2013");

    // For the views.
    Q_INVOKABLE static int level(bool hasCallQuality, int callQuality,
                                 const kq::PhoneLiveStatistics& statistics);
    Q_INVOKABLE static QString levelTitle(int level);
    Q_INVOKABLE static QString levelHelp(int level);
    Q_INVOKABLE static QString worstMosText(const QList<kq::live::Leg>& legs);
    // `builtInOutput` is a bool, or undefined while it is not known.
    Q_INVOKABLE static QString warning(const kq::PhoneLiveStatistics& statistics,
                                       const QVariant& builtInOutput);
    // Whether the warning depends on the output device (worth asking which it is).
    Q_INVOKABLE static bool warningNeedsOutput(const kq::PhoneLiveStatistics& statistics);
    Q_INVOKABLE static QString incomingLoss(const kq::PhoneLiveStatistics& statistics);
    Q_INVOKABLE static QString incomingJitter(const kq::PhoneLiveStatistics& statistics);
    Q_INVOKABLE static QString outgoingLoss(const kq::PhoneLiveStatistics& statistics);
    Q_INVOKABLE static QString outgoingJitter(const kq::PhoneLiveStatistics& statistics);
    Q_INVOKABLE static QString roundTrip(const kq::PhoneLiveStatistics& statistics);
    Q_INVOKABLE static QString packets(const kq::PhoneLiveStatistics& statistics);
};

} // namespace kq
