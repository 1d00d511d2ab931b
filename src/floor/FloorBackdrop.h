#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

class QPainter;
class QPaintDevice;

// The painted scenery behind the floor's figures: a marble floor band along the bottom, two hanging
// lanterns, a red pavilion on a terrace at the left with a tree beside it, and a palace door at the
// right end with the unread-mail mark ("★ n") above it.
//
// The lanterns hang from the top edge; everything else stands on the ground line G = height − 20,
// the top of the floor band and the line the figures stand on. `fw` is the width of the floor, whose
// door is centred at x = fw − 33. Depends on nothing else, so the floor keeps it as an image per size,
// hover and unread count.
namespace FloorBackdrop {

// The door: (fw − 61, G − 65, 56, 65).
QRectF doorRect(qreal fw, qreal height);

// Paints the scenery into the rectangle (0, 0, fw, height) of the painter's coordinates, the door lit
// up when `doorHot`.
void paint(QPainter& painter, qreal fw, qreal height, bool doorHot, int unread);

// The scenery as an image of `size` logical pixels for a device with pixel ratio `dpr` whose text
// resolution is that of `like` (the screen when null).
QImage image(const QSize& size, qreal fw, bool doorHot, int unread, qreal dpr,
             const QPaintDevice* like = nullptr);

} // namespace FloorBackdrop
