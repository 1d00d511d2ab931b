/*
 * Draws the ball in two coordinate systems: the hall and the hover ring in a 104-unit box scaled
 * to the view, the count badges directly in view points. paint() sets up the box, has the hall
 * drawn back to front, returns to view points for the badges and enters the box again for the
 * ring. Badge places are worked out apart from the drawing, and one width factor sizes both pills
 * and font, so text measured for a pill fits it when drawn. Nothing is kept between pictures.
 */
#include "bar/BallPainter.h"

#include "platform/Fonts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace BallPainter {

namespace {

QColor hex(unsigned rgb, qreal alpha = 1)
{
    // The colour is packed as 0xRRGGBB: 0xD9A63C gives red 217, green 166, blue 60. Alpha runs
    // from 0 to 1.
    QColor c = QColor::fromRgb((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
    c.setAlphaF(float(alpha));
    return c;
}

// Strokes in unit space with a width given in view points.
QPen pen(const QColor& color, qreal points, qreal scale, Qt::PenCapStyle cap = Qt::FlatCap)
{
    // The painter's scale multiplies the width again, so dividing here leaves `points` on the
    // view. A caller passing 0.9 * s therefore gets 0.9 units, which grow with the picture, while
    // a plain 1.2 stays 1.2 points at every size.
    QPen p(color, points / scale);
    p.setCapStyle(cap);
    p.setJoinStyle(Qt::MiterJoin);
    return p;
}

qreal badgeK(qreal width)
{
    // 1 at a width of 120, 0.75 at 90; below about 79 it stays at 0.66 so the counts remain
    // readable.
    return std::max(width / 120, 0.66);
}

void paintHall(QPainter& p, qreal s, bool dense, bool logged)
{
    p.setPen(Qt::NoPen);
    // Ground shadow.
    p.setBrush(hex(0x28140C, 0.22));
    // Painted first, so that the lower step, which reaches down to 100, covers part of it.
    p.drawEllipse(QRectF(14, 96, 76, 8));

    QPainterPath roof;
    roof.moveTo(0, 46);
    roof.lineTo(8, 54);
    roof.lineTo(96, 54);
    roof.lineTo(104, 46);
    roof.lineTo(74, 19);
    roof.lineTo(30, 19);
    roof.closeSubpath();

    p.save();
    // The fills below are plain rectangles larger than the roof; the clip cuts them to its outline
    // until restore() lifts it.
    p.setClipPath(roof, Qt::IntersectClip);
    p.fillRect(QRectF(0, 12, 104, 44), hex(0xD9A63C));
    QLinearGradient sheen(QPointF(0, 19), QPointF(0, 54));
    sheen.setColorAt(0, hex(0xF2D274, 0.95));
    sheen.setColorAt(1, hex(0xBE8826, 0.55));
    // Not extended: the gradient covers 19…54 only.
    p.fillRect(QRectF(0, 19, 104, 35), sheen);
    // On small pictures the tile lines keep half a point: at s = 0.5, 0.7 * s would be only 0.35.
    p.setPen(pen(hex(0xA6741E, 0.4), std::max(0.7 * s, 0.5), s));
    // Tiles from 30 to 74, counted in whole steps so that rounding cannot add or drop the last one.
    const int tileLines = dense ? 9 : 5;
    for (int i = 0; i < tileLines; ++i) {
        // Dense lines stand 5.5 apart at the ridge, the others 11. They fan out from the middle at
        // 52: the line at 30 ends at 0.08, the one at 74 at 103.92, and 52 stays upright. The clip
        // trims the outermost ends at the eaves.
        const qreal x = 30 + i * 44.0 / (tileLines - 1);
        p.drawLine(QPointF(x, 19), QPointF(52 + (x - 52) * 2.36, 54));
    }
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(0, 50, 104, 4), hex(0x966418, 0.45));
    p.restore();

    p.setBrush(Qt::NoBrush);
    p.setPen(pen(hex(0x784A12, 0.85), 0.9 * s, s));
    p.drawPath(roof);
    p.setPen(Qt::NoPen);

    // Ridge and its ends.
    p.setBrush(hex(0xB8862A));
    p.drawRoundedRect(QRectF(29, 14, 46, 5), 1.4, 1.4);
    p.fillRect(QRectF(29, 14, 46, 1.1), hex(0xF4D67E));
    // The two halves mirror each other about x = 52, so each x on one side and its partner add up
    // to 104; change them in pairs.
    QPainterPath ends;
    ends.moveTo(28, 19);
    ends.cubicTo(30.5, 17, 26, 12, 23.5, 11.5);
    ends.cubicTo(22, 16, 22.5, 19, 23.5, 19);
    ends.closeSubpath();
    ends.moveTo(76, 19);
    ends.cubicTo(73.5, 17, 78, 12, 80.5, 11.5);
    ends.cubicTo(82, 16, 81.5, 19, 80.5, 19);
    ends.closeSubpath();
    p.drawPath(ends);

    // Beam with its studs.
    p.fillRect(QRectF(10, 54, 84, 5.5), hex(0x6C2017));
    for (int i = 0; i < 13; ++i)
        p.fillRect(QRectF(13 + i * 6.5, 55.6, 2, 2.2), hex(0xF0CE6B, 0.9));

    // Wall, darker towards its foot.
    const QRectF wall(16, 59, 72, 28);
    p.fillRect(wall, hex(0xB23A2C));
    QLinearGradient shade(QPointF(0, 59), QPointF(0, 87));
    // Fully transparent at the top, so the wall keeps its own red there and darkens only
    // downwards.
    shade.setColorAt(0, hex(0x8C2A20, 0));
    shade.setColorAt(1, hex(0x681A12, 0.38));
    p.fillRect(wall, shade);

    // Plaque.
    p.setBrush(hex(0x2E1E14));
    p.drawRoundedRect(QRectF(36, 60, 32, 7), 1, 1);
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(hex(0xF4D67E, 0.95), 0.65 * s, s));
    p.drawRoundedRect(QRectF(36.9, 60.9, 30.2, 5.2), 0.8, 0.8);
    p.setPen(Qt::NoPen);
    p.setBrush(hex(0xF4D67E, 0.9));
    for (qreal x : {44.0, 49.2, 54.4})
        p.drawEllipse(QRectF(x, 63, 1.8, 1.8));

    // Windows.
    for (qreal dx : {0.0, 44.0}) {
        // An offset of 44 puts the second window at 68 to 80, the mirror image of 24 to 36 about
        // the middle.
        p.fillRect(QRectF(24 + dx, 70, 12, 11), hex(0x581C12));
        p.fillRect(QRectF(25.3 + dx, 71.3, 9.4, 8.4), hex(0xF0CE6B, 0.92));
        p.setPen(pen(hex(0x70281A, 0.8), 0.6 * s, s));
        // The two uprights divide the 9.4-wide pane into thirds.
        p.drawLine(QPointF(28.43 + dx, 71.3), QPointF(28.43 + dx, 79.7));
        p.drawLine(QPointF(31.56 + dx, 71.3), QPointF(31.56 + dx, 79.7));
        p.drawLine(QPointF(25.3 + dx, 75.5), QPointF(34.7 + dx, 75.5));
        p.setPen(Qt::NoPen);
    }

    // Door.
    const QRectF door(44, 67, 16, 20);
    p.fillRect(door, hex(0x601B13));
    // Tinted before the studs, rings and middle gap are drawn, so those keep their full contrast.
    if (logged)
        p.fillRect(door, hex(0xF0CE6B, 0.22));
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(hex(0x922C21), 0.7 * s, s));
    p.drawRect(door);
    p.setPen(Qt::NoPen);
    p.setBrush(hex(0xF4D67E));
    // Twelve studs of 1.7 units would blur on a narrow ball, so it gets four of 2.6.
    if (dense) {
        for (qreal x : {46.6, 50.2, 53.8, 57.4})
            for (qreal y : {71.0, 76.0, 81.0})
                p.drawEllipse(QRectF(x, y, 1.7, 1.7));
    } else {
        for (qreal x : {46.8, 54.0})
            for (qreal y : {72.5, 80.5})
                p.drawEllipse(QRectF(x, y, 2.6, 2.6));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(hex(0xF4D67E), 0.9 * s, s));
    p.drawEllipse(QRectF(46.1, 82, 3, 3));
    p.drawEllipse(QRectF(54.9, 82, 3, 3));
    p.setPen(Qt::NoPen);
    // The gap between the door's leaves, centred on 52.
    p.fillRect(QRectF(51.6, 67, 0.8, 20), hex(0x3A100B));

