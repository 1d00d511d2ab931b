/*
 * Paints figures into transparent images and reads single pixels back to check colours, places,
 * opacity and the choice of hair, hat and glasses. paint() puts the figure at a fixed spot at
 * scale 10, and at() turns grid coordinates of its box into a pixel of that image, so both depend
 * on the same origin constants. Expected colours are rebuilt from the Look with tint() and
 * blend(). The last test compares a whole scene with a stored picture instead.
 */
#include "floor/PixelFigure.h"

#include "ImageProbe.h"
#include "session/Palette.h"

#include <QJsonDocument>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

using floortest::blend;
using floortest::near;

namespace {

// A figure painted at 10 pixels per grid unit, its box 2 units from the left and 8 from the top.
constexpr qreal S = 10;
constexpr qreal X0 = 2 * S;
// The feet line is 44 units below the top of the box, at y 80 + 440 = 520. The 8 units above the
// box leave room for the bun and the winged hat, which is why some probes have a negative v.
constexpr qreal TOP = 8 * S;

enum class Layers { Both, Head };

QImage paint(const Look& look, qreal alpha = 1, qreal headX = 0, qreal headY = 0,
             Layers layers = Layers::Both)
{
    QImage image = floortest::canvas(int(30 * S), int(58 * S));
    QPainter p(&image);
    if (layers == Layers::Head)
        PixelFigure::drawHead(p, look, X0, TOP + 44 * S, alpha, S, headX, headY);
    else
        PixelFigure::draw(p, look, X0, TOP + 44 * S, alpha, S, headX, headY);
    return image;
}

// The colour at grid point (u, v) of the figure box.
QColor at(const QImage& image, qreal u, qreal v)
{
    // Grid point (13, 24) is pixel (150, 320); the fraction is cut off, so a probe reads the pixel
    // that contains the point.
    return image.pixelColor(int(X0 + u * S), int(TOP + v * S));
}

// A factor above 1 lightens, with each channel capped at full, and one below 1 darkens. Nested
// calls multiply: a sleeve's right shade is 0.86 × 0.64, about 0.55 of the top's colour.
QColor tint(const QColor& c, qreal f)
{
    return scaled(c, f);
}

} // namespace

