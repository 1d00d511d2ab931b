#include "floor/FigureCache.h"

#include "floor/Canvas.h"
#include "floor/PixelFigure.h"

#include <QPaintDevice>
#include <QPainter>
#include <cmath>
#include <type_traits>

namespace {

constexpr int kPhases = 8;

// Costs are kept in KiB so the bound fits QCache's int arithmetic.
qsizetype costOf(const QImage& image)
{
    return qMax<qsizetype>(1, image.sizeInBytes() / 1024);
}

// Cache keys are the raw bytes of the values that decide an image's pixels. They live only in memory
// and the floor builds some per figure and frame, so they are built by plain appends.
void append(QByteArray& key, const QString& text)
{
    const qsizetype size = text.size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.append(reinterpret_cast<const char*>(text.constData()), size * qsizetype(sizeof(QChar)));
}

template <typename T> void append(QByteArray& key, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename... T> QByteArray keyOf(const T&... values)
{
    QByteArray key;
    key.reserve(128);
    (append(key, values), ...);
    return key;
}

QByteArray bodyKey(const Look& look, qreal alpha, qreal scale)
{
    return keyOf('b', look.skin.rgba(), look.top.rgba(), look.bottom.rgba(), look.shoes.rgba(), alpha, scale);
}

QByteArray headKey(const Look& look, qreal alpha, qreal scale)
{
    return keyOf('h', look.skin.rgba(), look.hair.rgba(), look.hairID, look.glasses, look.cheek,
                 look.hatID.has_value(), look.hatID.value_or(QString()), look.hat.rgba(), alpha, scale);
}

QByteArray plateKey(const QString& name, bool hot, bool away)
{
    return keyOf('p', name, hot, away);
}

} // namespace

FigureCache::FigureCache(qint64 maxBytes) : images_(qsizetype(qMax<qint64>(1, maxBytes / 1024))) {}

void FigureCache::drawFigure(QPainter& painter, const Look& look, qreal x, qreal feet, qreal alpha,
                             qreal scale, qreal headX, qreal headY)
{
    const auto units = [scale](const QRectF& r) {
        return QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
    };
    // Both layers are anchored at the box's top-left corner; the head's anchor moves with its offsets.
    const qreal top = feet - PixelFigure::kUnitsHigh * scale;
    drawThrough(painter, bodyKey(look, alpha, scale), QPointF(x, top), units(PixelFigure::bodyUnits()),
                [&](QPainter& p, QPointF a) {
                    PixelFigure::drawBody(p, look, a.x(), a.y() + PixelFigure::kUnitsHigh * scale, alpha,
                                          scale);
                });
    drawThrough(painter, headKey(look, alpha, scale), QPointF(x + headX * scale, top + headY * scale),
                units(PixelFigure::headUnits()), [&](QPainter& p, QPointF a) {
                    PixelFigure::drawHead(p, look, a.x(), a.y() + PixelFigure::kUnitsHigh * scale, alpha,
                                          scale, 0, 0);
                });
}

void FigureCache::drawPlate(QPainter& painter, const QString& name, qreal cx, qreal y, bool hot, bool away)
{
    drawThrough(painter, plateKey(name, hot, away), QPointF(cx, y), PixelFigure::plateBounds(),
                [&](QPainter& p, QPointF a) { PixelFigure::plate(p, name, a.x(), a.y(), hot, away); });
}

void FigureCache::drawThrough(QPainter& painter, QByteArray key, QPointF anchor, const QRectF& bounds,
                              const Paint& paint)
{
    const QTransform world = painter.worldTransform();
    QPaintDevice* device = painter.device();
    if (world.type() > QTransform::TxTranslate || !device) {
        paint(painter, anchor);
        return;
    }
    const qreal dpr = device->devicePixelRatioF();
    // Where the anchor falls on the device, split into a whole pixel and a phase in eighths of a pixel.
    // An anchor on a whole pixel is copied exactly.
    const QPointF spot = world.map(anchor) * dpr;
    int ix = int(std::floor(spot.x()));
    int iy = int(std::floor(spot.y()));
    int qx = int(std::lround((spot.x() - ix) * kPhases));
    int qy = int(std::lround((spot.y() - iy) * kPhases));
    if (qx == kPhases) {
        ++ix;
        qx = 0;
    }
    if (qy == kPhases) {
        ++iy;
        qy = 0;
    }
    // The image's pixel (0, 0) lies `corner` device pixels from the anchor's whole pixel, one pixel of
    // room beyond the bounds on every side for antialiased edges and the phase.
    const QPoint corner(int(std::floor(bounds.left() * dpr)) - 1, int(std::floor(bounds.top() * dpr)) - 1);
    append(key, dpr);
    append(key, quint8(qx));
    append(key, quint8(qy));
    append(key, device->logicalDpiY());
    const QImage* image = images_.object(key);
    if (!image) {
        const QSize pixels(int(std::ceil(bounds.width() * dpr)) + 4,
                           int(std::ceil(bounds.height() * dpr)) + 4);
        auto* made = new QImage(Canvas::make(pixels, dpr, device));
        {
            QPainter p(made);
            p.setRenderHints(painter.renderHints());
            p.translate((qx / double(kPhases) - corner.x()) / dpr, (qy / double(kPhases) - corner.y()) / dpr);
            paint(p, QPointF(0, 0));
        }
        const qsizetype cost = costOf(*made);
        if (cost > images_.maxCost()) {
            delete made;
            paint(painter, anchor);
            return;
        }
        image = made;
        images_.insert(key, made, cost);
    }
    const QPointF target =
        QPointF((ix + corner.x()) / dpr, (iy + corner.y()) / dpr) - QPointF(world.dx(), world.dy());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, *image);
    painter.restore();
}
