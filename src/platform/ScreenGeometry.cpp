/*
 * Converts between Qt's coordinates, where y grows downward, and upward ones measured from the
 * first screen's bottom-left corner, and from logical to native pixels. The screen queries all
 * flip against the first screen, whichever screen they describe, so their results share one
 * origin.
 */
#include "platform/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace platform {

// The frame's top edge becomes Qt's y: on a 1440x900 first screen at the origin, y 50 with height
// 200 gives 900 - 250 = 650, and qtToUp() turns 650 back into 50.
QRectF upToQt(const QRectF& frame, const QRectF& firstScreen)
{
    const qreal x = firstScreen.x() + frame.x();
    const qreal y = firstScreen.y() + firstScreen.height() - (frame.y() + frame.height());
    return {x, y, frame.width(), frame.height()};
}

QRectF qtToUp(const QRectF& frame, const QRectF& firstScreen)
{
    const qreal x = frame.x() - firstScreen.x();
    const qreal y = firstScreen.y() + firstScreen.height() - (frame.y() + frame.height());
    return {x, y, frame.width(), frame.height()};
}

QPointF qtToUpPoint(const QPointF& point, const QRectF& firstScreen)
{
    return {point.x() - firstScreen.x(), firstScreen.y() + firstScreen.height() - point.y()};
}

QRectF upToQtInView(const QRectF& rect, qreal viewHeight)
{
    return {rect.x(), viewHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

QRectF firstScreenGeometry()
{
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return {0, 0, 1440, 900};
    return QRectF(screens.first()->geometry());
}

QRectF screenFrameUp(int index)
{
    const auto screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size())
        return {};
    return qtToUp(QRectF(screens.at(index)->geometry()), firstScreenGeometry());
}

QRectF visibleFrameUp(int index)
{
    const auto screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size())
        return {};
    return qtToUp(QRectF(screens.at(index)->availableGeometry()), firstScreenGeometry());
}

} // namespace platform

namespace platform {

// A null `screen` means the primary one; with no screen at all, a fixed frame stands in.
QRectF visibleFrameUp(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {0, 0, 1440, 900};
    return qtToUp(QRectF(screen->availableGeometry()), firstScreenGeometry());
}

} // namespace platform

namespace platform {

namespace {

// A distance of `logical` pixels from the screen's corner, in native pixels.
int scaled(qreal logical, qreal factor)
{
    return int(std::lround(logical * factor));
}

const QScreen* screenFor(const QScreen* screen, const QPoint& at)
{
    if (screen)
        return screen;
    if (const QScreen* under = QGuiApplication::screenAt(at))
        return under;
    return QGuiApplication::primaryScreen();
}

} // namespace

// Only distances from the screen's corner are scaled, the corner itself stays: on a screen
// starting at x 1920 with factor 1.5, x 2020 becomes 1920 + 150 = 2070. Sizes never fall below one
// pixel.
QRect nativeRect(const QRect& logical, const QRect& screen, qreal factor)
{
    const QPoint corner = screen.topLeft();
    return {corner.x() + scaled(logical.x() - corner.x(), factor),
            corner.y() + scaled(logical.y() - corner.y(), factor),
            std::max(1, scaled(logical.width(), factor)), std::max(1, scaled(logical.height(), factor))};
}

// Rounds outward, so partly covered pixels count. QRect's right() is the last pixel inside, hence
// the + 1 before scaling and the - 1 after: columns 1 to 3 at 1.5 span 1.5 to 6, giving pixels 1
// to 5.
QRect coveredPixels(const QRect& r, qreal dpr)
{
    return {QPoint(int(std::floor(r.left() * dpr)), int(std::floor(r.top() * dpr))),
            QPoint(int(std::ceil((r.right() + 1) * dpr)) - 1, int(std::ceil((r.bottom() + 1) * dpr)) - 1)};
}

QRect nativeRect(const QRect& logical, const QScreen* screen)
{
    screen = screenFor(screen, logical.center());
    return screen ? nativeRect(logical, screen->geometry(), screen->devicePixelRatio()) : logical;
}

// Rounds to a whole logical pixel before scaling, so at factor 2 from a corner at 0, 10.4 gives
// 20, not 21.
QPoint nativePoint(const QPointF& logical, const QScreen* screen)
{
    return nativeRect(QRect(logical.toPoint(), QSize(1, 1)), screen).topLeft();
}

} // namespace platform
