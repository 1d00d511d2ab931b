#include "floor/FloorPainter.h"

#include "app/Palette.h"
#include "floor/FloorBackdrop.h"
#include "floor/PixelFigure.h"

#include <QDataStream>
#include <QIODevice>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

QColor at(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// A point moved onto the nearest whole device pixel.
QPointF snapped(const QPainter& painter, QPointF point)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QTransform& world = painter.worldTransform();
    const QPointF device = world.map(point) * dpr;
    const QPointF whole(std::round(device.x()), std::round(device.y()));
    return world.inverted().map(whole / dpr);
}

void paintMarks(QPainter& p, const FloorFigure& f, qreal S)
{
    if (f.hot) {
        QPainterPath halo;
        halo.addEllipse(QRectF(f.x - 4, f.feet - 44 * S - 4, 26 * S + 8, 44 * S + 12));
        p.fillPath(halo, at(Gong::bright(), 0.18));
    }
    if (f.own) {
        QPainterPath ring;
        ring.addEllipse(QRectF(f.x + 13 * S - 17, f.feet - 5, 34, 10));
        p.fillPath(ring, at(Gong::bright(), f.hot ? 0.6 : 0.38));
        p.strokePath(ring, QPen(at(Gong::gold(), 0.9), 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
}

} // namespace

const QImage& FloorPainter::backdrop(QPainter& painter, const FloorFrame& frame)
{
    const QPaintDevice* device = painter.device();
    const qreal dpr = device ? device->devicePixelRatioF() : 1.0;
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << int(frame.size.width()) << int(frame.size.height()) << frame.unread << frame.doorHot << dpr
            << (device ? device->logicalDpiY() : 0);
    }
    for (const Backdrop& b : backdrops_) {
        if (b.key == key)
            return b.image;
    }
    Backdrop& slot = backdrops_[nextBackdrop_];
    nextBackdrop_ = (nextBackdrop_ + 1) % int(backdrops_.size());
    slot.key = key;
    slot.image = FloorBackdrop::image(frame.size.toSize(), frame.size.width(), frame.doorHot, frame.unread,
                                      dpr, device);
    ++backdropsMade_;
    return slot.image;
}

void FloorPainter::paint(QPainter& p, const FloorFrame& frame)
{
    if (!frame.painted)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (caching_)
        p.drawImage(QPointF(0, 0), backdrop(p, frame));
    else
        FloorBackdrop::paint(p, frame.size.width(), frame.size.height(), frame.doorHot, frame.unread);

    const qreal S = frame.scale;
    for (const FloorFigure& f : frame.figures) {
        paintMarks(p, f, S);
        if (caching_)
            figures_.drawFigure(p, f.look, f.x, f.feet, f.alpha, S, f.headX, f.headY);
        else
            PixelFigure::draw(p, f.look, f.x, f.feet, f.alpha, S, f.headX, f.headY);
    }
    for (const FloorPlate& plate : frame.plates) {
        const QPointF at = snapped(p, QPointF(plate.cx, frame.plateY));
        if (caching_)
            figures_.drawPlate(p, plate.name, at.x(), at.y(), plate.hot, plate.away);
        else
            PixelFigure::plate(p, plate.name, at.x(), at.y(), plate.hot, plate.away);
    }
    p.restore();
}
