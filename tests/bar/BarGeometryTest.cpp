#include "bar/BarGeometry.h"

#include <gtest/gtest.h>

using namespace BarGeometry;

TEST(BarGeometry, BarSizeFollowsPeopleAndScreenWidth)
{
    struct Case {
        int people;
        qreal screen;
        int scale;
        QSizeF size;
    };
    const Case cases[] = {
        {0, 1440, 1, {890, 156}},    // floor 560
        {1, 1440, 1, {930, 156}},    // 40 per person
        {30, 1440, 1, {1384, 156}},  // the screen caps the floor at 1440 − 386
        {5, 800, 1, {850, 156}},     // the screen term 414 is raised to 520
        {200, 5000, 1, {3290, 156}}, // more than 60 count as 60
        {60, 5000, 1, {3290, 156}},  {61, 5000, 1, {3290, 156}},
        {100, 1920, 0, {1864, 140}}, // 1920 − 386 = 1534
        {10, 2560, 2, {1290, 184}},  // 960 + 330
        {-3, 1440, 1, {850, 156}},   // nobody below zero: the floor never narrower than 520
    };
    for (const Case& c : cases)
        EXPECT_EQ(barSize(c.people, c.screen, c.scale), c.size) << c.people << " people on " << c.screen;
    EXPECT_EQ(barHeight(0), 140);
    EXPECT_EQ(barHeight(1), 156);
    EXPECT_EQ(barHeight(2), 184);
}

TEST(BarGeometry, TheBarFirstSitsAtTheBottomRightOfTheVisibleFrame)
{
    const QRectF vf(0, 40, 1920, 1040); // a panel of 40 at the bottom
    EXPECT_EQ(barFrame(vf, {1384, 156}), QRectF(1920 - 1384 - 22, 48, 1384, 156));
}

TEST(BarGeometry, ResizingKeepsTheRightAndBottomEdgesInsideTheScreen)
{
    const QRectF vf(0, 0, 1440, 875);
    // Growing by 40 moves the left edge 40 to the left.
    EXPECT_EQ(resizedKeepingRightBottom({500, 8, 890, 156}, {930, 156}, vf), QRectF(460, 8, 930, 156));
    // Where the left edge would cross the screen's, the window starts there.
    EXPECT_EQ(resizedKeepingRightBottom({10, 8, 890, 156}, {930, 156}, vf), QRectF(0, 8, 930, 156));
    // Wider than the screen: starts at its left edge; a bottom below the screen comes up.
    EXPECT_EQ(resizedKeepingRightBottom({100, -20, 890, 156}, {1500, 156}, vf), QRectF(0, 0, 1500, 156));
    // Taller than the frame: starts at its bottom.
    EXPECT_EQ(resizedKeepingRightBottom({100, 800, 890, 156}, {890, 184}, vf), QRectF(100, 691, 890, 184));
    // 0.5 in both directions is no change; 0.6 in either is.
    EXPECT_FALSE(resizedKeepingRightBottom({500, 8, 890, 156}, {890.5, 156.5}, vf));
    EXPECT_TRUE(resizedKeepingRightBottom({500, 8, 890, 156}, {890.6, 156}, vf));
    EXPECT_TRUE(resizedKeepingRightBottom({500, 8, 890, 156}, {890, 155.4}, vf));
}

TEST(BarGeometry, TheBallStartsAtTheDefaultCornerOrWhereItWasLeft)
{
    const QRectF first(0, 0, 1440, 875);
    const QRectF second(1440, 0, 1280, 1024);
    const QRectF corner(1440 - 82, 30, 68, 68);
    struct Case {
        std::optional<double> x, y;
        QList<QRectF> screens;
        QRectF frame;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {first}, corner},
        {100, std::nullopt, {first}, corner}, // only ".x" stored
        {100, 200, {first}, {100, 200, 68, 68}},
        {1600, 300, {first, second}, {1600, 300, 68, 68}}, // on the second screen
        {1600, 300, {first}, corner},                      // that screen was removed
        {-60, 10, {first}, {-60, 10, 68, 68}},             // partly off the left edge still touches
        {-68, 10, {first}, corner},                        // touching the edge only is not on the screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(ballFrame(c.x, c.y, c.screens, first), c.frame);
}

