#pragma once

#include "documents/PageFrames.h"
#include "documents/PdfPageLines.h"

#include <QList>
#include <QSet>
#include <memory>
#include <vector>

class QPaintDevice;
class QTextDocument;

namespace OfficeCore::pdfwriting {

class FamilyMap;

// Frames that stand on the page. Each is laid out at its width before the body is; one that would
// not fit into the body area joins the body at its anchor instead, so none of its text is lost.
// The frames of headers and footers (`stories`) stand at their places on every page that shows their
// story; they are never flowed. Runs on the writer's thread.
class Frames {
public:
    Frames(QTextDocument& body, const QList<QTextDocument*>& stories, QPaintDevice* device, FamilyMap& fonts,
           const PageGeometry& g);

    // The frames of a header or footer whose top stands `top` down the page.
    QList<DrawnPart> ofStory(const QTextDocument& story, double top) const;

    // The frames of a page: those behind the body's text and those in front of it, each from the
    // lowest in the stack to the highest.
    struct OfPage {
        QList<DrawnPart> behind, front;
    };

    // The frames of each page of the laid-out body.
    QList<OfPage> byPage(const QTextDocument& body, int pages) const;

private:
    // Lays a frame's text out at its width (or its widest line's); gives its height.
    double layOut(const PageFrame& f, QPaintDevice* device, FamilyMap& fonts);

    // Where a frame of `size` stands on its page, its anchor `anchorY` below the body area's top.
    QPointF at(const FramePlace& p, QSizeF size, double anchorY) const;

    static double aligned(FramePlace::Align align, double from, double length, double size, double offset);

    PageGeometry g_;
    std::vector<std::unique_ptr<Laidout>> laidout_;
    QSet<const QTextDocument*> flowed_;
};

} // namespace OfficeCore::pdfwriting
