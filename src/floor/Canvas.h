#pragma once

#include <QImage>
#include <QSize>

class QPaintDevice;

namespace Canvas {

// A transparent premultiplied image of `pixels` device pixels for a device with pixel ratio `dpr`.
// Its text resolution is that of `like` (Qt's default when null), so fonts sized in logical pixels
// come out as they would on that device.
QImage make(const QSize& pixels, qreal dpr, const QPaintDevice* like);

} // namespace Canvas
