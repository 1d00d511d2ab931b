/*
 * Renders the avatar widget off screen and compares it with a card painted directly by
 * PixelFigure::avatarCard, then probes single pixels for the figure's top, the paper and the
 * rounded corners. A second test sets an outfit between two renderings and expects the new colour
 * at the same spot.
 */
#include "floor/AvatarFigure.h"

#include "ImageProbe.h"
#include "floor/PixelFigure.h"
#include "session/Palette.h"

#include <QJsonDocument>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// DrawChildren alone leaves out the window background, so what the card does not paint stays clear
// and the corner can be tested for alpha 0.
QImage render(QWidget& widget)
{
    QImage image = floortest::canvas(widget.width(), widget.height());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(AvatarFigure, ShowsTheDefaultFigureCentredOnAPaperCard)
{
    AvatarFigure card;
    card.resize(74, 74);
    EXPECT_TRUE(card.outfit().isEmpty());
    const QImage image = render(card);
    floortest::keep(image, "avatar-default");

    // The figure is the default one at scale 62/44, its box from (18.68, 5) to (55.32, 67).
    QImage expected = floortest::canvas(74, 74);
    {
        QPainter p(&expected);
        PixelFigure::avatarCard(p, QSizeF(74, 74), Look());
    }
    EXPECT_EQ(floortest::compare(image, expected, 2).pixelsAbove, 0);
    const qreal s = 62.0 / 44;
    // With s about 1.409 this is pixel (36, 38), a point on the figure's top.
    EXPECT_TRUE(floortest::near(image.pixelColor(int(18.68 + 13 * s), int(5 + 24 * s)), Look().top));
    EXPECT_TRUE(floortest::near(image.pixelColor(8, 37), Ink::paper2()));
    // Rounded corners: the very corner is clear, the edge carries the outline.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_GT(image.pixelColor(37, 0).alpha(), 0);
}

TEST(AvatarFigure, ShowsTheOutfitItIsGivenAfterARepaint)
{
    AvatarFigure card;
    card.resize(74, 74);
    const QImage before = render(card);
    card.setOutfit(QJsonDocument::fromJson(R"({"top": {"color": "#3F6B8E"}})").object());
    const QImage after = render(card);
    const qreal s = 62.0 / 44;
    EXPECT_TRUE(
        floortest::near(after.pixelColor(int(18.68 + 13 * s), int(5 + 24 * s)), QColor(0x3F, 0x6B, 0x8E)));
    EXPECT_NE(before, after);
}
