#pragma once

#include <QPointF>
#include <QRectF>

class QScreen;

// The program's layout formulas place windows in bottom-up screen coordinates: the origin is the
// bottom-left corner of the first screen and y grows upward, so "above the bar" is the bar's top + gap.
// Qt places windows top-down from the virtual desktop's origin. Every formula stays bottom-up; the
// conversion happens once, here.
namespace platform {

// A bottom-up frame to Qt's coordinates, given the first screen's Qt geometry.
QRectF upToQt(const QRectF& frame, const QRectF& firstScreen);
// A Qt frame to bottom-up coordinates, given the first screen's Qt geometry.
QRectF qtToUp(const QRectF& frame, const QRectF& firstScreen);
// A point in Qt coordinates (a mouse position) to bottom-up coordinates.
QPointF qtToUpPoint(const QPointF& point, const QRectF& firstScreen);

// Inside a view whose own coordinates are bottom-up (height viewHeight), a rectangle to Qt's
// top-down view coordinates.
QRectF upToQtInView(const QRectF& rect, qreal viewHeight);

// Screen geometry in bottom-up coordinates, read from QGuiApplication's screens.
QRectF firstScreenGeometry();                 // Qt coordinates of the first screen (0,0,1440,900 without one)
QRectF screenFrameUp(int index);              // whole frame of screen `index`, bottom-up
QRectF visibleFrameUp(int index);             // available frame of screen `index`, bottom-up
// The available frame of `screen`, else of the primary screen, else (0, 0, 1440, 900); bottom-up.
QRectF visibleFrameUp(const QScreen* screen);

} // namespace platform
