/*
 * Lays out the floating frames of a document and works out where they sit on the pages.
 * Construction does the layout and may change the body: a frame taller than the text area is
 * copied into the body's flow and remembered, so that it is not placed a second time. The placing
 * queries then read the finished sizes, one for the frames of a single story and one that sorts
 * the body's frames by page. Both turn a placement into a rectangle by the same routine.
 */
#include "documents/PdfFrames.h"

#include "documents/PdfFamilyMap.h"
#include "documents/TabStops.h"

#include <QTextCursor>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>

namespace OfficeCore::pdfwriting {

Frames::Frames(QTextDocument& body, const QList<QTextDocument*>& stories, QPaintDevice* device,
               FamilyMap& fonts, const PageGeometry& g)
    : g_(g)
{
    QList<PageFrame> tooTall;
    for (const PageFrame& f : frames(body)) {
        if (layOut(f, device, fonts) > g.height)
            tooTall.append(f);
    }
    for (QTextDocument* story : stories) {
        // The returned height is ignored here: a story's frame stays a frame, however tall.
        for (const PageFrame& f : frames(*story))
            layOut(f, device, fonts);
    }
    // From the last anchor to the first, so the positions before stay where they were.
    std::sort(tooTall.begin(), tooTall.end(),
              [](const auto& a, const auto& b) { return a.anchor > b.anchor; });
    for (const PageFrame& f : std::as_const(tooTall)) {
        QTextCursor at(&body);
        at.setPosition(body.findBlock(f.anchor).position());
        at.movePosition(QTextCursor::EndOfBlock);
        // The empty formats keep the new paragraph from taking over the anchor paragraph's indent,
        // list or character style.
        at.insertBlock(QTextBlockFormat(), QTextCharFormat());
        at.insertFragment(QTextDocumentFragment(f.text.get()));
        flowed_.insert(f.text.get());
    }
}

QList<DrawnPart> Frames::ofStory(const QTextDocument& story, double top) const
{
    QList<DrawnPart> out;
    for (const PageFrame& f : frames(story)) {
        const double anchor =
            top + story.documentLayout()->blockBoundingRect(story.findBlock(f.anchor)).top();
        const QSizeF size(f.text->textWidth(), f.text->documentLayout()->documentSize().height());
        // at() adds g_.top to an anchor position, so it is taken off first: with top 30, a block
        // at 12 and g_.top 70, at() gets 42 - 70 = -28 and returns to 42.
        out.append({f.text.get(), QRectF(at(f.place, size, anchor - g_.top), size)});
    }
    return out;
}

QList<Frames::OfPage> Frames::byPage(const QTextDocument& body, int pages) const
{
    QList<OfPage> out(pages);
    QList<PageFrame> stacked = frames(body);
    // Stable, so frames of equal order keep the sequence in which frames() gave them.
    std::stable_sort(stacked.begin(), stacked.end(),
                     [](const PageFrame& a, const PageFrame& b) { return a.place.order < b.place.order; });
    for (const PageFrame& f : std::as_const(stacked)) {
        if (flowed_.contains(f.text.get()))
            continue;
        const QTextBlock block = body.findBlock(f.anchor);
        const QTextLayout* lines = block.layout();
        double y = body.documentLayout()->blockBoundingRect(block).top();
        if (lines && lines->lineCount() > 0)
            y += lines->lineAt(0).y();
        // The body is one column cut every g_.height, so y 2300 at height 1000 falls on index 2.
        // The small addend moves a y that rounding left just under a boundary to the next page.
        // `pages` must be at least 1, or the clamp's bounds cross.
        int page = std::clamp(int(std::floor(y / g_.height + 1e-6)), 0, pages - 1);
        // A page named by the frame counts from 1 and overrides the anchor's: page 5 in a document
        // of 3 gives index 2.
        if (f.place.page > 0)
            page = std::min(f.place.page, pages) - 1;
        const QSizeF size(f.text->textWidth(), f.text->documentLayout()->documentSize().height());
        (f.place.behind ? out[page].behind : out[page].front)
            .append({f.text.get(), QRectF(at(f.place, size, y - page * g_.height), size)});
    }
    return out;
}

double Frames::layOut(const PageFrame& f, QPaintDevice* device, FamilyMap& fonts)
{
    // Fonts come first, since they change the text widths that the steps below measure.
    mapFonts(*f.text, fonts);
    laidout_.push_back(std::make_unique<Laidout>(*f.text, device));
    applyTabStops(*f.text, device);
    f.text->setTextWidth(f.place.width > 0 ? std::min(f.place.width, g_.page.width()) : g_.width);
    // The ideal width is read from the layout at full width, so that pass comes first. An ideal
    // width of 120.4 gives 121 + 1 = 122, the spare unit keeping the widest line from wrapping.
    if (f.place.width <= 0) // as wide as its widest line
        f.text->setTextWidth(std::min(g_.width, std::ceil(f.text->idealWidth()) + 1));
    fillLeaders(*f.text, device);
    return f.text->documentLayout()->documentSize().height();
}

// Picks the reference area, aligns the frame in it, then clamps: on a page 600 wide, a frame 200
// wide at x 500 moves to 400. A frame larger than the page starts at 0, because the inner max
// keeps the clamp's upper bound from going negative.
QPointF Frames::at(const FramePlace& p, QSizeF size, double anchorY) const
{
    using From = FramePlace::From;
    const double left = p.horizontalFrom == From::Page ? 0 : g_.margin;
    const double across = p.horizontalFrom == From::Page ? g_.page.width() : g_.width;
    const double top = p.verticalFrom == From::Page     ? 0
                       : p.verticalFrom == From::Margin ? g_.top
                                                        : g_.top + anchorY;
    const double down = p.verticalFrom == From::Page ? g_.page.height() : g_.height;
    const double x = aligned(p.horizontalAlign, left, across, size.width(), p.x);
    const double y = aligned(p.verticalAlign, top, down, size.height(), p.y);
    // Kept on the page, however the document placed it.
    return {std::clamp(x, 0.0, std::max(0.0, g_.page.width() - size.width())),
            std::clamp(y, 0.0, std::max(0.0, g_.page.height() - size.height()))};
}

// The offset counts just when there is no alignment. From 50 with length 500 and size 200, Center
// gives 50 + 150 = 200 and End gives 350.
double Frames::aligned(FramePlace::Align align, double from, double length, double size, double offset)
{
    switch (align) {
    case FramePlace::Align::Start:
        return from;
    case FramePlace::Align::Center:
        return from + (length - size) / 2;
    case FramePlace::Align::End:
        return from + length - size;
    case FramePlace::Align::None:
        break;
    }
    return from + offset;
}

} // namespace OfficeCore::pdfwriting
