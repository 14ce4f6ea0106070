#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kq::ui {

// The call screens' one motion: a damped spring with a response of 0.5 s and a damping
// fraction of 0.85, as an easing curve over the time it takes to settle (within 0.1 % of its
// end), so an animation that uses it has a known duration and ends exactly at its target.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int springDuration READ springDuration CONSTANT)
    Q_PROPERTY(QEasingCurve spring READ spring CONSTANT)

public:
    using QObject::QObject;

    static constexpr double kResponse = 0.5;
    static constexpr double kDampingFraction = 0.85;

    // Milliseconds until the spring stays within 0.1 % of its target.
    static int springDuration();
    static QEasingCurve spring();
    // The spring's position at `progress` (0 to 1) of springDuration(): 0 at the start, 1 at
    // the end, overshooting a little between.
    static qreal springAt(qreal progress);
};

} // namespace kq::ui