TEST(BarGeometry, TheLoginCardOpensOverTheBarOrBelowItAtTheTopOfTheScreen)
{
    const QRectF vf(0, 0, 1440, 875);
    const QSizeF card(300, 262);
    struct Case {
        std::optional<QRectF> bar;
        QRectF frame;
    };
    const Case cases[] = {
        {QRectF(534, 8, 884, 156), {544, 172, 300, 262}},                  // 10 right of the bar, 8 above it
        {QRectF(5, 8, 884, 156), {24, 172, 300, 262}},                     // at least 24 inside the screen
        {std::nullopt, {24, 208, 300, 262}},                               // no bar: 208 above the bottom
        {QRectF(534, 700, 884, 156), {534 + 10, 700 - 8 - 262, 300, 262}}, // bar at the top: below it
    };
    for (const Case& c : cases)
        EXPECT_EQ(loginCardFrame(c.bar, vf, card), c.frame);
    // A bar as tall as the screen: the card cannot go below it and stays on the screen.
    EXPECT_EQ(loginCardFrame(QRectF(534, 0, 884, 875), vf, card).y(), 0);
    // Exactly touching the top still opens above.
    EXPECT_EQ(loginCardFrame(QRectF(534, 875 - 262 - 8 - 156, 884, 156), vf, card).y(), 875 - 262);
}

