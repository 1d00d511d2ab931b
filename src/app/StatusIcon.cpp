#include "app/StatusIcon.h"

#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace {

// A red pill with the badge's text in the top-right corner of the 18-unit, bottom-up icon grid.
void paintBadge(QPainter& p, const QString& text)
{
    p.save();
    p.translate(0, 18);
    p.scale(1, -1); // text needs the grid top-down
    QFont font = platform::systemFont(7.5, QFont::Bold);
    const double width = std::max(9.0, QFontMetricsF(font).horizontalAdvance(text) + 3);
    const QRectF pill(18 - width, 0, width, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(Ink::red());
    p.drawRoundedRect(pill, 4.5, 4.5);
    p.setPen(Ink::cream());
    p.setFont(font);
    p.drawText(pill, Qt::AlignCenter, text);
    p.restore();
}

} // namespace

QIcon statusIcon(const std::optional<QString>& badge)
{
    QIcon icon;
    for (int side : {16, 18, 22, 24, 32, 36, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn on an 18-unit grid whose origin is the bottom-left corner.
        p.scale(side / 18.0, side / 18.0);
        p.translate(0, 18);
        p.scale(1, -1);
        QPainterPath roof;
        roof.moveTo(1.2, 10.4);
        roof.cubicTo(3.6, 12.2, 6.2, 16.2, 9, 16.2);
        roof.cubicTo(11.8, 16.2, 14.4, 12.2, 16.8, 10.4);
        roof.closeSubpath();
        p.fillPath(roof, Gong::goldL());
        QPainterPath body;
        body.addRoundedRect(QRectF(3.6, 2, 10.8, 8), 1.2, 1.2);
        // The door is left open.
        QPainterPath door;
        door.addRect(QRectF(7.6, 2, 2.8, 4.6));
        p.fillPath(body.subtracted(door), Gong::wallL());
        if (badge)
            paintBadge(p, *badge);
        icon.addPixmap(pixmap);
    }
    return icon;
}