TEST(PixelFigure, PaintsEachPartInItsColourWithItsShadingBands)
{
    const Look look;
    const QImage image = paint(look);
    floortest::keep(image, "figure-default");
    const QColor sleeve = tint(look.top, 0.86);
    struct Probe {
        const char* what;
        qreal u, v;
        QColor expected;
    };
    // Where bands overlap, the one painted last counts, as with the shoe's right shade over its
    // highlight. The chin shadow is black at 0.1 over the band below it. Ground shadows of 0.16
    // and 0.22 together let 0.84 × 0.78 = 0.655 through, an opacity of about 0.345.
    const Probe probes[] = {
        {"torso", 13, 24, look.top},
        {"torso left light", 5.1, 24, tint(look.top, 1.08)},
        {"torso right shade", 20, 24, tint(look.top, 0.64)},
        {"torso bottom shade", 13, 28.8, tint(look.top, 0.76)},
        {"sleeve", 22.4, 23, sleeve},
        {"sleeve right shade", 23.9, 23, tint(sleeve, 0.64)},
        {"hand top highlight", 3.2, 27.3, tint(look.skin, 1.24)},
        {"leg", 8.8, 35, look.bottom},
        {"leg left light", 7.0, 35, tint(look.bottom, 1.08)},
        {"leg right shade", 11.0, 35, tint(look.bottom, 0.64)},
        {"leg bottom shade", 8.8, 39.82, tint(look.bottom, 0.76)},
        {"shoe top highlight", 8.5, 41, tint(look.shoes, 1.24)},
        {"shoe right shade over its highlight", 11.8, 41, tint(look.shoes, 0.64)},
        {"collar under the chin shadow", 13, 17.5, blend(tint(look.top, 0.74), Qt::black, 0.1)},
        {"face", 13, 10, look.skin},
        {"face left light", 5.5, 10, tint(look.skin, 1.08)},
        {"face right shade", 20, 10, tint(look.skin, 0.64)},
        {"chin shadow over the face's bottom shade", 13, 16.5, blend(tint(look.skin, 0.76), Qt::black, 0.1)},
        {"hair cap highlight", 7, 0.8, tint(look.hair, 1.24)},
        {"fringe bottom shade", 13, 6.0, tint(look.hair, 0.76)},
        {"bun highlight", 13, -2.5, tint(look.hair, 1.24)},
        {"left eye", 9.8, 10.1, QColor(0x2A, 0x24, 0x28)},
        {"right eye", 16.2, 10.1, QColor(0x2A, 0x24, 0x28)},
        {"cheek", 7.9, 12.7, blend(look.skin, QColor(0xE8, 0x7A, 0x74), 0.42)},
        {"mouth", 13, 13.85, QColor(0x78, 0x3E, 0x3C)},
        {"outer ground shadow", 1.5, 44, withAlpha(Qt::black, 0.16)},
        {"both ground shadows", 13, 46.0, withAlpha(Qt::black, 1 - 0.84 * 0.78)},
        {"outside the figure", 0.3, 30, Qt::transparent},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(near(at(image, p.u, p.v), p.expected)) << p.what;
}

TEST(PixelFigure, PlacesTheBoxOnTheFeetLine)
{
    // Scale 1 at x 0 and feet 44: the shoes end at y 44, the torso spans y 15.6 to 29.6 and the outer
    // ground shadow x 0.5 to 25.5 and y 40.6 to 47.4; checked at scale 10 where the edges are pixels.
    const QImage image = paint(Look());
    // v 43.85 and 44.15 read rows 518 and 521, either side of the feet line at 520. Below it only
    // the ground shadows remain, whose joint alpha of about 88 stays under 120.
    EXPECT_EQ(at(image, 8.5, 43.85).alpha(), 255);
    EXPECT_LT(at(image, 8.5, 44.15).alpha(), 120);
    EXPECT_LT(at(image, 13, 47.55).alpha(), 1);
    EXPECT_GT(at(image, 13, 47.25).alpha(), 0);
    EXPECT_GT(at(image, 0.65, 44).alpha(), 0);
    EXPECT_EQ(at(image, 0.35, 44).alpha(), 0);
}

TEST(PixelFigure, AlphaAppliesToEveryLayerAndLayersShowThrough)
{
    const Look look;
    const QImage image = paint(look, 0.62);
    // A single layer covers this point, so the colour is unchanged and the alpha is 0.62 × 255,
    // about 158.
    EXPECT_TRUE(near(at(image, 13, 24), withAlpha(look.top, 0.62)));
    EXPECT_TRUE(near(at(image, 8.8, 35), withAlpha(look.bottom, 0.62)));
    EXPECT_TRUE(near(at(image, 1.5, 44), withAlpha(Qt::black, 0.16 * 0.62)));
    // Fill, top highlight and right shade of a shoe each add their own opacity.
    EXPECT_NEAR(at(image, 11.8, 41).alphaF(), 1 - 0.38 * 0.38 * 0.38, 0.01);
}

TEST(PixelFigure, TintsOfWhiteAndBlackTopsAreCapped)
{
    Look white;
    white.top = Qt::white;
    const QImage w = paint(white);
    EXPECT_TRUE(near(at(w, 22.4, 23), QColor::fromRgbF(0.86f, 0.86f, 0.86f)));
    EXPECT_TRUE(near(at(w, 22.4, 18.5), Qt::white)); // 0.86 × 1.24 is capped at 1
    Look black;
    black.top = Qt::black;
    const QImage b = paint(black);
    for (const QPointF uv : {QPointF(13, 24), QPointF(5.1, 24), QPointF(22.4, 18.5), QPointF(23.9, 23)})
        EXPECT_TRUE(near(at(b, uv.x(), uv.y()), Qt::black)) << uv.x() << "," << uv.y();
}

TEST(PixelFigure, HeadOffsetsMoveTheWholeHeadGroupAndNothingElse)
{
    Look look;
    look.hatID = QStringLiteral("wusha");
    look.glasses = true;
    // One grid unit left and two down is exactly 10 and 20 pixels here.
    const QImage still = paint(look, 1, 0, 0, Layers::Head);
    const QImage moved = paint(look, 1, -1, 2, Layers::Head);
    // copy() fills what lies outside the source with transparent pixels. Pixel (x, y) of the
    // result is (x + 10, y − 20) of the still head, which moves it 10 left and 20 down. A shift by
    // whole pixels keeps antialiased edges identical, so the allowed difference can be 0.
    const QImage expected = still.copy(10, -20, still.width(), still.height());
    EXPECT_EQ(floortest::compare(moved, expected, 0).largest, 0);

    // The body stays where it was.
    const QImage whole = paint(look);
    const QImage wholeMoved = paint(look, 1, -1, 2);
    EXPECT_EQ(floortest::compare(whole.copy(0, int(TOP + 25 * S), whole.width(), int(25 * S)),
                                 wholeMoved.copy(0, int(TOP + 25 * S), whole.width(), int(25 * S)), 0)
                  .largest,
              0);
    // Offsets that draw() ignored would pass the comparison above, so the pictures must also
    // differ somewhere.
    EXPECT_NE(whole, wholeMoved);

    // At scale 1.5, headY 2 is 3 pixels down.
    QImage a = floortest::canvas(60, 90);
    QImage b = floortest::canvas(60, 90);
    {
        QPainter pa(&a);
        PixelFigure::drawHead(pa, look, 10, 80, 1, 1.5, 0, 0);
        QPainter pb(&b);
        PixelFigure::drawHead(pb, look, 10, 80, 1, 1.5, 0, 2);
    }
    EXPECT_EQ(floortest::compare(b, a.copy(0, -3, 60, 90), 0).largest, 0);
}

TEST(PixelFigure, HairStyleIsChosenByExactId)
{
    const auto withHair = [](const QString& id) {
        Look look;
        look.hairID = id;
        return paint(look);
    };
    const QImage longHair = withHair("long");
    // "curly" stands for an id without a style of its own. "Long" must give the same picture, so
    // case counts.
    const QImage fallback = withHair("curly");
    EXPECT_EQ(withHair("pony"), longHair);
    EXPECT_EQ(withHair("twin"), longHair);
    EXPECT_EQ(withHair("Long"), fallback);
    EXPECT_EQ(withHair(""), fallback);
    struct Probe {
        QString id;
        qreal u, v;
        bool hair;
    };
    // These points lie beside the face or above the box, clear of other parts, so alpha is either
    // 255 or 0. Down the side, short hair covers v 7 but not 10.5, the fallback 10.5 but not 15,
    // and long hair reaches 15.
    const Probe probes[] = {
        {"long", 4.5, 15, true},     {"curly", 4.5, 15, false}, {"curly", 4.5, 10.5, true},
        {"short", 4.5, 10.5, false}, {"short", 4.5, 7, true},   {"bun", 13, -2.5, true},
        {"long", 13, -2.5, false},   {"long", 21.5, 15, true},  {"curly", 21.5, 10.5, true},
    };
    for (const Probe& p : probes) {
        const QColor c = at(withHair(p.id), p.u, p.v);
        EXPECT_EQ(c.alpha(), p.hair ? 255 : 0) << p.id.toStdString() << " at " << p.u << "," << p.v;
    }
}

TEST(PixelFigure, HatShapeFollowsTheHatId)
{
    const auto withHat = [](const std::optional<QString>& id) {
        Look look;
        // The default bun paints at (13, -2.5) on a bare head, close to the probes above the box;
        // short hair leaves that space to the hat.
        look.hairID = QStringLiteral("short");
        look.hatID = id;
        look.hat = QColor(0x40, 0x80, 0xC0);
        return paint(look);
    };
    const QImage winged = withHat("wusha");
    const QImage plain = withHat("cap");
    // "wusha" or "guan" inside a longer id is enough for wings, but "Guan" is not. An empty id
    // still draws the plain hat; only an absent one draws none.
    EXPECT_EQ(withHat("xguanx"), winged);
    EXPECT_EQ(withHat("my-wusha-2"), winged);
    EXPECT_EQ(withHat("Guan"), plain);
    EXPECT_EQ(withHat(""), plain);
    const QColor hat(0x40, 0x80, 0xC0);
    // Winged: wings beside the head and a lighter crown reaching 5.6 units above the box.
    EXPECT_TRUE(near(at(winged, 1.5, -3.0), tint(hat, 1.24)));
    // The two factors make 1.39, so the colour is about (89, 178, 255), with blue capped.
    EXPECT_TRUE(near(at(winged, 13, -5.2), tint(tint(hat, 1.12), 1.24)));
    EXPECT_EQ(at(plain, 1.5, -3.0).alpha(), 0);
    // Plain: a crown and a darker brim across the forehead.
    EXPECT_TRUE(near(at(plain, 13, 0.5), hat));
    EXPECT_TRUE(near(at(plain, 13, 2.3), tint(tint(hat, 0.86), 1.24)));
    EXPECT_EQ(at(plain, 13, -2.3).alpha(), 0);
    // No hat: the hair cap shows.
    EXPECT_TRUE(near(at(withHat(std::nullopt), 13, 0.5), tint(Look().hair, 1.24)));
}

TEST(PixelFigure, DarkGlassesReplaceTheEyesAndCheeksCanBeOff)
{
    Look eyes;
    Look shades;
    shades.glasses = true;
    shades.cheek = false;
    const QImage e = paint(eyes);
    const QImage s = paint(shades);
    const QColor lens(0x28, 0x2C, 0x36);
    EXPECT_TRUE(near(at(e, 9.8, 10.1), QColor(0x2A, 0x24, 0x28)));
    EXPECT_TRUE(near(at(s, 9.8, 10.1), lens));
    EXPECT_TRUE(near(at(e, 7.8, 9), eyes.skin));
    EXPECT_TRUE(near(at(s, 7.8, 9), lens));
    EXPECT_TRUE(near(at(e, 13, 9.9), eyes.skin));
    EXPECT_TRUE(near(at(s, 13, 9.9), lens)); // the bridge
    EXPECT_TRUE(near(at(s, 7.9, 12.7), eyes.skin));
    EXPECT_FALSE(near(at(e, 7.9, 12.7), eyes.skin));

    // Below full opacity the bridge's overlap with a lens is denser than the lens alone.
    const QImage faint = paint(shades, 0.62, 0, 0, Layers::Head);
    // Each further layer at 0.62 lets only 0.38 of what showed through remain, so the overlap has
    // the higher alpha. Painting the head alone keeps other layers out of the comparison.
    EXPECT_GT(at(faint, 11.95, 9.9).alpha(), at(faint, 9, 9.9).alpha());
}

namespace {

QImage goldenScene()
{
    // Two figures on one transparent image, without text: a dressed-up one at 6 pixels per unit and a
    // faded default one at a fractional scale with its head moved.
    QImage image = floortest::canvas(260, 230);
    QPainter p(&image);
    Look dressed =
        Look::from(QJsonDocument::fromJson(R"({"skin": "#E8B896", "hair": {"id": "long", "color": "#5A3A22"},
        "top": {"color": "#3F6B8E"}, "bottom": {"color": "#6B5B4A"}, "shoes": {"color": "#472F1F"},
        "face": {"eyes": "shades"}, "acc": {"head": {"id": "wusha", "color": "#22222A"}}})")
                       .object());
    PixelFigure::draw(p, dressed, 12.5, 212, 1, 4.1);
    // The head moves 0.7 × 2.73 = 1.9 pixels right and 1.3 × 2.73 = 3.5 up, so its edges fall
    // between pixels and the picture covers antialiasing as well.
    PixelFigure::draw(p, Look(), 160.3, 205.6, 0.62, 2.73, 0.7, -1.3);
    return image;
}

} // namespace

TEST(PixelFigure, MatchesTheGoldenPicture)
{
    const QImage actual = goldenScene();
    floortest::keep(actual, "figure-golden");
    const QImage golden(QStringLiteral(FLOOR_GOLDEN_DIR "/figures.png"));
    // Both checks must stop the test: compare() walks the size of its first image and reads the
    // same rows and columns from the second, so a null or smaller golden picture would be read out
    // of bounds.
    ASSERT_FALSE(golden.isNull());
    ASSERT_EQ(golden.size(), actual.size());
    // No channel of any pixel may be off by more than 6.
    const floortest::Difference d = floortest::compare(actual, golden, 6);
    EXPECT_EQ(d.pixelsAbove, 0) << "largest difference " << d.largest;
}
