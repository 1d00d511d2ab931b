#pragma once

#include "floor/Look.h"

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QRectF>
#include <functional>

class QPainter;

// Painted figures and name plates kept as images, so a floor that repaints many times a second
// copies pixels instead of painting some hundred shapes per figure.
//
// A figure is kept as two layers (the body, and the head group, which idle motions move), a plate as
// one image. Each image is keyed by everything that changes its pixels: the look's colours and styles
// (or the name, hover and away mark), the scale, the alpha, the device pixel ratio and where within a
// device pixel it lands, in eighths, so a copy differs from direct painting by at most a sixteenth of
// a pixel (and not at all on whole pixels). Copies need a painter whose transformation is a translation (plus
// the device's pixel ratio); with any other transformation the figure is painted directly. Main thread only.
class FigureCache {
public:
    // `maxBytes` bounds the memory of the kept images; the least recently used go first.
    explicit FigureCache(qint64 maxBytes = 24ll << 20);

    // As PixelFigure::draw, through the cache.
    void drawFigure(QPainter& painter, const Look& look, qreal x, qreal feet, qreal alpha, qreal scale,
                    qreal headX, qreal headY);
    // As PixelFigure::plate, through the cache.
    void drawPlate(QPainter& painter, const QString& name, qreal cx, qreal y, bool hot, bool away);

    // Images kept (for tests).
    int count() const { return int(images_.count()); }

private:
    using Paint = std::function<void(QPainter&, QPointF anchor)>;
    // Draws the image kept under `key` for content that `paint` draws around `anchor` inside `bounds`
    // (relative to the anchor), making it first when missing.
    void drawThrough(QPainter& painter, QByteArray key, QPointF anchor, const QRectF& bounds,
                     const Paint& paint);

    QCache<QByteArray, QImage> images_;
};