TEST(BarGeometry, ThePersonCardOpensOverTheBarUnderThePointerAndClearOfTheWhisperWindow)
{
    const QRectF vf(0, 25, 1440, 850);
    const QRectF bar(534, 33, 884, 156);
    struct Case {
        const char* what;
        std::optional<QRectF> bar;
        qreal nearX;
        std::optional<QRectF> whisper;
        QRectF frame;
    };
    const Case cases[] = {
        {"centred under the pointer, 6 above the bar", bar, 700, {}, {502, 195, 396, 100}},
        {"near the left edge", bar, 10, {}, {8, 195, 396, 100}},
        {"near the right edge", bar, 1435, {}, {1036, 195, 396, 100}},
        {"without a bar", {}, 700, {}, {502, 231, 396, 100}},
        {"a whisper window elsewhere", bar, 1300, QRectF(100, 197, 320, 276), {1036, 195, 396, 100}},
        {"above the whisper window", bar, 1300, QRectF(1000, 197, 320, 276), {1036, 481, 396, 100}},
        {"below a tall whisper window", bar, 1300, QRectF(1000, 150, 320, 620), {1036, 42, 396, 100}},
        {"never below the frame's bottom", bar, 1300, QRectF(1000, 60, 320, 780), {1036, 33, 396, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(personCardFrame(c.bar, vf, QPointF(c.nearX, 120), c.whisper), c.frame) << c.what;
    // The top exactly 8 below the frame's top still counts as fitting above the whisper window.
    EXPECT_EQ(personCardFrame(bar, vf, QPointF(1300, 120), QRectF(1000, 197, 320, 867 - 100 - 8 - 197)).y(),
              767);
}

TEST(BarGeometry, LayoutForTheThreeBarHeights)
{
    struct Case {
        qreal height, step, column, inputY, logHeight;
    };
    const Case cases[] = {{140, 23.5, 118, 96, 80}, {156, 27.5, 134, 112, 96}, {184, 34, 160, 140, 124}};
    for (const Case& c : cases) {
        const BarLayout l = barLayout({890, c.height});
        EXPECT_EQ(l.step, c.step);
        EXPECT_EQ(l.column, QRectF(12, 12, 28, c.column));
        ASSERT_EQ(l.buttons.size(), 5);
        EXPECT_EQ(l.buttons[4], QRectF(0, 4 * c.step, 28, 24));
        EXPECT_EQ(l.input, QRectF(50, c.inputY, 264, 34));
        EXPECT_EQ(l.log, QRectF(50, 10, 264, c.logHeight));
        EXPECT_EQ(l.floor, QRectF(322, 0, 560, c.height));
    }
    // The column at 184 ends 12 above the bottom.
    EXPECT_EQ(barLayout({890, 184}).column.bottom(), 184 - 12);
    // A bar narrower than 330 has a floor of width 0.
    EXPECT_EQ(barLayout({300, 156}).floor.width(), 0);
    EXPECT_EQ(barLayout({300, 156}, 1).step, 0);
}

TEST(BarGeometry, HintsSitBesideTheirAnchorInsideTheBar)
{
    const QSizeF bar(890, 156);
    const QSizeF bubble(60, 22);
    // Right of a round button, centred on it.
    EXPECT_EQ(hintOrigin({12, 12, 28, 24}, bubble, bar), QPointF(46, 13));
    // No room on the right: left of the anchor.
    EXPECT_EQ(hintOrigin({840, 60, 40, 40}, bubble, bar), QPointF(774, 69));
    // Room on neither side: at the right end, never left of 6.
    EXPECT_EQ(hintOrigin({0, 60, 880, 40}, {300, 22}, {320, 156}), QPointF(14, 69));
    EXPECT_EQ(hintOrigin({0, 60, 880, 40}, {400, 22}, {320, 156}), QPointF(6, 69));
    // Kept 4 inside the top and the bottom; higher than the bar: at 4.
    EXPECT_EQ(hintOrigin({12, -30, 28, 24}, bubble, bar).y(), 4);
    EXPECT_EQ(hintOrigin({12, 150, 28, 24}, bubble, bar).y(), 156 - 22 - 4);
    EXPECT_EQ(hintOrigin({12, 10, 28, 24}, {60, 200}, bar).y(), 4);
    EXPECT_EQ(hintWidth(0), 34);
    EXPECT_EQ(hintWidth(5.2), 34);
    EXPECT_EQ(hintWidth(40.2), 59);
}

TEST(BarGeometry, ToastsAreCentredNearTheTopAndCappedByTheBar)
{
    EXPECT_EQ(toastRect(0, 890), QRectF(432, 12, 26, 24)); // an empty text still has a plate
    EXPECT_EQ(toastRect(100, 890), QRectF(382, 12, 126, 24));
    EXPECT_EQ(toastRect(2000, 890), QRectF(20, 12, 850, 24));
    EXPECT_EQ(toastRecentred({382, 12, 126, 24}, 930), QRectF(402, 12, 126, 24));
    EXPECT_EQ(toastRecentred({20, 12, 850, 24}, 600), QRectF(20, 12, 560, 24));
}

TEST(BarGeometry, TheChatLogShowsTheNewestLinesThatFit)
{
    struct Case {
        int lines;
        qreal height;
        int first, count;
    };
    const Case cases[] = {
        {0, 80, 0, 0}, {3, 80, 0, 3}, {20, 80, 15, 5}, {20, 96, 14, 6}, {20, 124, 12, 8}, {4, 10, 3, 1},
    };
    for (const Case& c : cases) {
        const LogRows rows = logRows(c.lines, c.height);
        EXPECT_EQ(rows.first, c.first) << c.lines << " in " << c.height;
        EXPECT_EQ(rows.count, c.count) << c.lines << " in " << c.height;
    }
    EXPECT_DOUBLE_EQ(logRowAlpha(0, 3), 0.3 + 0.7 / 3);
    EXPECT_DOUBLE_EQ(logRowAlpha(1, 3), 0.3 + 1.4 / 3);
    EXPECT_DOUBLE_EQ(logRowAlpha(2, 3), 1);
}
