/*
 * Makes the blank image that off-screen painting starts from, matched to a device's pixel ratio
 * and text resolution.
 */
#include "floor/Canvas.h"

#include <QPaintDevice>
#include <cmath>

namespace Canvas {

QImage make(const QSize& pixels, qreal dpr, const QPaintDevice* like)
{
    // A side of zero would give a null image, which cannot be painted on.
    QImage image(qMax(1, pixels.width()), qMax(1, pixels.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    if (like) {
        // Qt stores dots per metre: 96 dpi becomes 96 / 0.0254, rounded to 3780.
        image.setDotsPerMeterX(int(std::lround(like->logicalDpiX() / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(like->logicalDpiY() / 0.0254)));
    }
    return image;
}

} // namespace Canvas
