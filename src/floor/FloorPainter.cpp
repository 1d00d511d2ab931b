#include "floor/FloorPainter.h"

#include "floor/FloorBackdrop.h"
#include "floor/PixelFigure.h"
#include "session/Palette.h"

#include <QDataStream>
#include <QIODevice>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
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

QRectF haloRect(const FloorFigure& f, qreal S)
{
    return QRectF(f.x - 4, f.feet - 44 * S - 4, 26 * S + 8, 44 * S + 12);
}

QRectF ringRect(const FloorFigure& f, qreal S)
{
    return QRectF(f.x + 13 * S - 17, f.feet - 5, 34, 10);
}

void paintMarks(QPainter& p, const FloorFigure& f, qreal S)
{
    if (f.hot) {
        QPainterPath halo;
        halo.addEllipse(haloRect(f, S));
        p.fillPath(halo, at(Gong::bright(), 0.18));
    }
    if (f.own) {
        QPainterPath ring;
        ring.addEllipse(ringRect(f, S));
        p.fillPath(ring, at(Gong::bright(), f.hot ? 0.6 : 0.38));
        p.strokePath(ring, QPen(at(Gong::gold(), 0.9), 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
}

// Room around a drawing's outline for antialiased edges, the ring's pen, the eighth-pixel placement of
// cached images and the snapping of plates to whole pixels.
constexpr qreal kRoom = 2;

QRect withRoom(const QRectF& r)
{
    return r.adjusted(-kRoom, -kRoom, kRoom, kRoom).toAlignedRect();
}

// Where a layer of the figure, given in grid units, lies on the floor.
QRectF placed(const FloorFigure& f, qreal S, const QRectF& units, qreal dx = 0, qreal dy = 0)
{
    const qreal top = f.feet - PixelFigure::kUnitsHigh * S;
    return QRectF(f.x + (units.x() + dx) * S, top + (units.y() + dy) * S, units.width() * S,
                  units.height() * S);
}

// The pixels a figure's head group can touch.
QRect headExtent(const FloorFigure& f, qreal S)
{
    return withRoom(placed(f, S, PixelFigure::headUnits(), f.headX, f.headY));
}

// The pixels a figure can touch: its halo, ring, body and head group.
QRect figureExtent(const FloorFigure& f, qreal S)
{
    QRectF r =
        placed(f, S, PixelFigure::bodyUnits()) | placed(f, S, PixelFigure::headUnits(), f.headX, f.headY);
    if (f.hot)
        r |= haloRect(f, S);
    if (f.own)
        r |= ringRect(f, S);
    return withRoom(r);
}

// The pixels a name plate can touch.
QRect plateExtent(const FloorPlate& plate, qreal y)
{
    return withRoom(PixelFigure::plateBounds().translated(plate.cx, y));
}

// Whether two figures look the same apart from where their heads are.
bool sameBody(const FloorFigure& a, const FloorFigure& b)
{
    return a.look == b.look && a.x == b.x && a.feet == b.feet && a.alpha == b.alpha && a.hot == b.hot &&
           a.own == b.own;
}

bool samePlate(const FloorPlate& a, const FloorPlate& b)
{
    return a.name == b.name && a.cx == b.cx && a.hot == b.hot && a.away == b.away;
}

bool leftFirst(const QRect& x, const QRect& y)
{
    return x.left() < y.left();
}

// The rectangles as side-by-side columns: those that overlap or touch sideways become one, spanning
// only their own rows, so a nodding head repaints its head and not the whole height of the floor.
QRegion columns(std::vector<QRect> rects)
{
    if (rects.empty())
        return {};
    std::sort(rects.begin(), rects.end(), leftFirst);
    QRegion region;
    QRect column = rects.front();
    for (const QRect& r : rects) {
        if (r.left() > column.right() + 1) {
            region += column;
            column = r;
        }
        column |= r;
    }
    region += column;
    return region;
}

// The region as rectangles to paint one at a time: its rectangles grouped into side-by-side columns,
// each column as one rectangle where the region covers it wholly, else as the region's own pieces.
std::vector<QRect> parts(const QRegion& region)
{
    std::vector<QRect> pieces(region.begin(), region.end());
    std::sort(pieces.begin(), pieces.end(), leftFirst);
    std::vector<QRect> out;
    out.reserve(pieces.size());
    for (size_t first = 0; first < pieces.size();) {
        QRect column = pieces[first];
        qint64 covered = 0;
        size_t next = first;
        for (; next < pieces.size() && pieces[next].left() <= column.right(); ++next) {
            column |= pieces[next];
            covered += qint64(pieces[next].width()) * pieces[next].height();
        }
        // The region's rectangles never overlap: they fill the column when their areas add up to it.
        if (covered == qint64(column.width()) * column.height())
            out.push_back(column);
        else
            out.insert(out.end(), pieces.begin() + qsizetype(first), pieces.begin() + qsizetype(next));
        first = next;
    }
    return out;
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

void FloorPainter::paint(QPainter& p, const FloorFrame& frame, const std::optional<QRegion>& dirty)
{
    if (!frame.painted)
        return;
    if (!dirty) {
        paintPart(p, frame, std::nullopt);
        return;
    }
    // Under a clip of several rectangles Qt copies every image through its slow, threaded path; one
    // rectangle at a time each copy stays a plain one. A region splits columns of different heights
    // into many bands, so its rectangles are joined back into their columns first.
    for (const QRect& part : parts(*dirty))
        paintPart(p, frame, part);
}

void FloorPainter::paintPart(QPainter& p, const FloorFrame& frame, const std::optional<QRect>& part)
{
    p.save();
    if (part)
        p.setClipRect(*part, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (caching_)
        p.drawImage(QPointF(0, 0), backdrop(p, frame));
    else
        FloorBackdrop::paint(p, frame.size.width(), frame.size.height(), frame.doorHot, frame.unread);

    const qreal S = frame.scale;
    for (const FloorFigure& f : frame.figures) {
        if (part && !part->intersects(figureExtent(f, S)))
            continue;
        paintMarks(p, f, S);
        if (caching_)
            figures_.drawFigure(p, f.look, f.x, f.feet, f.alpha, S, f.headX, f.headY);
        else
            PixelFigure::draw(p, f.look, f.x, f.feet, f.alpha, S, f.headX, f.headY);
    }
    for (const FloorPlate& plate : frame.plates) {
        if (part && !part->intersects(plateExtent(plate, frame.plateY)))
            continue;
        const QPointF at = snapped(p, QPointF(plate.cx, frame.plateY));
        if (caching_)
            figures_.drawPlate(p, plate.name, at.x(), at.y(), plate.hot, plate.away);
        else
            PixelFigure::plate(p, plate.name, at.x(), at.y(), plate.hot, plate.away);
    }
    p.restore();
}

QRegion FloorPainter::changes(const FloorFrame& before, const FloorFrame& after)
{
    const FloorFrame& a = before;
    const FloorFrame& b = after;
    if (a.painted != b.painted || a.size != b.size || a.unread != b.unread || a.doorHot != b.doorHot ||
        a.scale != b.scale || a.plateY != b.plateY || a.figures.size() != b.figures.size() ||
        a.plates.size() != b.plates.size()) {
        return QRegion(QRectF(QPointF(0, 0), a.size).toAlignedRect()) +
               QRegion(QRectF(QPointF(0, 0), b.size).toAlignedRect());
    }
    std::vector<QRect> rects;
    for (size_t i = 0; i < b.figures.size(); ++i) {
        const FloorFigure& was = a.figures[i];
        const FloorFigure& is = b.figures[i];
        if (!sameBody(was, is)) {
            rects.push_back(figureExtent(was, a.scale));
            rects.push_back(figureExtent(is, b.scale));
        } else if (was.headX != is.headX || was.headY != is.headY) {
            // Nods, shakes and bobs move only the head.
            rects.push_back(headExtent(was, a.scale));
            rects.push_back(headExtent(is, b.scale));
        }
    }
    for (size_t i = 0; i < b.plates.size(); ++i) {
        if (!samePlate(a.plates[i], b.plates[i])) {
            rects.push_back(plateExtent(a.plates[i], a.plateY));
            rects.push_back(plateExtent(b.plates[i], b.plateY));
        }
    }
    return columns(std::move(rects));
}
