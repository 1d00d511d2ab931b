#include "kit/Fade.h"
#include "support/FakeMainQueue.h"

#include <QList>
#include <gtest/gtest.h>

TEST(Fade, GlidesFromItsValueToTheTargetAndStaysThere)
{
    Fade fade(0);
    EXPECT_FALSE(fade.moving(10));
    fade.to(1, 0.5, Fade::Curve::EaseIn, 10);
    EXPECT_TRUE(fade.moving(10.25));
    const double mid = fade.value(10.25);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 0.5); // ease-in is slow at first
    EXPECT_EQ(fade.value(10.5), 1);
    EXPECT_FALSE(fade.moving(10.5));

    // Turning back halfway starts from where the value is.
    fade.to(0, 0.5, Fade::Curve::EaseOut, 11);
    fade.to(1, 0.5, Fade::Curve::EaseOut, 11.2);
    EXPECT_GT(fade.value(11.2), 0);
    EXPECT_LT(fade.value(11.2), 1);
    fade.set(0.3);
    EXPECT_EQ(fade.value(11.3), 0.3);
    EXPECT_FALSE(fade.moving(11.3));
}

TEST(FadeDriver, StepsWhileItGlidesAndSettlesOnceOnTheTickThatFindsItArrived)
{
    testsupport::FakeMainQueue queue;
    FadeDriver fade(0);
    QList<double> steps;
    int settled = 0;
    fade.onStep = [&] { steps << fade.value(); };
    fade.onSettled = [&] { ++settled; };

    fade.to(1, 0.1, Fade::Curve::Default);
    EXPECT_TRUE(fade.running());
    queue.advance(0.05);
    EXPECT_EQ(steps.size(), 3); // 60 a second
    EXPECT_GT(steps.back(), 0);
    EXPECT_LT(steps.back(), 1);
    // Turning back keeps the pace and starts from where the value is.
    fade.to(0, 0.1, Fade::Curve::Default);
    queue.advance(0.2);
    EXPECT_FALSE(fade.running());
    EXPECT_EQ(settled, 1);
    EXPECT_EQ(steps.back(), 0);
    EXPECT_EQ(steps.size(), 9); // the tick at 0.15 s finds it arrived

    // A jump stops the glide without calling back.
    fade.to(1, 0.1, Fade::Curve::Default);
    queue.advance(0.02);
    fade.set(0.5);
    queue.advance(1);
    EXPECT_FALSE(fade.running());
    EXPECT_EQ(fade.value(), 0.5);
    EXPECT_EQ(settled, 1);
}
