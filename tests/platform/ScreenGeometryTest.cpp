#include "platform/ScreenGeometry.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(ScreenGeometry, BottomUpFramesMapToQtAndBack)
{
    struct Case {
        QRectF firstScreen; // Qt geometry of the first screen
        QRectF up;          // bottom-up frame
        QRectF qt;          // the same frame in Qt coordinates
    };
    const std::vector<Case> cases = {
        // The bottom-left corner of a 1440×900 screen.
        {{0, 0, 1440, 900}, {0, 0, 68, 68}, {0, 832, 68, 68}},
        // The top-right corner.
        {{0, 0, 1440, 900}, {1372, 832, 68, 68}, {1372, 0, 68, 68}},
        // Fractional values survive.
        {{0, 0, 1920, 1080}, {10.5, 20.25, 100, 40.5}, {10.5, 1019.25, 100, 40.5}},
        // A first screen that does not start at Qt's origin.
        {{100, 50, 800, 600}, {0, 0, 10, 10}, {100, 640, 10, 10}},
        // A window on a second screen above the first: negative Qt y.
        {{0, 0, 1440, 900}, {0, 900, 200, 100}, {0, -100, 200, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(upToQt(c.up, c.firstScreen), c.qt);
        EXPECT_EQ(qtToUp(c.qt, c.firstScreen), c.up);
    }
    EXPECT_EQ(qtToUpPoint({10, 0}, {0, 0, 1440, 900}), QPointF(10, 900));
}

TEST(ScreenGeometry, RectanglesInsideABottomUpView)
{
    EXPECT_EQ(upToQtInView({0, 0, 20, 10}, 100), QRectF(0, 90, 20, 10));
    EXPECT_EQ(upToQtInView({5, 90, 20, 10}, 100), QRectF(5, 0, 20, 10));
}
