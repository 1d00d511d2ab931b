/*
 * Checks the panels' placement and layout arithmetic on plain rectangles, without opening a
 * window. The placement tests feed an optional anchor and a visible frame to a function and
 * compare the whole resulting frame; there y grows upward, so a rectangle's y is its lower edge.
 * The sheet and bubble layouts are in window coordinates instead, with y growing downward.
 * Expected values are mostly spelled out as sums, so that a changed margin or size can be found in
 * them.
 */
#include "panels/PanelGeometry.h"

#include <gtest/gtest.h>
#include <optional>

using namespace PanelGeometry;

namespace {

const QRectF kScreen(0, 0, 1440, 877); // a visible frame below a 23-point top bar
std::optional<QRectF> none;

// The bar of 880 × 156 at its usual place: 22 from the right, 8 above the bottom.
QRectF bar()
{
    // This gives x = 538, a middle of 978 and an upper edge of 164; panels standing 8 above the
    // bar therefore start at 172.
    return {1440 - 22 - 880, 8, 880, 156};
}

} // namespace

TEST(PanelPlacement, SettingsWindowStandsAboveItsAnchorInsideTheScreen)
{
    struct Case {
        const char* what;
        std::optional<QRectF> anchor;
        QRectF vf;
        QRectF frame;
    };
    // The order of the limits shows where two of them conflict. In the frame 500 high, ending 8
    // below the top would put the window at 500 - 560 = -60, and the bottom limit then lifts it to
    // 8. In the frame from 100 to 500, the left limit asks for 108, but the right one has the last
    // word with 500 - 468 = 32.
    const Case cases[] = {
        {"over the bar, centred on it", bar(), kScreen, {538 + 440 - 230, 172, 460, 552}},
        {"no anchor: 208 above the bottom, centred", none, kScreen, {490, 208, 460, 552}},
        {"anchor near the top: pulled down to end 8 below the top",
         QRectF(600, 700, 200, 100),
         kScreen,
         {470, 877 - 560, 460, 552}},
        {"a low frame: the bottom rule wins",
         QRectF(600, 100, 200, 100),
         QRectF(0, 0, 1440, 500),
         {470, 8, 460, 552}},
        {"anchor at the left edge: 8 inside", QRectF(0, 8, 100, 50), kScreen, {8, 66, 460, 552}},
        {"anchor at the right edge: 468 from the right",
         QRectF(1400, 8, 40, 50),
         kScreen,
         {1440 - 468, 66, 460, 552}},
        {"a frame narrower than 476: the right edge wins",
         none,
         QRectF(100, 0, 400, 877),
         {100 + 400 - 468, 208, 460, 552}},
        {"a second screen", none, QRectF(1440, 0, 1280, 1024), {1440 + 640 - 230, 208, 460, 552}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingsFrame(c.anchor, c.vf), c.frame) << c.what;
}

TEST(PanelPlacement, AskSheetIsCentredOnItsAnchorAndKeptInside)
{
    struct Case {
        const char* what;
        std::optional<QRectF> anchor;
        qreal height;
        QRectF frame;
    };
    // Here the top limit wins over the bottom one, the reverse of the settings window: a sheet of
    // 1000 starts at 877 - 1008 = -131, so its lower end leaves the screen and its title does not.
    const Case cases[] = {
        {"centred on the anchor", QRectF(500, 200, 460, 552), 160, {540, 476 - 80, 380, 160}},
        {"no anchor: centred on the screen", none, 108, {530, 438.5 - 54, 380, 108}},
        {"anchor at the bottom-left corner", QRectF(0, 0, 100, 40), 160, {8, 8, 380, 160}},
        {"anchor at the top-right corner", QRectF(1400, 850, 40, 27), 160, {1440 - 388, 877 - 168, 380, 160}},
        {"taller than the frame: top 8 below the frame's top", none, 1000, {530, 877 - 1008, 380, 1000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(askSheetFrame(c.anchor, kScreen, c.height), c.frame) << c.what;
}

TEST(PanelPlacement, GamePickerStandsAboveItsAnchor)
{
    struct Case {
        const char* what;
        std::optional<QRectF> anchor;
        QRectF vf;
        QRectF frame;
    };
    // 708 is the lowest frame that still allows 248, since 248 + 452 + 8 = 708. At 600 the picker
    // drops to 600 - 460 = 140; at 400 that would be -60, so the bottom limit holds it at 8.
    const Case cases[] = {
        {"over the bar", bar(), kScreen, {538 + 440 - 182, 172, 364, 452}},
        {"no anchor: 248 above the bottom", none, kScreen, {720 - 182, 248, 364, 452}},
        {"no anchor on a frame of 708: still 248", none, QRectF(0, 0, 1440, 708), {538, 248, 364, 452}},
        {"no anchor on a lower frame: pulled down",
         none,
         QRectF(0, 0, 1440, 600),
         {538, 600 - 460, 364, 452}},
        {"a frame lower than 468: the bottom stays 8 above",
         none,
         QRectF(0, 0, 1440, 400),
         {538, 8, 364, 452}},
        {"anchor near the top", QRectF(600, 800, 200, 60), kScreen, {518, 877 - 460, 364, 452}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickerFrame(c.anchor, c.vf), c.frame) << c.what;
}

TEST(PanelPlacement, WhisperWindowStandsAboveItsAnchorsRightEnd)
{
    struct Case {
        const char* what;
        std::optional<QRectF> anchor;
        QRectF frame;
    };
    // The right edges are lined up rather than the centres: 1418 - 16 - 320 = 1082 over the bar.
    // There is no limit at the top, so above the high anchor the window reaches from 868 to 1144
    // on a screen of 877.
    const Case cases[] = {
        {"over the bar: right edge 16 left of the bar's", bar(), {1418 - 336, 172, 320, 276}},
        {"no anchor: 248 above the bottom, 16 from the right", none, {1440 - 336, 248, 320, 276}},
        {"an anchor high up: its top may leave the screen", QRectF(600, 800, 200, 60), {464, 868, 320, 276}},
        {"an anchor at the left: 8 inside", QRectF(0, 8, 100, 50), {8, 66, 320, 276}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(whisperFrame(c.anchor, kScreen), c.frame) << c.what;
}

TEST(AskSheetLayout, ButtonsStandInARowAtTheRightOrInAColumn)
{
    struct Row {
        int n;
        qreal width;
        qreal firstX;
    };
    // Buttons are 96 wide with gaps of 8 while they fit into 344, and are packed to the right:
    // three take 304 and start at 362 - 304 = 58. Four would need 408, so they shrink to (344 -
    // 24) / 4 = 80; five get (344 - 32) / 5 = 62.4.
    for (const Row& r :
         {Row{1, 96, 266}, Row{2, 96, 162}, Row{3, 96, 58}, Row{4, 80, 18}, Row{5, 62.4, 18}}) {
        const SheetLayout layout = sheetLayout(30, r.n, false);
        ASSERT_EQ(layout.buttons.size(), r.n);
        EXPECT_DOUBLE_EQ(layout.buttons.first().x(), r.firstX) << r.n;
        EXPECT_DOUBLE_EQ(layout.buttons.first().width(), r.width) << r.n;
        EXPECT_DOUBLE_EQ(layout.buttons.last().right(), 362) << r.n;
        EXPECT_DOUBLE_EQ(layout.buttons.first().y(), 46 + 30 + 14);
        EXPECT_DOUBLE_EQ(layout.height, 30 + 108);
    }

    const SheetLayout column = sheetLayout(40, 4, true);
    ASSERT_EQ(column.buttons.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(column.buttons.at(i), QRectF(18, 100 + 34 * i, 344, 30));
    EXPECT_DOUBLE_EQ(column.height, 40 + 74 + 34 * 4);

    EXPECT_EQ(sheetLayout(0, 1, false).buttons.first().y(), 60); // no message
    EXPECT_EQ(sheetLayout(0, 1, false).title, QRectF(18, 18, 344, 20));
    EXPECT_EQ(sheetLayout(12, 1, false).message, QRectF(18, 46, 344, 12));
    // Without options only the plate remains.
    EXPECT_TRUE(sheetLayout(20, 0, false).buttons.isEmpty());
    EXPECT_DOUBLE_EQ(sheetLayout(20, 0, false).height, 128);
    // A column without buttons takes up no button space, 20 + 74, while the row above still counts
    // its 34.
    EXPECT_DOUBLE_EQ(sheetLayout(20, 0, true).height, 94);
}

TEST(WhisperBubbles, StackUpwardFromTheBottomOwnLinesOnTheRight)
{
    const QSizeF view(296, 172);
    // Padding adds 17 to a text's width and 13 to its height, with fractions rounded up: 45.2 + 13
    // becomes 59. Placement starts at the newest line and goes up with gaps of 5, so the tops are
    // 140, 76 and 43.
    const BubbleLayout layout =
        bubbleLayout({QSizeF(40, 15), QSizeF(300, 45.2), QSizeF(20.3, 15)}, {false, true, true}, view, 0);
    ASSERT_EQ(layout.bubbles.size(), 3);
    // Newest: 20.3 wide text → 38 wide bubble, 28 high, its bottom 4 above the list's bottom.
    EXPECT_EQ(layout.bubbles.at(2), QRectF(296 - 8 - 38, 172 - 4 - 28, 38, 28));
    // A long line is as wide as 0.7 of the list, 59 high.
    EXPECT_EQ(layout.bubbles.at(1), QRectF(296 - 8 - 207.2, 140 - 5 - 59, 207.2, 59));
    // The other person's line on the left.
    EXPECT_EQ(layout.bubbles.at(0), QRectF(8, 76 - 5 - 28, 57, 28));
    EXPECT_DOUBLE_EQ(layout.contentH, 172 - 43);
    EXPECT_EQ(layout.offset, 0); // everything fits: no scrolling
    // 0.7 of 50 would be 35; the limit never falls below 60 here.
    EXPECT_DOUBLE_EQ(bubbleMaxWidth(50), 60);
}

TEST(WhisperBubbles, TheOffsetMovesEveryBubbleDownAndIsClampedToTheContent)
{
    const QSizeF view(296, 100);
    const QList<QSizeF> sizes(6, QSizeF(50, 15)); // 6 bubbles of 28 with gaps of 5: content 4 + 6·33 − 5
    const QList<bool> mine(6, false);
    const BubbleLayout still = bubbleLayout(sizes, mine, view, 0);
    EXPECT_DOUBLE_EQ(still.contentH, 4 + 6 * 33 - 5);
    // Content of 197 in a list of 100 can scroll by 197 - 92 = 105, the 8 being the space kept
    // above the oldest bubble. Unscrolled, that bubble's top is at 100 - 197 = -97, and 105 brings
    // it to 8.
    EXPECT_DOUBLE_EQ(maxScroll(still.contentH, 100), still.contentH - 92);

    const BubbleLayout scrolled = bubbleLayout(sizes, mine, view, 30);
    EXPECT_EQ(scrolled.offset, 30);
    EXPECT_EQ(scrolled.bubbles.at(5), still.bubbles.at(5).translated(0, 30));

    // Too far: the oldest bubble's top comes to rest 8 below the list's top.
    const BubbleLayout most = bubbleLayout(sizes, mine, view, 10000);
    EXPECT_DOUBLE_EQ(most.offset, maxScroll(still.contentH, 100));
    EXPECT_DOUBLE_EQ(most.bubbles.first().top(), 8);
}
