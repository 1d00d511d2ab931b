#include "documents/PdfWriter.h"

#include "documents/OfficeFiles.h"
#include "documents/PageFields.h"
#include "documents/PageFrames.h"
#include "documents/ParagraphPieces.h"
#include "documents/PdfFamilyMap.h"
#include "documents/PdfFontMaps.h"
#include "documents/PdfFrames.h"
#include "documents/PdfFurniture.h"
#include "documents/PdfPageDevice.h"
#include "documents/PdfPageLines.h"
#include "documents/PdfTextMap.h"
#include "documents/TabStops.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>

// The pieces of the layout live in PdfFamilyMap (typefaces), PdfPageLines (lines by page),
// PdfFurniture (headers and footers) and PdfFrames (frames that stand on the page); this file draws
// the pages.
namespace OfficeCore {
namespace {

using pdfwriting::DocLine;
using pdfwriting::DrawnPart;
using pdfwriting::FamilyMap;
using pdfwriting::Frames;
using pdfwriting::Furniture;
using pdfwriting::keepShapedOverPage;
using pdfwriting::Laidout;
using pdfwriting::linesByPage;
using pdfwriting::linesWithin;
using pdfwriting::mapFonts;
using pdfwriting::numberedPages;
using pdfwriting::PageGeometry;
using pdfwriting::Pages;
using pdfwriting::place;

// Draws the laid-out pages through the text gate: each page's header, the frames behind the body's
// text, the body, the footer and the other frames, in that order, which is the order a text extractor
// that follows the drawing reads them in.
class PageDrawer {
public:
    PageDrawer(QPdfWriter& writer, const PageGeometry& g)
        : writer_(writer), recorder_(&writer), device_(writer, recorder_), g_(g)
    {
        context_.palette.setColor(QPalette::Text, Qt::black);
    }

    bool begin() { return writerPainter_.begin(&writer_) && painter_.begin(&device_); }
    bool end() { return painter_.end() && writerPainter_.end(); }
    const TextMapRecorder& recorder() const { return recorder_; }

    // One page: the body's lines `body` of `doc` (document coordinates from `from`), and the other
    // parts at their places.
    void draw(const QTextDocument& doc, const QList<DocLine>& body, double from,
              const QList<DrawnPart>& before, const QList<DrawnPart>& after)
    {
        const QRectF bodyArea(g_.margin, g_.top, g_.width, g_.height);
        QList<PlacedLine> placed;
        place(body, bodyArea.topLeft() - QPointF(0, from), placed);
        for (const QList<DrawnPart>* parts : {&before, &after}) {
            for (const DrawnPart& part : *parts)
                place(linesWithin(*part.doc, part.area.height()), part.area.topLeft(), placed);
        }
        recorder_.beginPage(placed);
        for (const DrawnPart& part : before)
            drawPart(*part.doc, part.area, 0);
        drawPart(doc, bodyArea, from);
        for (const DrawnPart& part : after)
            drawPart(*part.doc, part.area, 0);
    }

private:
    // Draws the stretch of `doc` from `from` down as tall as `area` into `area`; the margins stay open
    // to the sides for glyphs that overhang their line. Text that belongs to no line of the page
    // (a list's numbers) is let through only inside the area.
    void drawPart(const QTextDocument& doc, const QRectF& area, double from)
    {
        recorder_.setArea(area);
        painter_.save();
        painter_.translate(area.left(), area.top() - from);
        context_.clip = QRectF(-g_.margin, from, area.width() + 2 * g_.margin, area.height());
        painter_.setClipRect(context_.clip);
        doc.documentLayout()->draw(&painter_, context_);
        painter_.restore();
    }

