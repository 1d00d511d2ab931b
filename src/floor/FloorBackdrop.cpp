/*
 * Draws the floor's scenery from plain shapes at fixed pixel sizes: only the floor width and the
 * ground line G move things, nothing is scaled. paint() derives G from the height, sets up the
 * painter and runs the draw functions from back to front, each covering parts of what came before.
 * image() runs the same painting into a fresh image. The small helpers at the top take their
 * colours as arguments, so the draw functions share no state beyond the painter.
 */
#include "floor/FloorBackdrop.h"

#include "floor/Canvas.h"
#include "floor/TextShadow.h"
#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace FloorBackdrop {

namespace {

// Replaces the colour's alpha instead of multiplying it; the caller's colour is untouched because
// it is passed by value.
QColor at(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void rect(QPainter& p, const QRectF& r, const QColor& color)
{
    p.fillRect(r, color);
}

void rounded(QPainter& p, const QRectF& r, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, color);
}

void oval(QPainter& p, const QRectF& r, const QColor& color)
{
    QPainterPath path;
    path.addEllipse(r);
    p.fillPath(path, color);
}

// Strokes have flat ends and mitred corners.
void stroke(QPainter& p, const QPainterPath& path, const QColor& color, qreal width)
{
    p.strokePath(path, QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}

void line(QPainter& p, QPointF from, QPointF to, const QColor& color, qreal width)
{
    QPainterPath path(from);
    path.lineTo(to);
    stroke(p, path, color, width);
}

// A vertical two-colour gradient filling `clip`, which spans exactly from its start to its end.
void linearShade(QPainter& p, qreal fromY, qreal toY, const QRectF& clip, const QColor& c0, const QColor& c1)
{
    QLinearGradient g(QPointF(0, fromY), QPointF(0, toY));
    g.setColorAt(0, c0);
    g.setColorAt(1, c1);
    p.fillRect(clip, g);
}

// A radial two-colour gradient from the centre to `radius`, painted only inside its circle and `clip`.
void radialShade(QPainter& p, QPointF centre, qreal radius, const QRectF& clip, const QColor& c0,
                 const QColor& c1)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, c0);
    g.setColorAt(1, c1);
    QPainterPath circle;
    circle.addEllipse(centre, radius, radius);
    QPainterPath box;
    box.addRect(clip);
    // A gradient goes on with its last colour beyond the radius, so without the circle that colour
    // would fill the corners of the box.
    p.fillPath(circle.intersected(box), g);
}

// The band uses 18 of the 20 pixels below G: 7 of slab, 3 of edge and 8 of fading shadow.
void drawTerrace(QPainter& p, qreal fw, qreal G)
{
    rect(p, {0, G, fw, 7}, Gong::marble());
    // Slab joints stand 46 apart from the left edge: a floor 100 wide gets them at 0, 46 and 92.
    for (int i = 0; 46 * i < fw; ++i)
        rect(p, {46.0 * i, G, 1, 7}, at(Gong::marbleS(), 0.45));
    rect(p, {0, G, fw, 1.2}, at(Qt::white, 0.6));
    rect(p, {0, G + 7, fw, 3}, Gong::marbleD());
    rect(p, {0, G + 7, fw, 1}, at(Gong::gold(), 0.85));
    // A dash is 4 wide and starts before fw − 6, so it ends before fw − 2. At fw = 100 the last
    // one starts at 93.
    for (int i = 0; 5 + 11 * i < fw - 6; ++i)
        rect(p, {5.0 + 11 * i, G + 8.4, 4, 0.9}, at(Gong::gold(), 0.85));
    rect(p, {0, G + 9, fw, 1}, Gong::marbleS());
    linearShade(p, G + 10, G + 18, {0, G + 10, fw, 8}, at(Qt::black, 0.26), at(Qt::black, 0));
}

// Hangs from the top edge around cx and reaches 9.5 to either side and down to y = 34. The cord
// starts at −12, above the visible area, and is drawn first so that the cap covers its lower end.
void lantern(QPainter& p, qreal cx)
{
    rect(p, {cx - 0.6, -12, 1.2, 14}, Gong::goldD());
    rounded(p, {cx - 8, 1, 16, 4}, 1.5, Gong::gold());
    oval(p, {cx - 9.5, 5, 19, 21}, Gong::wall());
    const QColor rib = at(Gong::gold(), 0.45);
    line(p, {cx - 5, 7}, {cx - 5.25, 24}, rib, 0.8);
    line(p, {cx, 7}, {cx, 24}, rib, 0.8);
    line(p, {cx + 5, 7}, {cx + 5.25, 24}, rib, 0.8);
    oval(p, {cx - 4, 12, 8, 8}, at(Gong::bright(), 0.35));
    rounded(p, {cx - 6, 25, 12, 3.4}, 1.4, Gong::gold());
    rect(p, {cx - 1, 28, 2, 6}, Gong::wall());
}

