#include "Motion.h"

#include <cmath>
#include <numbers>

namespace kq::ui {

namespace {

constexpr double kOmega = 2 * std::numbers::pi / Motion::kResponse;
constexpr double kDecay = Motion::kDampingFraction * kOmega;
const double kDamped = kOmega * std::sqrt(1 - Motion::kDampingFraction * Motion::kDampingFraction);
// The distance from the target is at most e^(-decay t) / √(1 − ζ²); it falls below 0.001 after
// ln(1000 / √(1 − ζ²)) / decay seconds.
const double kSettle = std::log(1000.0 * kOmega / kDamped) / kDecay;

} // namespace

int Motion::springDuration()
{
    return static_cast<int>(std::lround(kSettle * 1000));
}

qreal Motion::springAt(qreal progress)
{
    if (progress <= 0)
        return 0;
    if (progress >= 1)
        return 1;
    const double t = progress * springDuration() / 1000.0;
    return 1 - std::exp(-kDecay * t) *
                   (std::cos(kDamped * t) + kDecay / kDamped * std::sin(kDamped * t));
}

QEasingCurve Motion::spring()
{
    QEasingCurve curve;
    curve.setCustomType(&Motion::springAt);
    return curve;
}

} // namespace kq::ui
