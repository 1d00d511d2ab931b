#pragma once

#include "platform/QueueTimer.h"

#include <QEasingCurve>
#include <functional>

// A value between 0 and 1 that glides to a target over a duration along a timing curve. It is a
// value, not an effect: the widget that owns it reads value(now) while painting and repaints while
// moving() holds. Time is uptime seconds, so tests set it.
class Fade {
public:
    // The curves of the desktop's animations: ease-in (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1) and
    // the default ease (0.25, 0.1, 0.25, 1), as cubic Bézier timing functions.
    enum class Curve { EaseIn, EaseOut, Default };

    explicit Fade(double value = 0);

    // Starts from the value at `now` towards `target`.
    void to(double target, double seconds, Curve curve, double now);
    // Jumps to a value at once.
    void set(double value);

    double value(double now) const;
    bool moving(double now) const;
    double target() const { return to_; }

private:
    double from_;
    double to_;
    double start_ = 0;
    double seconds_ = 0;
    QEasingCurve curve_;
};

// A fade that runs itself, on platform::Clock's uptime: while it glides, a 60 Hz ticker on the main
// queue calls `onStep`, and the tick that finds the glide ended stops the ticker and then calls
// `onSettled`. The owner reads value() as it paints. Main thread only.
class FadeDriver {
public:
    explicit FadeDriver(double value = 0);

    std::function<void()> onStep;
    std::function<void()> onSettled;

    // Glides from the value now towards `target`; a running ticker keeps its pace.
    void to(double target, double seconds, Fade::Curve curve);
    // Jumps to a value and stops the ticker, without calling back.
    void set(double value);

    double value() const;
    double target() const { return fade_.target(); }
    // Whether the ticker runs: from to() until the tick that finds the glide ended, or until set().
    bool running() const { return ticker_.isActive(); }

private:
    void step();

    Fade fade_;
    platform::QueueTimer ticker_;
};
