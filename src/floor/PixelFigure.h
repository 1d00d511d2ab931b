#pragma once

#include "floor/Look.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

class QPaintDevice;
class QPainter;

// Paints a person as a front-view pixel figure and the person's name plate.
//
// A figure is built on a grid of 26 × 44 units scaled to any size: its box is
// (x, feet − 44·scale, 26·scale, 44·scale), y growing downwards. Pieces reach outside the box: the
// ground shadow down to v = 47.4, the bun and the hats up to v = −5.6. Every piece is a flat-coloured
// rounded rectangle, oval or rectangle, antialiased and not snapped to pixels; most are shaded parts
// (a block with a lit top-left and a shaded bottom-right). Nothing is cached here: see FigureCache.
namespace PixelFigure {

inline constexpr qreal kUnitsWide = 26;
inline constexpr qreal kUnitsHigh = 44;

// The whole figure: drawBody, then drawHead. `alpha` is the opacity of the whole figure; headX and
// headY move the head group by that many grid units (positive: right and down). The painter's clip,
// transformation and settings are the same afterwards as before.
void draw(QPainter& painter, const Look& look, qreal x, qreal feet, qreal alpha, qreal scale, qreal headX = 0,
          qreal headY = 0);

// The two layers of a figure. The head group is painted over the body; painting the two layers one
// after the other is the same as painting the figure.
void drawBody(QPainter& painter, const Look& look, qreal x, qreal feet, qreal alpha, qreal scale);
void drawHead(QPainter& painter, const Look& look, qreal x, qreal feet, qreal alpha, qreal scale, qreal headX,
              qreal headY);

// Where each layer can paint, in grid units relative to the box's top-left corner (head offsets not
// included).
QRectF bodyUnits();
QRectF headUnits();

// A shaded part in the painter's current coordinates: the rounded rectangle `rect` (a radius above
// half the width or height is limited to that half) filled with `base`, then four bands clipped to
// it: the top 2 units in base ×1.24, the left 1.1 in ×1.08, the right `shade` in ×0.64 and the bottom
// 1.3 in ×0.76 (tints capped at white). Every fill is at opacity `alpha`.
void shadedPart(QPainter& painter, const QRectF& rect, qreal radius, const QColor& base, qreal shade,
                qreal alpha);

// The name plate: `name` in the rectangle (cx − 48, y, 96, 14), centred, cut at its end with an
// ellipsis when too long, in the system font of 10 pixels (bold and bright gold when `hot`, semibold
// and white otherwise), with a soft dark shadow; when `away`, a light blue "z" with its top-left
// corner at (cx + 13, y − 9).
void plate(QPainter& painter, const QString& name, qreal cx, qreal y, bool hot, bool away);

// The text a plate shows for `name`: the name itself, or its beginning and an ellipsis when it is wider
// than the plate at the weight `hot` chooses. Measured for `device` (the screen when null).
QString plateText(const QString& name, bool hot, const QPaintDevice* device = nullptr);

// Where a plate can paint, relative to (cx, y).
QRectF plateBounds();

// The avatar card filling `size`: a paper card (inset by half a point, corner radius 12, a thin line
// around it) with the figure of `look` standing on it, its box from 5 below the top edge to 7 above
// the bottom edge, centred. Hats and buns may rise above the card.
void avatarCard(QPainter& painter, const QSizeF& size, const Look& look);

} // namespace PixelFigure
