#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// The ball's picture: a small palace hall (golden hipped roof, red wall with a plaque, two lit
// windows, a studded double door, a stone platform) in a 104-unit box scaled to the view and centred,
// two count badges along the top edge, a warm glow on the door while logged in and a gold ring while
// the pointer is over it. Pictures of 90 or more wide show more rafters and smaller door studs.
namespace BallPainter {

struct Look {
    int online = 0; // red badge, shown when above 0
    int mail = 0;   // gold badge with an envelope, shown when above 0
    bool logged = false;
    bool hover = false;
    bool operator==(const Look&) const = default;
};

struct Badge {
    QString text;
    QRectF rect; // in view coordinates (top-down)
    bool mail = false;
};
// The badges of a view `size` wide, right to left: the mail badge (when any) rightmost, then the
// online badge 3·k to its left.
QList<Badge> badges(const QSizeF& size, const Look& look);
// The font of the badge text for a view `width` wide.
QFont badgeFont(qreal width);

// Paints the whole picture into a view of `size` (top-down coordinates from the painter's origin).
void paint(QPainter& painter, const QSizeF& size, const Look& look);

} // namespace BallPainter
