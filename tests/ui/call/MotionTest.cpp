#include "Motion.h"

#include <QTest>

#include <cmath>

using kq::ui::Motion;

// The spring of the call screens (response 0.5 s, damping fraction 0.85) as an easing curve:
// it starts at rest, overshoots its target by well under 1 % once and settles on it by the end
// of its duration.
class MotionTest : public QObject {
    Q_OBJECT

private slots:
    void springSettlesOnItsTarget()
    {
        // e^(-0.85 · 2π / 0.5 · t) / √(1 − 0.85²) < 0.001 from t = 0.707 s.
        QCOMPARE(Motion::springDuration(), 707);
        const QEasingCurve curve = Motion::spring();
        QCOMPARE(curve.valueForProgress(0), 0.0);
        QCOMPARE(curve.valueForProgress(1), 1.0);
        qreal peak = 0;
        qreal peakAt = 0;
        for (int i = 0; i <= 1000; ++i) {
            const qreal progress = i / 1000.0;
            const qreal value = curve.valueForProgress(progress);
            if (value > peak) {
                peak = value;
                peakAt = progress * Motion::springDuration() / 1000.0;
            }
        }
        QVERIFY2(peak > 1.0 && peak < 1.01, qPrintable(QString::number(peak)));
        // The one overshoot comes half a damped period in: π / (ω √(1 − ζ²)).
        QVERIFY2(std::abs(peakAt - 0.4746) < 0.01, qPrintable(QString::number(peakAt)));
        QVERIFY(std::abs(curve.valueForProgress(0.999) - 1.0) < 0.001);
    }
};

QTEST_APPLESS_MAIN(MotionTest)
#include "MotionTest.moc"