    // Platform and steps.
    p.setBrush(hex(0xE4DED0));
    p.drawRoundedRect(QRectF(6, 87, 92, 7), 1.2, 1.2);
    p.fillRect(QRectF(6, 87, 92, 1), hex(0xCEC6B4));
    p.fillRect(QRectF(40, 94, 24, 3), hex(0xD6D0C1));
    p.fillRect(QRectF(35, 97, 34, 3), hex(0xD6D0C1));
}

void paintBadges(QPainter& p, const QList<Badge>& shown, const QFont& font)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF metrics(font);
    p.setFont(font);
    for (const Badge& b : shown) {
        p.setPen(Qt::NoPen);
        p.setBrush(b.mail ? hex(0xD9A63C) : hex(0xB23A2C));
        // A radius of half the height makes the ends full half circles.
        p.drawRoundedRect(b.rect, b.rect.height() / 2, b.rect.height() / 2);
        p.setPen(Qt::white);
        const qreal tw = metrics.horizontalAdvance(b.text);
        const qreal th = metrics.height();
        // Centred by hand from the measured size; the spare unit of width and TextDontClip keep
        // rounding from cutting off the last glyph.
        p.drawText(QRectF(b.rect.center().x() - tw / 2, b.rect.center().y() - th / 2, tw + 1, th),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, b.text);
    }
    p.restore();
}

} // namespace

