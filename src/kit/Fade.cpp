/*
 * A glide is worked out from the clock at each read, with nothing added up between ticks, so a
 * late tick costs smoothness, not accuracy. FadeDriver supplies the uptime and a ticker that
 * prompts its owner to read. set() ends a glide by zeroing its duration.
 */
#include "kit/Fade.h"

#include "platform/Clock.h"

#include <QPointF>
#include <algorithm>

namespace {

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

QEasingCurve curveOf(Fade::Curve curve)
{
    switch (curve) {
    case Fade::Curve::EaseIn:
        return bezier({0.42, 0}, {1, 1});
    case Fade::Curve::EaseOut:
        return bezier({0, 0}, {0.58, 1});
    case Fade::Curve::Default:
        break;
    }
    return bezier({0.25, 0.1}, {0.25, 1});
}

} // namespace

Fade::Fade(double value) : from_(value), to_(value) {}

void Fade::to(double target, double seconds, Curve curve, double now)
{
    // Read first: value() still needs the old target, start, duration and curve.
    from_ = value(now);
    to_ = target;
    start_ = now;
    seconds_ = std::max(seconds, 0.0);
    curve_ = curveOf(curve);
}

void Fade::set(double value)
{
    from_ = to_ = value;
    seconds_ = 0;
}

double Fade::value(double now) const
{
    // A zero duration must not reach the division below.
    if (seconds_ <= 0 || now >= start_ + seconds_)
        return to_;
    const double t = std::clamp((now - start_) / seconds_, 0.0, 1.0);
    return from_ + (to_ - from_) * curve_.valueForProgress(t);
}

bool Fade::moving(double now) const
{
    return seconds_ > 0 && now < start_ + seconds_;
}

namespace {

double now()
{
    return platform::Clock::shared().uptime();
}

} // namespace

FadeDriver::FadeDriver(double value) : fade_(value) {}

void FadeDriver::to(double target, double seconds, Fade::Curve curve)
{
    fade_.to(target, seconds, curve, now());
    if (!ticker_.isActive())
        ticker_.every(1.0 / 60, [this] { step(); });
}

void FadeDriver::set(double value)
{
    fade_.set(value);
    ticker_.stop();
}

double FadeDriver::value() const
{
    return fade_.value(now());
}

void FadeDriver::step()
{
    // Called before the end test, so the owner also gets to paint the final value.
    if (onStep)
        onStep();
    if (fade_.moving(now()))
        return;
    // Stopped first, so that onSettled can call to() and start the ticker again.
    ticker_.stop();
    if (onSettled)
        onSettled();
}
