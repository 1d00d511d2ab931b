/*
 * Turns a symbol name into a small one-colour icon drawn from vector strokes, so icons stay sharp
 * at any size and pixel ratio. A table maps names to drawing functions, and the size and image
 * functions both look names up there. symbolImage prepares a transparent image, a painter scaled
 * to the grid and a round pen in the wanted colour, then hands that painter to the function found.
 * The drawing functions rely on this setup: they take colour and line width from the current pen
 * and expect no brush, so plain shapes come out as outlines.
 */
#include "platform/Symbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace platform {

namespace {

// Every symbol is drawn on a 20 × 20 grid with a pen of 1.5 grid units, round caps and joins.
constexpr qreal kGrid = 20;
// Gaps between overlapping shapes are worked out against this width. A stroke reaches 0.75 to each
// side of its line, so a mask grown by 1.6 leaves 0.85 visibly empty. A wider pen narrows those
// gaps.
constexpr qreal kPen = 1.5;
// Pixels per point of a symbol's side.
constexpr qreal kSidePerPoint = 1.2;

using Painter = std::function<void(QPainter&)>;

// Stays hollow only while the painter has no brush; under a set brush it would come out as a disc.
void ring(QPainter& p, QPointF centre, qreal radius)
{
    p.drawEllipse(centre, radius, radius);
}

void dot(QPainter& p, QPointF centre, qreal radius)
{
    p.save();
    // The colour has to be read before the pen is switched off, because setting Qt::NoPen replaces
    // the pen and its colour with it.
    p.setBrush(p.pen().color());
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

// The upper half of a person: shoulders as an arch from (left, base) to (right, base).
QPainterPath shoulders(qreal left, qreal right, qreal base, qreal top)
{
    QPainterPath path;
    path.moveTo(left, base);
    // Both control points lie at top, but the curve climbs only three quarters of the way there:
    // with base 18 and top 12 its highest point is 18 × 0.25 + 12 × 0.75 = 13.5. Pass a top
    // smaller than the height wanted.
    path.cubicTo(left, top, right, top, right, base);
    return path;
}

// An open right hand held up, palm towards the viewer: four fingers over the palm, the thumb out to
// the left.
void hand(QPainter& p)
{
    // Left open at the top, where the fingers stand; with no brush set the open side gets no edge.
    QPainterPath palm;
    palm.moveTo(5.6, 9.6);
    palm.lineTo(5.6, 13.4);
    palm.cubicTo(5.6, 16.4, 7.6, 18.2, 10.2, 18.2);
    palm.cubicTo(12.8, 18.2, 14.8, 16.4, 14.8, 13.4);
    palm.lineTo(14.8, 8.8);
    p.drawPath(palm);
    // The fingers are single strokes 2.3 apart, so a pen of 1.5 leaves 0.8 between neighbours, and
    // the round caps form the fingertips. They start at 10.4, a little inside the palm, so no gap
    // shows at their roots.
    const qreal xs[4] = {6.6, 8.9, 11.2, 13.5};
    const qreal tops[4] = {5.2, 3.2, 3.4, 5.6};
    for (int i = 0; i < 4; ++i)
        p.drawLine(QPointF(xs[i], 10.4), QPointF(xs[i], tops[i]));
    QPainterPath thumb;
    thumb.moveTo(5.8, 13.2);
    thumb.cubicTo(4.6, 12, 3.4, 10.6, 2.6, 10.8);
    p.drawPath(thumb);
}

// The table is built on the first call and is constant afterwards, so references and iterators
// into it stay valid. Adding an entry is enough to make a new name known to the functions below.
// An entry that changes the clip, transform, brush or pen for part of its drawing wraps that part
// in save and restore, so its later strokes are unaffected.
const QHash<QString, Painter>& painters()
{
    static const QHash<QString, Painter> table = {
        {QStringLiteral("person.crop.square"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 4, 4);
             ring(p, {10, 8.3}, 2.8);
             QPainterPath clip;
             clip.addRoundedRect(QRectF(2.5, 2.5, 15, 15), 4, 4);
             p.save();
             // The shoulders run down to 18 while the frame's bottom edge is at 17.5; the clip
             // cuts them off at the frame.
             p.setClipPath(clip);
             p.drawPath(shoulders(4.8, 15.2, 18, 12));
             p.restore();
         }},
        {QStringLiteral("envelope"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(2, 4.5, 16, 11), 2.2, 2.2);
             QPainterPath flap;
             flap.moveTo(2.8, 5.6);
             flap.lineTo(10, 11);
             flap.lineTo(17.2, 5.6);
             p.drawPath(flap);
         }},
        {QStringLiteral("person.2"),
         [](QPainter& p) {
             ring(p, {7.5, 7.2}, 2.8);
             p.drawPath(shoulders(2, 13, 16.5, 10.8));
             // The second person stands behind, to the right: only what the first leaves visible.
             p.save();
             QPainterPath behind;
             behind.addRect(QRectF(0, 0, kGrid, kGrid));
             QPainterPath front;
             // The head's mask has radius 4.4 against the drawn 2.8, which keeps the second person
             // 1.6 away from the first one's outline.
             front.addEllipse(QPointF(7.5, 7.2), 4.4, 4.4);
             front.addRect(QRectF(0.5, 10.5, 14, 8));
             p.setClipPath(behind.subtracted(front));
             ring(p, {13.3, 6.2}, 2.4);
             p.drawPath(shoulders(9.5, 18.5, 14.5, 9.6));
             p.restore();
         }},
        {QStringLiteral("house"),
         [](QPainter& p) {
             QPainterPath roof;
             roof.moveTo(2, 10);
             roof.lineTo(10, 3);
             roof.lineTo(18, 10);
             p.drawPath(roof);
             QPainterPath body;
             // The walls start at 8.2, just under the roof line, which is at about 7.8 where x is
             // 4.5; the pen's width closes the difference. The top stays open so no ceiling line
             // crosses the house.
             body.moveTo(4.5, 8.2);
             body.lineTo(4.5, 17);
             body.lineTo(15.5, 17);
             body.lineTo(15.5, 8.2);
             p.drawPath(body);
             p.drawRoundedRect(QRectF(8.3, 12, 3.4, 5), 0.8, 0.8);
         }},
        {QStringLiteral("slider.horizontal.3"),
         [](QPainter& p) {
             const qreal knobs[3] = {13.5, 6.5, 11};
             for (int i = 0; i < 3; ++i) {
                 const qreal y = 4.5 + 5.5 * i;
                 const qreal x = knobs[i];
                 // The track is drawn in two pieces that stop at the knob's edge, since the hollow
                 // ring would let a through line show. For the first row the knob is at 13.5, so
                 // the pieces run from 2 to 11.3 and from 15.7 to 18.
                 p.drawLine(QPointF(2, y), QPointF(x - 2.2, y));
                 p.drawLine(QPointF(x + 2.2, y), QPointF(18, y));
                 ring(p, {x, y}, 2.2);
             }
         }},
        {QStringLiteral("circle.grid.3x3"),
         [](QPainter& p) {
             for (int r = 0; r < 3; ++r)
                 for (int c = 0; c < 3; ++c)
                     ring(p, {4 + 6.0 * c, 4 + 6.0 * r}, 1.9);
         }},
        {QStringLiteral("circle.grid.cross"),
         [](QPainter& p) {
             for (const QPointF c :
                  {QPointF(10, 3.8), QPointF(3.8, 10), QPointF(10, 10), QPointF(16.2, 10), QPointF(10, 16.2)})
                 ring(p, c, 2.2);
         }},
        {QStringLiteral("pawprint"),
         [](QPainter& p) {
             p.save();
             // The paw is filled rather than outlined, and the brush takes the pen's colour before
             // the pen goes.
             p.setBrush(p.pen().color());
             p.setPen(Qt::NoPen);
             const struct {
                 qreal x, y, rx, ry, angle;
             } toes[4] = {{3.6, 9, 1.7, 2.2, -25},
                          {7.4, 4.8, 1.8, 2.4, -8},
                          {12.6, 4.8, 1.8, 2.4, 8},
                          {16.4, 9, 1.7, 2.2, 25}};
             for (const auto& t : toes) {
                 p.save();
                 // Moving first and rotating second turns each toe about its own centre. The inner
                 // save and restore keep one toe's transform from adding to the next.
                 p.translate(t.x, t.y);
                 p.rotate(t.angle);
                 p.drawEllipse(QPointF(0, 0), t.rx, t.ry);
                 p.restore();
             }
             QPainterPath pad;
             pad.moveTo(10, 9.6);
             pad.cubicTo(13.6, 9.6, 16.2, 14.2, 15.2, 16.2);
             pad.cubicTo(14.2, 18.2, 11.6, 16.8, 10, 16.8);
             pad.cubicTo(8.4, 16.8, 5.8, 18.2, 4.8, 16.2);
             pad.cubicTo(3.8, 14.2, 6.4, 9.6, 10, 9.6);
             p.drawPath(pad);
             p.restore();
         }},
        {QStringLiteral("triangle"),
         [](QPainter& p) {
             QPainterPath t;
             t.moveTo(10, 3);
             t.lineTo(18, 16.5);
             t.lineTo(2, 16.5);
             t.closeSubpath();
             p.drawPath(t);
         }},
        {QStringLiteral("rectangle.on.rectangle"),
         [](QPainter& p) {
             const QRectF front(2, 7, 12, 10);
             p.drawRoundedRect(front, 2, 2);
             p.save();
             QPainterPath all;
             all.addRect(QRectF(0, 0, kGrid, kGrid));
             QPainterPath hole;
             // The front rectangle grown by 1.6 is cut out of the clip, so the back one stops
             // short of it. The corners get a larger radius to keep the gap roughly even around
             // the bend.
             hole.addRoundedRect(front.adjusted(-1.6, -1.6, 1.6, 1.6), 3, 3);
             p.setClipPath(all.subtracted(hole));
             p.drawRoundedRect(QRectF(6, 3, 12, 10), 2, 2);
             p.restore();
         }},
        {QStringLiteral("crown"),
         [](QPainter& p) {
             QPainterPath c;
             c.moveTo(4, 14.5);
             c.lineTo(2.6, 6.2);
             c.lineTo(7, 9.6);
             c.lineTo(10, 4);
             c.lineTo(13, 9.6);
             c.lineTo(17.4, 6.2);
             c.lineTo(16, 14.5);
             c.closeSubpath();
             p.drawPath(c);
             p.drawLine(QPointF(4.2, 17.2), QPointF(15.8, 17.2));
         }},
        {QStringLiteral("scope"),
         [](QPainter& p) {
             ring(p, {10, 10}, 6.3);
             // The four hairs cross the ring, whose edge is 6.3 from the centre, and stop 4 from
             // the centre, leaving room around the dot.
             p.drawLine(QPointF(10, 1.5), QPointF(10, 6));
             p.drawLine(QPointF(10, 14), QPointF(10, 18.5));
             p.drawLine(QPointF(1.5, 10), QPointF(6, 10));
             p.drawLine(QPointF(14, 10), QPointF(18.5, 10));
             dot(p, {10, 10}, 1.1);
         }},
        {QStringLiteral("paintbrush"),
         [](QPainter& p) {
             QPainterPath handle;
             handle.moveTo(17.6, 2.4);
             handle.lineTo(9.4, 10.6);
             p.drawPath(handle);
             p.drawLine(QPointF(17.6, 2.4), QPointF(12, 10.2));
             QPainterPath tip;
             tip.moveTo(8.6, 10.6);
             tip.cubicTo(10.8, 11.2, 11.2, 14, 9.4, 15.6);
             tip.cubicTo(7.4, 17.4, 4.4, 17.6, 2.4, 17.6);
             tip.cubicTo(3.8, 16.4, 3.4, 14.6, 4.6, 12.8);
             tip.cubicTo(5.6, 11.2, 7.2, 10.4, 8.6, 10.6);
             p.drawPath(tip);
         }},
        {QStringLiteral("character.book.closed"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(3.5, 2, 13, 16), 2, 2);
             p.drawLine(QPointF(6.5, 2.4), QPointF(6.5, 17.6));
             // A small 文 on the cover: a dot, a bar and two crossing strokes.
             p.save();
             // A copy of the current pen keeps the colour and round caps; only the width drops, so
             // the close strokes of the character do not run together.
             QPen thin = p.pen();
             thin.setWidthF(1.2);
             p.setPen(thin);
             p.drawLine(QPointF(11.6, 5.2), QPointF(11.6, 6.4));
             p.drawLine(QPointF(8.8, 7.4), QPointF(14.4, 7.4));
             p.drawLine(QPointF(9.4, 8.6), QPointF(13.6, 14));
             p.drawLine(QPointF(13.8, 8.6), QPointF(8.8, 14));
             p.restore();
         }},
        {QStringLiteral("bus"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(4, 2.5, 12, 13), 3, 3);
             p.drawLine(QPointF(4.4, 10), QPointF(15.6, 10));
             p.drawLine(QPointF(6.5, 5), QPointF(13.5, 5));
             dot(p, {6.8, 12.8}, 1);
             dot(p, {13.2, 12.8}, 1);
             p.drawLine(QPointF(6.2, 15.8), QPointF(6.2, 17.8));
             p.drawLine(QPointF(13.8, 15.8), QPointF(13.8, 17.8));
         }},
        // The person card's actions.
        {QStringLiteral("hand.wave"),
         [](QPainter& p) {
             p.save();
             // Rotates about (9.5, 11), near the middle of the hand, instead of the grid's corner.
             // A negative angle turns counter-clockwise on screen, so the hand leans left and
             // frees the upper right for the motion strokes.
             p.translate(9.5, 11);
             p.rotate(-18);
             p.translate(-9.5, -11);
             hand(p);
             p.restore();
             // Two small strokes of motion beside the raised fingers.
             p.drawArc(QRectF(14.2, 1.8, 4, 4), 0, 90 * 16);
             // Arc angles are in sixteenths of a degree, counted counter-clockwise from three
             // o'clock: this one starts 10 degrees below it and sweeps 100 degrees to the top.
             p.drawArc(QRectF(13.6, 0.2, 6.4, 6.4), -10 * 16, 100 * 16);
         }},
        {QStringLiteral("bubble.left.and.bubble.right"),
         [](QPainter& p) {
             QPainterPath front;
             front.addRoundedRect(QRectF(1.8, 7.6, 11.4, 7.8), 3, 3);
             QPainterPath tail;
             tail.moveTo(4.4, 15.2);
             tail.lineTo(3.6, 18.2);
             tail.lineTo(7.6, 15.2);
             p.drawPath(front);
             p.drawPath(tail);
             // The other bubble stands behind, up and to the right: only what the first leaves visible.
             p.save();
             QPainterPath all;
             all.addRect(QRectF(0, 0, kGrid, kGrid));
             QPainterPath hole;
             // This is the front bubble grown by 1.6 on each side: 1.8 - 1.6 = 0.2 and 11.4 + 3.2
             // = 14.6. It also hides the start of the back bubble's tail, up to x = 14.8.
             hole.addRoundedRect(QRectF(0.2, 6, 14.6, 11), 4.4, 4.4);
             p.setClipPath(all.subtracted(hole));
             p.drawRoundedRect(QRectF(6.8, 1.8, 11.4, 7.8), 3, 3);
             QPainterPath back;
             back.moveTo(12.4, 9.4);
             back.lineTo(16.4, 12.4);
             back.lineTo(15.6, 9.4);
             p.drawPath(back);
             p.restore();
         }},
        {QStringLiteral("paperclip"),
         [](QPainter& p) {
             p.save();
             p.translate(10, 10);
             p.rotate(35);
             // (11, 10.25) is the middle of the clip's extent, 7.5 to 14.5 across and 2.5 to 18
             // down, so the clip turns about its own centre and lands in the middle of the grid.
             p.translate(-11, -10.25);
             QPainterPath clip;
             clip.moveTo(9.5, 7);
             clip.lineTo(9.5, 13);
             // Each arc begins exactly where the line before it ends, or arcTo would add a
             // connecting line. Here the start at 180 degrees is (9.5, 13), and the half turn runs
             // through the bottom to (12.5, 13), from where the wire goes up again.
             clip.arcTo(QRectF(9.5, 11.5, 3, 3), 180, 180);
             clip.lineTo(12.5, 5);
             clip.arcTo(QRectF(7.5, 2.5, 5, 5), 0, 180);
             clip.lineTo(7.5, 14.5);
             clip.arcTo(QRectF(7.5, 11, 7, 7), 180, 180);
             clip.lineTo(14.5, 8);
             p.drawPath(clip);
             p.restore();
         }},
        {QStringLiteral("cup.and.saucer"),
         [](QPainter& p) {
             QPainterPath cup;
             cup.moveTo(3.6, 7);
             cup.lineTo(14, 7);
             cup.lineTo(14, 10);
             cup.cubicTo(14, 13.4, 11.6, 14.6, 8.8, 14.6);
             cup.cubicTo(6, 14.6, 3.6, 13.4, 3.6, 10);
             cup.closeSubpath();
             p.drawPath(cup);
             // Starts at the bottom and sweeps half a turn through the right side, which gives the
             // handle its open left towards the cup.
             p.drawArc(QRectF(12.2, 7.8, 4.8, 4.4), -90 * 16, 180 * 16);
             p.drawLine(QPointF(2.2, 17.2), QPointF(17.4, 17.2));
             // Steam.
             for (const qreal x : {7.0, 10.6}) {
                 QPainterPath steam;
                 steam.moveTo(x, 5);
                 steam.cubicTo(x - 1.2, 4, x + 1.2, 3, x, 1.8);
                 p.drawPath(steam);
             }
         }},
        {QStringLiteral("gamecontroller"),
         [](QPainter& p) {
             QPainterPath pad;
             // The outline is symmetric about x = 10, so a point moved on one side needs its
             // partner moved too: 18.6 pairs with 1.4, and 15.8 with 4.2.
             pad.moveTo(6, 5.6);
             pad.lineTo(14, 5.6);
             pad.cubicTo(17, 5.6, 18.6, 8, 18.6, 11.4);
             pad.cubicTo(18.6, 14, 17.4, 15.4, 15.8, 15.4);
             pad.cubicTo(14.2, 15.4, 13.4, 13.2, 12.4, 12.8);
             pad.lineTo(7.6, 12.8);
             pad.cubicTo(6.6, 13.2, 5.8, 15.4, 4.2, 15.4);
             pad.cubicTo(2.6, 15.4, 1.4, 14, 1.4, 11.4);
             pad.cubicTo(1.4, 8, 3, 5.6, 6, 5.6);
             pad.closeSubpath();
             p.drawPath(pad);
             p.drawLine(QPointF(4.4, 9.6), QPointF(7.6, 9.6));
             p.drawLine(QPointF(6, 8), QPointF(6, 11.2));
             dot(p, {13.2, 8.6}, 1);
             dot(p, {15.2, 10.6}, 1);
         }},
        {QStringLiteral("hand.raised.slash"),
         [](QPainter& p) {
             // The hand leaves a gap around the slash across it.
             p.save();
             QPainterPath all;
             all.addRect(QRectF(0, 0, kGrid, kGrid));
             QPainterPathStroker band;
             // The band reaches 2.3 to each side of the slash and the slash's own stroke 0.75, so
             // 1.55 stays empty on either side.
             band.setWidth(4.6);
             QPainterPath slash;
             slash.moveTo(2.6, 2.6);
             slash.lineTo(17.4, 17.4);
             p.setClipPath(all.subtracted(band.createStroke(slash)));
             hand(p);
             p.restore();
             // Drawn after the restore, because the clip for the hand leaves out the very band the
             // slash lies in.
             p.drawPath(slash);
         }},
    };
    return table;
}

} // namespace

