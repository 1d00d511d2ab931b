#pragma once

#include <QPaintDevice>
#include <QPointF>
#include <memory>

class QPdfWriter;
class QTextItem;

// A paint device in front of a PDF writer: every drawing operation goes straight to the writer's own
// paint engine, so a painter on this device writes what a painter on the writer would, except that
// each piece of text is first offered to a gate and is not written when the gate refuses it. The text
// document layout draws a paragraph that crosses a page boundary whole and leaves it to the clip to
// hide the other page's lines; hidden text would still reach the file's text layer.
namespace OfficeCore {

class TextGate {
public:
    virtual ~TextGate() = default;
    // `origin` is where the text item starts on its baseline, in device coordinates (points from the
    // page's top-left corner). Called just before the item would be written; true lets it through.
    virtual bool admit(QPointF origin, const QTextItem& item) = 0;
};

class PdfPageDevice : public QPaintDevice {
public:
    // A painter may begin on this device only while a painter is active on `writer`; pages are turned
    // on the writer. Neither `writer` nor `gate` is owned; both must outlive painting.
    PdfPageDevice(QPdfWriter& writer, TextGate& gate);
    ~PdfPageDevice() override;

    QPaintEngine* paintEngine() const override;
    int devType() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QPdfWriter& writer_;
    std::unique_ptr<QPaintEngine> engine_;
};

} // namespace OfficeCore
