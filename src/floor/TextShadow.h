#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// Text with a soft shadow, the way the floor writes names and the unread mark. QPainter has no text
// shadow, so the text's shape is painted into a small image, blurred, tinted and put under the text.
namespace TextShadow {

struct Shadow {
    QColor color;
    // Blur radius in logical pixels; the blur is a Gaussian with a standard deviation of half of it.
    qreal blur = 0;
    // Where the shadow lies relative to the text, in the painter's (y-down) coordinates.
    QPointF offset;
};

// Draws `text` with the painter's font and pen into `rect` (flags as for QPainter::drawText), with
// its shadow under it. The shadow image is made at the device pixel ratio of the painter's device.
void drawText(QPainter& painter, const QRectF& rect, int flags, const QString& text, const Shadow& shadow);

// The shadow of a mask: the mask's alpha blurred with a Gaussian of `sigma` device pixels and tinted
// with `color` (whose alpha scales the result). Same size and pixel ratio as the mask; premultiplied.
QImage shadowOf(const QImage& mask, qreal sigma, const QColor& color);

} // namespace TextShadow