    QPdfWriter& writer_;
    TextMapRecorder recorder_;
    PdfPageDevice device_;
    PageGeometry g_;
    QPainter writerPainter_;
    QPainter painter_;
    QAbstractTextDocumentLayout::PaintContext context_;
};

} // namespace

std::optional<PdfPages> layoutPDF(QTextDocument& text, QSizeF pageSize, double margin)
{
    if (!hasText(text))
        return std::nullopt;
    PageGeometry g{pageSize, margin, pageSize.width() - 2 * margin, 0, 0};
    if (g.width <= 0 || pageSize.height() - 2 * margin <= 0)
        return std::nullopt;

    FamilyMap fonts;
    mapFonts(text, fonts);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(pageSize, QPageSize::Point), QPageLayout::Portrait,
                                     QMarginsF(), QPageLayout::Point));
    Furniture furniture(text, &writer, fonts, g.width, pageSize, margin);
    g.top = furniture.bodyTop(margin);
    g.height = furniture.bodyBottom(margin) - g.top;
    if (g.height <= 0)
        return std::nullopt;
    const Frames frames(text, furniture.stories(), &writer, fonts, g);
    furniture.settle(text);
    applyTabStops(text, &writer);
    keepParagraphsWide(text, &writer, g.width);
    splitLongParagraphs(text, &writer, g.width);
    const Laidout body(text, &writer);
    text.setPageSize(QSizeF(g.width, g.height));
    fillLeaders(text, &writer);
    int pages = std::min(text.pageCount(), kMaxPdfPages);
    if (pages < 1)
        return std::nullopt;
    Pages lines = linesByPage(text, g.height, pages);
    QList<NumberedPage> numbered = numberedPages(lines, furniture);
    // Fields of the body show the numbers of their page; where their new text moves a page break, the
    // pages are counted once more.
    if (fillPagedFields(text, g.height, numbered)) {
        pages = std::min(text.pageCount(), kMaxPdfPages);
        lines = linesByPage(text, g.height, pages);
        numbered = numberedPages(lines, furniture);
    }
    const QList<Frames::OfPage> framesOf = frames.byPage(text, pages);
    QHash<const QTextDocument*, QTextDocument*> framesWithFields;
    for (const PageFrame& f : OfficeCore::frames(text)) {
        if (hasFields(*f.text))
            framesWithFields.insert(f.text.get(), f.text.get());
    }

    PageDrawer drawer(writer, g);
    if (!drawer.begin())
        return std::nullopt;
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage())
            return std::nullopt;
        keepShapedOverPage(lines, page);
        const int section = numbered[page].section;
        const bool first = numbered[page].firstOfSection;
        furniture.fillFields(numbered[page].numbers);
        for (const QList<DrawnPart>* stack : {&framesOf[page].behind, &framesOf[page].front}) {
            for (const DrawnPart& part : *stack) {
                if (QTextDocument* withFields = framesWithFields.value(part.doc))
                    fillFields(*withFields, numbered[page].numbers);
            }
        }
        QList<DrawnPart> before, after;
        // A header's or footer's frames come before its text.
        if (const Furniture::Placed header = furniture.headerOf(section, page + 1, first); header.doc) {
            before += frames.ofStory(*header.doc, header.top);
            before.append({header.doc, QRectF(margin, header.top, g.width, furniture.cap())});
        }
        if (const Furniture::Placed footer = furniture.footerOf(section, page + 1, first); footer.doc) {
            after += frames.ofStory(*footer.doc, footer.top);
            after.append({footer.doc, QRectF(margin, footer.top, g.width, furniture.cap())});
        }
        before += framesOf[page].behind;
        after += framesOf[page].front;
        drawer.draw(text, lines.lines[page], page * g.height, before, after);
    }
    if (!drawer.end())
        return std::nullopt;
    auto written = rewriteTextMaps(buffer.data(), drawer.recorder().fonts(), standIns(fonts.used()));
    if (!written)
        return std::nullopt;
    return PdfPages{std::move(*written), pages};
}

QString writePDF(QTextDocument& text, const QString& path, QSizeF pageSize, double margin)
{
    const auto pdf = layoutPDF(text, pageSize, margin);
    return pdf ? OfficeOps::writeStaged(path, pdf->pdf) : QString();
}

} // namespace OfficeCore
