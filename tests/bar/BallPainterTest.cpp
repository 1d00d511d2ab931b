/*
 * Draws the ball's picture into an off-screen image and checks single pixels, so no window or
 * event loop is needed. Badge placement is checked apart from the painting, on the list of texts
 * and rectangles that the painter returns. The pixel tests share two helpers: one renders a given
 * look, the other turns a point of the picture's own grid into a pixel of the view.
 */
#include "bar/BallPainter.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage render(const QSizeF& size, const BallPainter::Look& look)
{
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; the alpha tests below need whatever the painter leaves
    // untouched to read as 0.
    image.fill(Qt::transparent);
    QPainter p(&image);
    BallPainter::paint(p, size, look);
    return image;
}

// A unit point of the 104-unit picture in a view of `size`.
QPoint unit(const QSizeF& size, qreal u, qreal v)
{
    // The grid is scaled by the shorter side and centred on both axes. For 68 by 68, s is 0.618
    // and the margin 1.85, so unit (48, 70) becomes pixel (32, 45).
    const qreal s = std::min(size.width(), size.height()) / 110;
    return QPointF((size.width() - 104 * s) / 2 + u * s, (size.height() - 104 * s) / 2 + v * s).toPoint();
}

} // namespace

TEST(BallPainter, OnlyTheOnlineBadgeSitsAtTheRightEdge)
{
    const auto badges = BallPainter::badges({68, 68}, {.online = 3, .mail = 0});
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges[0].text, "3");
    EXPECT_FALSE(badges[0].mail);
    // The inset is a twentieth of the width, 3.4 of 68 here and 6 of 120 in the next test.
    EXPECT_NEAR(badges[0].rect.right(), 68 - 3.4, 1e-9);
    EXPECT_NEAR(badges[0].rect.height(), 14 * 0.66, 1e-9);
    EXPECT_EQ(badges[0].rect.top(), 0);
    EXPECT_GE(badges[0].rect.width(), 15 * 0.66);
}

TEST(BallPainter, TheMailBadgeIsRightmostAndTheOnlineBadgeFollowsToItsLeft)
{
    const QSizeF size(120, 120);
    const auto badges = BallPainter::badges(size, {.online = 12, .mail = 4});
    ASSERT_EQ(badges.size(), 2);
    EXPECT_TRUE(badges[0].mail);
    EXPECT_EQ(badges[0].text, QStringLiteral("✉ 4"));
    EXPECT_DOUBLE_EQ(badges[0].rect.right(), 120 - 6);
    EXPECT_EQ(badges[1].text, "12");
    EXPECT_DOUBLE_EQ(badges[1].rect.right(), badges[0].rect.left() - 3); // k = 1
    EXPECT_TRUE(BallPainter::badges(size, {}).isEmpty());
}

TEST(BallPainter, TheDoorGlowsWhileLoggedInAndTheRingShowsUnderThePointer)
{
    const QSizeF size(68, 68);
    const QPoint door = unit(size, 48, 70); // inside the left door leaf, clear of studs and seam
    const QColor out = render(size, {}).pixelColor(door);
    const QColor in = render(size, {.logged = true}).pixelColor(door);
    EXPECT_GT(in.red(), out.red());
    EXPECT_GT(in.green(), out.green());

    const QPoint ring = unit(size, 0.3, 60); // the ring's left side, beside the wall
    EXPECT_EQ(render(size, {}).pixelColor(ring).alpha(), 0);
    EXPECT_GT(render(size, {.hover = true}).pixelColor(ring).alpha(), 0);
}

TEST(BallPainter, APictureTallerThanWideIsCentredVertically)
{
    const QImage image = render({68, 100}, {});
    // The platform's bottom edge lies at unit 94: about 16 below the centre in a 68-wide view.
    const qreal s = 68.0 / 110;
    const int top = int((100 - 104 * s) / 2);
    // With s at 0.618 the picture is 64.3 high and starts at 17.85, so row 16 must be empty. The
    // next check reads row 73, which a picture placed at the top of the view would not reach, as
    // it would end near 66.
    EXPECT_EQ(image.pixelColor(34, top - 1).alpha(), 0);
    EXPECT_GT(image.pixelColor(34, unit({68, 100}, 52, 90).y()).alpha(), 0);
}
