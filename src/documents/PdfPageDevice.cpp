/*
 * Stands between a painter and a PDF writer's paint engine, passing drawing calls on unchanged and
 * letting a gate decide on each text item. The device owns a forwarding engine that borrows the
 * writer's engine and the gate. State changes reach the target as they come, and the engine keeps
 * a copy of the transform so that it can tell the gate where text lands on the page. Measurements
 * are answered from the writer, so layout against this device matches layout against the writer.
 */
#include "documents/PdfPageDevice.h"

#include <QPaintEngine>
#include <QPdfWriter>

namespace OfficeCore {
namespace {

// Passes every call on to the writer's engine. It claims the writer's features so that the painter in
// front of it emulates exactly what it would emulate for the writer, and it hands the engine the
// painter's own state, so transforms, clips and pens arrive as they would from a painter on the writer.
class ForwardingEngine final : public QPaintEngine {
public:
    ForwardingEngine(QPaintEngine& target, TextGate& gate)
        : QPaintEngine(featuresOf(target)), target_(target), gate_(gate)
    {
    }

    // Starts nothing on the target: painting here is refused unless a painter already has the
    // writer's engine active.
    bool begin(QPaintDevice*) override { return target_.isActive(); }
    // The target stays active, since the painter on the writer is the one that ends it.
    bool end() override { return true; }
    Type type() const override { return target_.type(); }

    void updateState(const QPaintEngineState& state) override
    {
        // The state's transform is read only when flagged as changed; the last one stays in force
        // until then.
        if (state.state() & DirtyTransform)
            transform_ = state.transform();
        target_.updateState(state);
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        // The gate gets device coordinates: under a translation by (72, 100), an item at (0, 12)
        // is offered at (72, 112). The target gets the unmapped point, because updateState has
        // already given it the transform, and mapping here would apply it twice.
        if (gate_.admit(transform_.map(p), item))
            target_.drawTextItem(p, item);
    }

    // Integer and floating-point overloads are both forwarded, so the target's own version of each
    // runs instead of the base class's conversion.
    void drawRects(const QRect* rects, int count) override { target_.drawRects(rects, count); }
    void drawRects(const QRectF* rects, int count) override { target_.drawRects(rects, count); }
    void drawLines(const QLine* lines, int count) override { target_.drawLines(lines, count); }
    void drawLines(const QLineF* lines, int count) override { target_.drawLines(lines, count); }
    void drawEllipse(const QRectF& r) override { target_.drawEllipse(r); }
    void drawEllipse(const QRect& r) override { target_.drawEllipse(r); }
    void drawPath(const QPainterPath& path) override { target_.drawPath(path); }
    void drawPoints(const QPointF* points, int count) override { target_.drawPoints(points, count); }
    void drawPoints(const QPoint* points, int count) override { target_.drawPoints(points, count); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        target_.drawPolygon(points, count, mode);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        target_.drawPolygon(points, count, mode);
    }
    void drawPixmap(const QRectF& r, const QPixmap& pixmap, const QRectF& source) override
    {
        target_.drawPixmap(r, pixmap, source);
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pixmap, const QPointF& offset) override
    {
        target_.drawTiledPixmap(r, pixmap, offset);
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override
    {
        target_.drawImage(r, image, source, flags);
    }

private:
    // Static because it runs while the base class is being constructed, before the members exist.
    static PaintEngineFeatures featuresOf(const QPaintEngine& engine)
    {
        PaintEngineFeatures features;
        // An engine can only be asked about one feature at a time, so each of the 32 bits is
        // tried; the shift past the highest bit gives 0 and ends the loop.
        for (quint32 bit = 1; bit != 0; bit <<= 1) {
            if (engine.hasFeature(PaintEngineFeature(bit)))
                features |= PaintEngineFeature(bit);
        }
        return features;
    }

    QPaintEngine& target_;
    TextGate& gate_;
    QTransform transform_;
};

QPaintEngine& engineOf(QPdfWriter& writer)
{
    // The writer's override is protected but the base class's method is public; the call through
    // the base still reaches the override.
    return *static_cast<QPaintDevice&>(writer).paintEngine();
}

} // namespace

PdfPageDevice::PdfPageDevice(QPdfWriter& writer, TextGate& gate)
    : writer_(writer), engine_(std::make_unique<ForwardingEngine>(engineOf(writer), gate))
{
}

// Defined here because the unique_ptr needs the complete QPaintEngine type to delete it, and the
// header only has a forward declaration.
PdfPageDevice::~PdfPageDevice() = default;

QPaintEngine* PdfPageDevice::paintEngine() const
{
    return engine_.get();
}

int PdfPageDevice::devType() const
{
    return writer_.devType();
}

int PdfPageDevice::metric(PaintDeviceMetric metric) const
{
    // Asks through the public accessors, as the writer's own metric() is protected.
    switch (metric) {
    case PdmWidth:
        return writer_.width();
    case PdmHeight:
        return writer_.height();
    case PdmWidthMM:
        return writer_.widthMM();
    case PdmHeightMM:
        return writer_.heightMM();
    case PdmNumColors:
        return writer_.colorCount();
    case PdmDepth:
        return writer_.depth();
    case PdmDpiX:
        return writer_.logicalDpiX();
    case PdmDpiY:
        return writer_.logicalDpiY();
    case PdmPhysicalDpiX:
        return writer_.physicalDpiX();
    case PdmPhysicalDpiY:
        return writer_.physicalDpiY();
    case PdmDevicePixelRatio:
        return int(writer_.devicePixelRatio());
    case PdmDevicePixelRatioScaled:
        // Scaled before the cut to an integer, so a fractional ratio keeps its fraction.
        return int(writer_.devicePixelRatio() * devicePixelRatioFScale());
    }
    // Metrics without a case above get the base class's answer.
    return QPaintDevice::metric(metric);
}

} // namespace OfficeCore
