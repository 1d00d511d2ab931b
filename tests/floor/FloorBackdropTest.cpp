/*
 * Paints whole backdrops with FloorBackdrop::image and probes chosen pixels, since the colours at
 * known places tell whether each part of the scene was drawn where it belongs. States such as a
 * hovered door or unread mail are tested by painting two images that differ in that one argument.
 * Positions are counted from the ground line, the left edge or the right edge.
 */
#include "floor/FloorBackdrop.h"

#include "ImageProbe.h"
#include "session/Palette.h"

#include <QPainter>
#include <gtest/gtest.h>

using floortest::blend;
using floortest::near;

namespace {

QImage backdrop(int w, int h, bool hot, int unread)
{
    return FloorBackdrop::image(QSize(w, h), w, hot, unread, 1);
}

// QRect's bottom and right are the last pixels inside, hence <= in both loops; a 40 by 16
// rectangle visits 640 pixels.
int countNear(const QImage& image, const QRect& r, const QColor& colour, int tolerance)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += near(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

} // namespace

TEST(FloorBackdrop, DoorStandsAtTheRightEndOfTheFloor)
{
    // Both cases put the door's left edge 61 before the right end and its top 85 above the bottom:
    // 600 - 61 = 539 and 156 - 85 = 71. Its size does not change with the floor.
    EXPECT_EQ(FloorBackdrop::doorRect(600, 156), QRectF(539, 71, 56, 65));
    EXPECT_EQ(FloorBackdrop::doorRect(100, 140), QRectF(39, 55, 56, 65));
}

TEST(FloorBackdrop, PaintsTheFloorBandPavilionTreeLanternsAndDoor)
{
    const QImage image = backdrop(700, 156, false, 0);
    floortest::keep(image, "backdrop");
    // Ground line, 20 above the bottom of a floor 156 high; the door's rectangle ends there too,
    // at 71 + 65.
    const int G = 136;
    struct Probe {
        const char* what;
        int x, y;
        QColor expected;
    };
    const Probe probes[] = {
        {"floor band", 300, G + 4, Gong::marble()},
        {"lip", 300, G + 7 + 1, Gong::marbleD()},
        {"gold line over the lip", 301, G + 7, blend(Gong::marbleD(), Gong::gold(), 0.85)},
        {"lower edge", 300, G + 9, Gong::marbleS()},
        {"beam", 64, G - 64, Gong::jade()},
        {"roof between two of its lines", 66, G - 80, Gong::gold()},
        {"left pillar", 18, G - 40, Gong::wall()},
        {"railing", 60, G - 25, Gong::wallL()},
        {"light foliage", 186, G - 83, QColor(0x5C, 0x91, 0x55)},
        {"trunk", 192, G - 20, Gong::woodD()},
        {"first lantern", 246, 9, Gong::wall()},
        {"second lantern", 700 - 96 + 2, 9, Gong::wall()},
        {"door leaf", 700 - 40, G - 20, Gong::wall()},
        {"door frame", 700 - 59, G - 20, Gong::gold()},
        {"door lintel", 700 - 40, G - 64, Gong::goldD()},
        {"empty sky", 400, 60, Qt::transparent},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(near(image.pixelColor(p.x, p.y), p.expected, 3)) << p.what;
    // The floor's shadow fades downward below the lip.
    EXPECT_GT(image.pixelColor(300, G + 10).alpha(), image.pixelColor(300, G + 16).alpha());
    // Row 136 + 19 = 155 is the last one of the image, so the shadow must have faded out before
    // the edge cuts it off.
    EXPECT_EQ(image.pixelColor(300, G + 19).alpha(), 0);
}

TEST(FloorBackdrop, HoveredDoorGetsABrightFrameAndADarkerShade)
{
    const QImage plain = backdrop(700, 156, false, 0);
    const QImage hot = backdrop(700, 156, true, 0);
    EXPECT_TRUE(near(hot.pixelColor(700 - 59, 116), Gong::goldL(), 3));
    // At x = 634 the sample lies 5 pixels left of the door's rectangle, which starts at 639, so it
    // measures the shade around the door and not the door.
    EXPECT_GT(hot.pixelColor(700 - 66, 100).alpha(), plain.pixelColor(700 - 66, 100).alpha());
}

TEST(FloorBackdrop, UnreadMarkIsBrightOnlyWhenThereIsMail)
{
    // Covers rows 52 to 67, just above the door's top at 71.
    const QRect above(700 - 33 - 20, 136 - 84, 40, 16);
    const QImage none = backdrop(700, 156, false, 0);
    const QImage three = backdrop(700, 156, false, 3);
    floortest::keep(three, "backdrop-unread");
    EXPECT_GT(countNear(none, above, QColor(255, 255, 255, 235), 20), 5);
    // No pixel at all may come near the bright colour without mail, while the other two counts
    // only ask for more than 5, which leaves room for softened edges.
    EXPECT_EQ(countNear(none, above, Gong::bright(), 20), 0);
    EXPECT_GT(countNear(three, above, Gong::bright(), 20), 5);
}

TEST(FloorBackdrop, NarrowFloorsStillPaintEverything)
{
    // 100 wide: joints at 0 and 46, studs from 5 to 93, the second lantern at 4, the door over the
    // pavilion's right half.
    const QImage image = backdrop(100, 140, false, 0);
    const int G = 120;
    EXPECT_TRUE(near(image.pixelColor(93 + 2, G + 8), Gong::marbleD(), 60));
    EXPECT_TRUE(near(image.pixelColor(100 - 40, G - 20), Gong::wall(), 3));
    EXPECT_TRUE(near(image.pixelColor(2, 9), Gong::wall(), 3));
    // With no room for studs (fw 11) nothing breaks.
    EXPECT_FALSE(backdrop(11, 140, false, 0).isNull());
}