// Built from back to front: shadow, base, dark interior with rear columns and rail, front pillars,
// then the roof. The shapes are placed around x = 62, so moving one side means mirroring the
// change on the other.
void drawPavilion(QPainter& p, qreal G)
{
    // The circle alone would span x = −4.96 to 128.96; the box trims it to 3 … 121 and ends it two
    // pixels below the ground line.
    radialShade(p, {62, G - 54}, 66.96, {3, G - 115, 118, 117}, at(Qt::black, 0.36), at(Qt::black, 0));
    rounded(p, {7, G - 7, 110, 7}, 1.6, Gong::marble());
    rect(p, {7, G - 2.2, 110, 1.6}, Gong::marbleD());
    rect(p, {7, G - 7, 110, 0.9}, at(Gong::gold(), 0.65));
    rect(p, {20, G - 59, 84, 53}, at(Gong::ink(), 0.66));
    rect(p, {38, G - 57, 3.6, 42}, Gong::wallD());
    rect(p, {82, G - 57, 3.6, 42}, Gong::wallD());
    rect(p, {22, G - 27, 80, 4}, Gong::wallL());
    rect(p, {22, G - 23.2, 80, 1.4}, Gong::woodD());
    // The pillars cover x = 16 … 24 and 100 … 108, so they hide both ends of the rail, which runs
    // from 22 to 102. They must be drawn after it.
    for (const qreal x : {16.0, 100.0}) {
        rect(p, {x, G - 61, 8, 56}, Gong::wall());
        rect(p, {x + 6, G - 61, 2, 56}, Gong::wallD());
        rect(p, {x, G - 58, 8, 1.6}, Gong::gold());
    }

    // The upper edge of this shade repeats the lower edge of the roof below, and its flat bottom
    // at G − 59 darkens the top two pixels of the pillars. A change to the roof's lower curve has
    // to be made here and in the eave line too.
    QPainterPath eaveShadow({2, G - 79});
    eaveShadow.cubicTo({11, G - 68}, {17, G - 68}, {28, G - 68});
    eaveShadow.lineTo({96, G - 68});
    eaveShadow.cubicTo({107, G - 68}, {113, G - 68}, {122, G - 79});
    eaveShadow.lineTo({122, G - 59});
    eaveShadow.lineTo({2, G - 59});
    eaveShadow.closeSubpath();
    p.fillPath(eaveShadow, at(Gong::ink(), 0.62));

    rect(p, {11, G - 70, 102, 9}, Gong::jade());
    rect(p, {11, G - 70, 102, 1}, Gong::gold());
    rect(p, {11, G - 62.2, 102, 1.2}, Gong::gold());
    for (int j = 0; j < 7; ++j)
        rect(p, {15.0 + 14 * j, G - 67.8, 5, 3.4}, at(Gong::gold(), 0.55));

    // Runs from the left tip over the ridge at G − 106 to the right tip, then back along the
    // underside.
    QPainterPath roof({2, G - 79});
    roof.cubicTo({25, G - 89}, {45, G - 89}, {62, G - 106});
    roof.cubicTo({79, G - 89}, {99, G - 89}, {122, G - 79});
    roof.cubicTo({113, G - 68}, {107, G - 68}, {96, G - 68});
    roof.lineTo({28, G - 68});
    roof.cubicTo({17, G - 68}, {11, G - 68}, {2, G - 79});
    roof.closeSubpath();
    p.fillPath(roof, Gong::gold());

    for (int i = 0; i <= 10; ++i) {
        const qreal t = i / 10.0;
        // u runs from −0.5 to 0.5 across the roof. Lines fan out from 24 wide near the ridge to
        // 116 at the eave, and the squared term lifts their ends with the curved tips: the first
        // goes from (50, G − 97) to (4, G − 79), the middle one straight down from (62, G − 97) to
        // (62, G − 68).
        const qreal u = t - 0.5;
        line(p, {62 + 24 * u, G - 97}, {4 + 116 * t, G - 68 - 11 * (2 * u) * (2 * u)},
             at(Gong::goldD(), 0.42), 0.7);
    }

    // The roof's lower edge once more, with its flat part one pixel higher so that the highlight
    // lies on the tiles; the tips are the same.
    QPainterPath eave({2, G - 79});
    eave.cubicTo({11, G - 69}, {17, G - 69}, {28, G - 69});
    eave.lineTo({96, G - 69});
    eave.cubicTo({107, G - 69}, {113, G - 69}, {122, G - 79});
    stroke(p, eave, Gong::goldL(), 1.6);

    // The post's foot reaches one pixel below the ridge, so no gap shows. Its top at G − 114 is
    // the highest point of the pavilion and is cut off when the height is under 134.
    rect(p, {61, G - 114, 2, 9}, Gong::gold());
    oval(p, {58.4, G - 111, 7.2, 7.2}, Gong::goldL());
}

