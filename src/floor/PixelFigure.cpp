/*
 * Paints figures, name plates and avatar cards directly onto the caller's painter. For a figure,
 * enterGrid moves the painter into grid units, so the body and head code can use fixed
 * coordinates, and shadedPart fills the paths that shapeFor hands out. Those paths are the state
 * kept between calls, one map per thread; they depend on geometry alone, so figures of different
 * colours and sizes share them. Later pieces cover earlier ones, so the order of the drawing calls
 * is part of the picture.
 */
#include "floor/PixelFigure.h"

#include "floor/TextShadow.h"
#include "kit/LineFit.h"
#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <array>
#include <cstring>
#include <unordered_map>

namespace PixelFigure {

namespace {

// The given alpha replaces the colour's own alpha; it does not multiply it.
QColor at(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The paths of a shaded part: the block and its four bands (top, left, right, bottom), each already
// cut to the block's rounded outline, so the bands keep antialiased corners (a clip path would not).
struct Shape {
    QPainterPath block;
    std::array<QPainterPath, 4> bands;
};

struct ShapeKey {
    std::array<qreal, 6> v;
    bool operator==(const ShapeKey&) const = default;
};

struct ShapeKeyHash {
    size_t operator()(const ShapeKey& key) const
    {
        // Mixes the bits of all six numbers one 64-bit word at a time; memcpy reads a qreal's bits
        // without an illegal pointer cast.
        size_t h = 1469598103934665603ull;
        for (const qreal x : key.v) {
            quint64 bits;
            std::memcpy(&bits, &x, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        return h;
    }
};

// The reference stays valid until a later call on the same thread clears the map, so use it before
// asking for another shape.
const Shape& shapeFor(const QRectF& r, qreal radius, qreal shade)
{
    // A figure uses about thirty distinct parts, all in grid units; they are cut once per thread.
    thread_local std::unordered_map<ShapeKey, Shape, ShapeKeyHash> shapes;
    const ShapeKey key{{r.x(), r.y(), r.width(), r.height(), radius, shade}};
    if (const auto it = shapes.find(key); it != shapes.end())
        return it->second;
    // Bounds the map should callers of shadedPart keep bringing new sizes: it is emptied as a
    // whole and refills as parts are drawn.
    if (shapes.size() > 256)
        shapes.clear();
    Shape shape;
    // Qt limits each radius to half of the rectangle's side, as the figure's model requires.
    shape.block.addRoundedRect(r, radius, radius);
    // Only the right band's width varies, which is why the shade belongs to the key. For the torso
    // {4.6, 15.6, 16.8, 14} with shade 2.8, the right band runs from 18.6 to 21.4 and the bottom
    // band from 28.3 to 29.6.
    const QRectF bands[4] = {
        QRectF(r.left(), r.top(), r.width(), 2),
        QRectF(r.left(), r.top(), 1.1, r.height()),
        QRectF(r.right() - shade, r.top(), shade, r.height()),
        QRectF(r.left(), r.bottom() - 1.3, r.width(), 1.3),
    };
    for (int i = 0; i < 4; ++i) {
        QPainterPath band;
        band.addRect(bands[i]);
        shape.bands[i] = shape.block.intersected(band);
    }
    return shapes.emplace(key, std::move(shape)).first->second;
}

void oval(QPainter& p, const QRectF& r, const QColor& color)
{
    QPainterPath path;
    path.addEllipse(r);
    p.fillPath(path, color);
}

void rounded(QPainter& p, const QRectF& r, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, color);
}

// Sets up the grid: the box's top-left corner at the origin, one unit per grid unit.
void enterGrid(QPainter& p, qreal x, qreal feet, qreal scale)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.translate(x, feet - kUnitsHigh * scale);
    p.scale(scale, scale);
}

// Adds only what the hair id chooses; drawHead has already painted the cap and fringe common to
// all styles. The ids are compared case-sensitively.
void drawHair(QPainter& p, const Look& look, qreal alpha)
{
    const QString& id = look.hairID;
    const QColor& c = look.hair;
    if (id == QLatin1String("long") || id == QLatin1String("pony") || id == QLatin1String("twin")) {
        shadedPart(p, {3, 3, 3, 15}, 1.4, c, 1.2, alpha);
        shadedPart(p, {20, 3, 3, 15}, 1.4, c, 1.2, alpha);
    } else if (id == QLatin1String("bun")) {
        shadedPart(p, {10.5, -3.4, 5, 4.4}, 2.2, c, 1.4, alpha);
    } else if (id == QLatin1String("short")) {
        shadedPart(p, {4, 3, 2.6, 6}, 1.2, c, 0.9, alpha);
        shadedPart(p, {19.4, 3, 2.6, 6}, 1.2, c, 0.9, alpha);
    } else {
        shadedPart(p, {3.6, 3, 2.8, 9}, 1.3, c, 0.9, alpha);
        shadedPart(p, {19.6, 3, 2.8, 9}, 1.3, c, 0.9, alpha);
    }
}

// In both shapes the pieces overlap vertically so that no gap shows: the winged crown ends at
// −1.6, below the band's top at −2.4, and the plain hat's brim starts at 2, above the crown's end
// at 2.4.
void drawHat(QPainter& p, const QString& id, const QColor& c, qreal alpha)
{
    if (id.contains(QLatin1String("wusha")) || id.contains(QLatin1String("guan"))) {
        shadedPart(p, {3, -2.4, 20, 4.6}, 1.4, c, 1.4, alpha);
        shadedPart(p, {6, -5.6, 14, 4}, 1.2, scaled(c, 1.12), 1.2, alpha);
        shadedPart(p, {0, -4.2, 4, 2.6}, 1, c, 0.9, alpha);
        shadedPart(p, {22, -4.2, 4, 2.6}, 1, c, 0.9, alpha);
    } else {
        shadedPart(p, {4, -2, 18, 4.4}, 2, c, 1.4, alpha);
        shadedPart(p, {2.4, 2, 21.2, 2}, 1, scaled(c, 0.86), 1, alpha);
    }
}

} // namespace

void shadedPart(QPainter& p, const QRectF& rect, qreal radius, const QColor& base, qreal shade, qreal alpha)
{
    // The order matches the bands in Shape: top, left, right, bottom. Bands overlap in the corners
    // and the later one covers the earlier, so the bottom tint wins in both lower corners.
    static constexpr qreal tints[4] = {1.24, 1.08, 0.64, 0.76};
    const Shape& shape = shapeFor(rect, radius, shade);
    p.fillPath(shape.block, at(base, alpha));
    for (int i = 0; i < 4; ++i)
        p.fillPath(shape.bands[i], at(scaled(base, tints[i]), alpha));
}

QRectF bodyUnits()
{
    // Must enclose everything drawBody paints: the torso starts at 15.6 and the ground shadow ends
    // at 47.4, within 15 to 48. Widen it when a piece is added outside.
    return QRectF(0, 15, kUnitsWide, 33);
}

QRectF headUnits()
{
    // Must enclose everything drawHead paints without an offset: the tallest hat starts at −5.6
    // and the long hair ends at 18, within −6.5 to 18.5.
    return QRectF(-1, -6.5, kUnitsWide + 2, 25);
}

void draw(QPainter& p, const Look& look, qreal x, qreal feet, qreal alpha, qreal scale, qreal headX,
          qreal headY)
{
    drawBody(p, look, x, feet, alpha, scale);
    drawHead(p, look, x, feet, alpha, scale, headX, headY);
}

void drawBody(QPainter& p, const Look& look, qreal x, qreal feet, qreal alpha, qreal scale)
{
    p.save();
    enterGrid(p, x, feet, scale);
    // Two nested ovals make the ground shadow darker in the middle. They come first so that the
    // shoes, which end at 44, stand on them.
    oval(p, {0.5, 40.6, 25, 6.8}, at(Qt::black, 0.16 * alpha));
    oval(p, {4, 41.6, 18, 4.8}, at(Qt::black, 0.22 * alpha));
    shadedPart(p, {5, 40, 7.4, 4}, 1.6, look.shoes, 1.4, alpha);
    shadedPart(p, {13.6, 40, 7.4, 4}, 1.6, look.shoes, 1.4, alpha);
    // The legs overlap the shoes by one unit and run 0.6 under the torso, which is painted after
    // them and the arms to hide these joints.
    shadedPart(p, {6.4, 29, 5.6, 12}, 1.4, look.bottom, 2, alpha);
    shadedPart(p, {14, 29, 5.6, 12}, 1.4, look.bottom, 2, alpha);
    const QColor sleeve = scaled(look.top, 0.86);
    shadedPart(p, {1.4, 17.5, 4, 11}, 1.6, sleeve, 1.5, alpha);
    shadedPart(p, {20.6, 17.5, 4, 11}, 1.6, sleeve, 1.5, alpha);
    // The hands start at 26.5, two units above the sleeve's end, and so must follow the sleeves.
    shadedPart(p, {1.4, 26.5, 4, 3.2}, 1.4, look.skin, 0.9, alpha);
    shadedPart(p, {20.6, 26.5, 4, 3.2}, 1.4, look.skin, 0.9, alpha);
    shadedPart(p, {4.6, 15.6, 16.8, 14}, 2.2, look.top, 2.8, alpha);
    rounded(p, {9, 15.6, 8, 2.2}, 1, at(scaled(look.top, 0.74), alpha));
    p.restore();
}

void drawHead(QPainter& p, const Look& look, qreal x, qreal feet, qreal alpha, qreal scale, qreal headX,
              qreal headY)
{
    p.save();
    enterGrid(p, x, feet, scale);
    // Applied after the scaling, so the offset is in grid units: headY 1 at scale 2 moves the head
    // by 2.
    if (headX != 0 || headY != 0)
        p.translate(headX, headY);
    shadedPart(p, {5, 2, 16, 15}, 3.2, look.skin, 2.8, alpha);
    // The shadow under the chin moves with the head and falls partly on the body, which must
    // therefore be painted already.
    p.fillRect(QRectF(6, 16.2, 14, 1.6), at(Qt::black, 0.1 * alpha));
    shadedPart(p, {4, 0, 18, 5.4}, 3, look.hair, 1.6, alpha);
    shadedPart(p, {4, 4, 18, 2.4}, 1, look.hair, 1.4, alpha);
    drawHair(p, look, alpha);
    // Glasses replace the eyes. The bridge runs from 11.9 to 14.1, reaching 0.1 into each lens so
    // that no seam shows.
    if (look.glasses) {
        const QColor lens = at(QColor(0x28, 0x2C, 0x36), alpha);
        rounded(p, {7.4, 8.2, 4.6, 3.6}, 1, lens);
        rounded(p, {14, 8.2, 4.6, 3.6}, 1, lens);
        p.fillRect(QRectF(11.9, 9.4, 2.2, 1), lens);
    } else {
        const QColor eye = at(QColor(0x2A, 0x24, 0x28), alpha);
        rounded(p, {8.6, 8.8, 2.4, 2.6}, 1.2, eye);
        rounded(p, {15, 8.8, 2.4, 2.6}, 1.2, eye);
    }
    if (look.cheek) {
        const QColor blush = at(QColor(0xE8, 0x7A, 0x74), 0.42 * alpha);
        oval(p, {6.2, 11.6, 3.4, 2.2}, blush);
        oval(p, {16.4, 11.6, 3.4, 2.2}, blush);
    }
    rounded(p, {11.2, 13.2, 3.6, 1.3}, 0.6, at(QColor(0x78, 0x3E, 0x3C), alpha));
    // The hat comes last so that it covers the hair and a bun beneath it.
    if (look.hatID)
        drawHat(p, *look.hatID, look.hat, alpha);
    p.restore();
}

QRectF plateBounds()
{
    // Half the text width, 48, plus the margin of 6 that TextShadow::drawText adds for a blur of 3
    // gives 54 on each side. The "z" starting at −9 needs the room above.
    return QRectF(-54, -15, 108, 36);
}

namespace {
// Shared by measuring and painting, which must use the same weight or a fitted name could still be
// too wide.
QFont plateFont(bool hot)
{
    return platform::systemFont(10, hot ? QFont::Bold : QFont::DemiBold);
}
} // namespace

QString plateText(const QString& name, bool hot, const QPaintDevice* device)
{
    // Measured only as far as the plate shows the name.
    return LineFit::fit(name, plateFont(hot), 96, true, device).shown;
}

void plate(QPainter& p, const QString& name, qreal cx, qreal y, bool hot, bool away)
{
    // The platform this floor was first drawn on offsets text shadows upwards for a positive height;
    // (0, 1) there is one pixel up here.
    const TextShadow::Shadow shadow{at(Qt::black, 0.88), 3, QPointF(0, -1)};
    p.save();
    p.setFont(plateFont(hot));
    p.setPen(hot ? Gong::bright() : QColor(Qt::white));
    // Measured for the device being painted on, so the cut matches the font as it is resolved
    // there.
    const QString shown = plateText(name, hot, p.device());
    TextShadow::drawText(p, QRectF(cx - 48, y, 96, 14),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, shown,
                         shadow);
    if (away) {
        p.setFont(platform::systemFont(10.5, QFont::ExtraBold));
        p.setPen(QColor(0x96, 0xD6, 0xFF));
        TextShadow::drawText(p, QRectF(cx + 13, y - 9, 20, 16),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
                             QStringLiteral("z"), shadow);
    }
    p.restore();
}

void avatarCard(QPainter& p, const QSizeF& size, const Look& look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The line is one unit wide and centred on the path, so the inset of half a unit keeps it
    // inside the size.
    card.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(card, Ink::paper2());
    p.strokePath(card, QPen(Ink::line(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.restore();
    // Height alone sets the scale: a card 80 wide and 100 high gives 88 / 44 = 2, so the figure's
    // box starts at x = (80 − 52) / 2 = 14 and spans 5 to 93.
    const qreal scale = (size.height() - 12) / kUnitsHigh;
    draw(p, look, (size.width() - kUnitsWide * scale) / 2, size.height() - 7, 1, scale);
}

} // namespace PixelFigure