QFont badgeFont(qreal width)
{
    return platform::systemFont(9.5 * badgeK(width), QFont::Bold);
}

QList<Badge> badges(const QSizeF& size, const Look& look)
{
    const qreal W = size.width();
    const qreal k = badgeK(W);
    QList<Badge> out;
    // `right` is the right edge of the next badge and moves left with each one added, so the order
    // of the calls is the order on screen.
    qreal right = W - std::max(W / 20, 3.0);
    const auto add = [&](const QString& text, bool mail) {
        const QFontMetricsF metrics(badgeFont(W)); // only for a badge there is (see paint)
        // At a width of 120, a text 12 wide gets a pill of 20, while one 6 wide gets the minimum
        // of 15, which keeps a single digit from looking pinched.
        const qreal w = std::max(15 * k, 8 * k + metrics.horizontalAdvance(text));
        const qreal h = 14 * k;
        out << Badge{text, QRectF(right - w, 0, w, h), mail};
        right = right - w - 3 * k;
    };
    if (look.mail > 0)
        add(QStringLiteral("✉ ") + QString::number(look.mail), true);
    if (look.online > 0)
        add(QString::number(look.online), false);
    return out;
}

void paint(QPainter& p, const QSizeF& size, const Look& look)
{
    const qreal W = size.width();
    const qreal H = size.height();
    // Dividing by 110 rather than 104 leaves a margin: a view 110 square has s = 1 and 3 points
    // free on each side.
    const qreal s = std::min(W, H) / 110;
    const auto toUnits = [&] {
        // Moved before scaling, so the offset counts in view points.
        p.translate((W - 104 * s) / 2, (H - 104 * s) / 2);
        p.scale(s, s);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    toUnits();
    paintHall(p, s, W >= 90, look.logged);
    p.restore();

    // Badges in view points. Without any, no font is touched: the fonts are the slowest part of a
    // first picture.
    const QList<Badge> shown = badges(size, look);
    if (!shown.isEmpty())
        paintBadges(p, shown, badgeFont(W));

    if (look.hover) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // The hall's transform went with its restore(), so the box is set up again; drawn last,
        // the ring lies over the badges.
        toUnits();
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(hex(0xF0CE6B, 0.6), 1.2, s));
        p.drawRoundedRect(QRectF(0, 10, 104, 92), 10, 10);
        p.restore();
    }
}

} // namespace BallPainter
