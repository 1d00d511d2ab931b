#include "kit/Fade.h"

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