bool hasSymbol(const QString& name)
{
    return painters().contains(name);
}

// The side is rounded to a whole number of logical units: 13 points give 15.6, so 16. An unknown
// name or a size of zero or less gives an invalid size, which counts as empty. A tiny size such as
// 0.4 rounds to 0 and is empty as well.
QSizeF symbolSize(const QString& name, qreal pointSize)
{
    if (!hasSymbol(name) || pointSize <= 0)
        return {};
    const qreal side = std::round(pointSize * kSidePerPoint);
    return {side, side};
}

// Returns a null image when the name is unknown or the size comes out empty. The image carries its
// pixel ratio, so drawn elsewhere it takes up the size symbolSize gives, apart from rounding to
// whole pixels.
QImage symbolImage(const QString& name, qreal pointSize, const QColor& color, qreal devicePixelRatio)
{
    const auto it = painters().constFind(name);
    const QSizeF size = symbolSize(name, pointSize);
    if (it == painters().constEnd() || size.isEmpty())
        return {};
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Rounded up so a fractional ratio cuts nothing off: a side of 15 at ratio 1.5 needs 22.5
    // pixels and gets 23.
    QImage image(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, so it must be cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // With the ratio set on the image, the painter works in logical units, so only the grid needs
    // scaling. At a side of 16 the factor is 0.8, which also thins the pen from 1.5 to 1.2 units.
    p.scale(size.width() / kGrid, size.height() / kGrid);
    QPen pen(color, kPen);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    it.value()(p);
    return image;
}

} // namespace platform
