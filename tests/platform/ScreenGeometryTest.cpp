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

// Windows the program puts on the display itself (the hover pad under the bar's faded column) are
// placed in the display's own pixels. Where Qt scales (QT_SCALE_FACTOR), each screen keeps its native
// top-left corner and distances inside it are multiplied by its scale.
TEST(ScreenGeometry, AnAreaIsPlacedInNativePixelsFromItsScreensCorner)
{
    struct Case {
        QRect screen; // the screen's logical geometry
        qreal factor; // its scale
        QRect logical;
        QRect native;
    };
    const std::vector<Case> cases = {
        // Unscaled: nothing changes.
        {{0, 0, 1920, 1080}, 1, {46, 928, 28, 134}, {46, 928, 28, 134}},
        // The first monitor at scale 2.
        {{0, 0, 960, 540}, 2, {23, 464, 14, 67}, {46, 928, 28, 134}},
        // The right one of two 1920-pixel monitors, at scale 2: it starts at 1920 in both.
        {{1920, 0, 960, 540}, 2, {1943, 464, 14, 67}, {1966, 928, 28, 134}},
        // A monitor below another, at scale 1.5; no side shrinks below a pixel.
        {{0, 1080, 1280, 720}, 1.5, {10, 1090, 1, 0}, {15, 1095, 2, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nativeRect(c.logical, c.screen, c.factor), c.native)
            << c.logical.x() << "," << c.logical.y();
}
