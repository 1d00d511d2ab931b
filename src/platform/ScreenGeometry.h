#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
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
QRectF firstScreenGeometry();     // Qt coordinates of the first screen (0,0,1440,900 without one)
QRectF screenFrameUp(int index);  // whole frame of screen `index`, bottom-up
QRectF visibleFrameUp(int index); // available frame of screen `index`, bottom-up
// The available frame of `screen`, else of the primary screen, else (0, 0, 1440, 900); bottom-up.
QRectF visibleFrameUp(const QScreen* screen);

// Qt's logical global coordinates to the display's own pixels, for what the program puts on the display
// itself (an input-only window, a request to the window manager). Where Qt scales its windows
// (QT_SCALE_FACTOR), each screen keeps its native top-left corner in both and distances inside it are
// multiplied by its scale. On the screen whose logical geometry is `screen`, at scale `factor`:
QRect nativeRect(const QRect& logical, const QRect& screen, qreal factor);
// On `screen`, or where it is null the screen at the rectangle's centre (else the primary one):
QRect nativeRect(const QRect& logical, const QScreen* screen);
QPoint nativePoint(const QPointF& logical, const QScreen* screen);
// Every pixel a rectangle in a window's own logical coordinates touches, in the window's native pixels
// at the window's device pixel ratio `dpr`.
QRect coveredPixels(const QRect& logical, qreal dpr);

} // namespace platform
