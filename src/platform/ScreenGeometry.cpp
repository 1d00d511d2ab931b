#include "platform/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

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

QRectF visibleFrameUp(const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {0, 0, 1440, 900};
    return qtToUp(QRectF(screen->availableGeometry()), firstScreenGeometry());
}

} // namespace platform