// Trunk and branches come first because the dark leaf ovals hide their upper ends; the middle and
// light ovals then go on top, towards the upper left.
void drawTree(QPainter& p, qreal G)
{
    radialShade(p, {192, G - 54}, 66.96, {147, G - 115, 90, 117}, at(Qt::black, 0.3), at(Qt::black, 0));
    QPainterPath trunk({186, G});
    trunk.lineTo({188.2, G - 38});
    trunk.lineTo({193.2, G - 52});
    trunk.lineTo({196.6, G - 52});
    trunk.lineTo({196.2, G - 38});
    trunk.lineTo({198, G});
    trunk.closeSubpath();
    p.fillPath(trunk, Gong::woodD());
    line(p, {191, G - 34}, {175, G - 50}, Gong::woodD(), 2.8);
    line(p, {194, G - 39}, {210, G - 52}, Gong::woodD(), 2.6);
    const QColor dark = hexColor(QStringLiteral("#2F5B34"), Ink::text2());
    const QColor middle = hexColor(QStringLiteral("#3F7343"), Ink::text2());
    const QColor light = hexColor(QStringLiteral("#5C9155"), Ink::goldL());
    oval(p, {159, G - 72, 44, 32}, dark);
    oval(p, {178, G - 90, 46, 36}, dark);
    oval(p, {197, G - 70, 36, 30}, dark);
    oval(p, {167, G - 80, 30, 25}, middle);
    oval(p, {187, G - 88, 28, 25}, middle);
    oval(p, {176, G - 91, 20, 16}, light);
}

// Everything here is placed from the right edge, around the door's centre at fw − 33. Hovering
// only changes the frame colour and deepens the shadow.
void drawDoor(QPainter& p, qreal fw, qreal G, bool hot, int unread)
{
    radialShade(p, {fw - 33, G - 32.5}, 40.3, {fw - 68, G - 72, 70, 74}, at(Qt::black, hot ? 0.55 : 0.4),
                at(Qt::black, 0));
    // doorRect() takes the full height and subtracts 20 itself, so the 20 is added back to G.
    // Using it here keeps the painted frame and the published rectangle identical.
    rounded(p, doorRect(fw, G + 20), 3, hot ? Gong::goldL() : Gong::gold());
    rect(p, {fw - 61, G - 65, 56, 2}, Gong::goldD());
    rounded(p, {fw - 56, G - 58, 46, 58}, 2, Gong::wall());
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 6; ++r) {
            // Studs run from fw − 47 to fw − 18.8 and from G − 48 to G − 8.
            const QPointF centre(fw - 47 + 9.4 * c, G - 48 + 8 * r);
            oval(p, {centre.x() - 1.9, centre.y() - 1.9, 3.8, 3.8}, Gong::goldL());
        }
    }
    rect(p, {fw - 33.7, G - 56, 1.4, 54}, Gong::wallD());
    for (const qreal kx : {fw - 48, fw - 18}) {
        oval(p, {kx - 3, G - 35, 6, 6}, Gong::gold());
        QPainterPath ring;
        ring.addEllipse(QRectF(kx - 2.4, G - 28.6, 4.8, 4.8));
        stroke(p, ring, Gong::goldL(), 1);
    }
    // The glow crosses the threshold, six pixels up the door and six down over the floor, so the
    // terrace has to be painted already.
    linearShade(p, G - 6, G + 6, {fw - 56, G - 6, 46, 12}, at(Gong::bright(), 0.34), at(Gong::bright(), 0));

    // The unread mark, centred over the door, whatever the count.
    const QFont font = platform::systemFont(11, QFont::Bold);
    const QString mark = QStringLiteral("★ ") + QString::number(unread);
    // Measured for the painter's own device, because the text width depends on its resolution and
    // the mark would otherwise sit off centre.
    const qreal w = QFontMetricsF(font, p.device()).horizontalAdvance(mark);
    p.save();
    p.setFont(font);
    p.setPen(unread > 0 ? Gong::bright() : at(Qt::white, 0.92));
    // Shadow offsets follow the same convention as the name plates: (0, 1) there is one pixel up here.
    TextShadow::drawText(p, QRectF(fw - 33 - w / 2, G - 84, w, 16),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, mark,
                         {at(Qt::black, 0.85), 3, QPointF(0, -1)});
    p.restore();
}

} // namespace

// For fw = 800 and height = 120 this is (739, 35, 56, 65): the bottom lies on the ground line at
// 100, and 5 pixels stay free at the right.
QRectF doorRect(qreal fw, qreal height)
{
    return QRectF(fw - 61, height - 20 - 65, 56, 65);
}

void paint(QPainter& p, qreal fw, qreal height, bool doorHot, int unread)
{
    const qreal G = height - 20;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The terrace goes first: the shadows of pavilion, tree and door reach two pixels below G and
    // must fall on it.
    drawTerrace(p, fw, G);
    lantern(p, 248);
    lantern(p, fw - 96);
    drawPavilion(p, G);
    drawTree(p, G);
    drawDoor(p, fw, G, doorHot, unread);
    p.restore();
}

QImage image(const QSize& size, qreal fw, bool doorHot, int unread, qreal dpr, const QPaintDevice* like)
{
    // Rounded up so that a fractional ratio loses no edge: 333 logical pixels at 1.25 are 416.25,
    // which becomes 417.
    QImage image = Canvas::make(
        QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))), dpr, like);
    QPainter p(&image);
    paint(p, fw, size.height(), doorHot, unread);
    return image;
}

} // namespace FloorBackdrop
