#pragma once

#include "documents/PdfTextMap.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

class QPaintDevice;

// A document laid out on the paged PDF writer's pages: the page's geometry, and the lines of the
// document by the page they lie on. Runs on the writer's thread.
namespace OfficeCore::pdfwriting {

// Where the parts of a page lie: the page, its margin, and the body area between the furniture.
struct PageGeometry {
    QSizeF page;
    double margin = 0;
    double width = 0;  // of the text area
    double top = 0;    // of the body area
    double height = 0; // of the body area
};

// A document drawn at a place on the page, and the part of it that is drawn.
struct DrawnPart {
    const QTextDocument* doc = nullptr;
    QRectF area;
};

// A document laid out for the writer: measured in its units (points at 72 dpi) while this lives, with
// no margin of its own and the seams of its tables hidden.
class Laidout {
public:
    Laidout(QTextDocument& doc, QPaintDevice* device);
    ~Laidout();
    Laidout(const Laidout&) = delete;
    Laidout& operator=(const Laidout&) = delete;

private:
    QTextDocument& doc_;
};

// The lines of a laid-out document with its layout's origin for each (document coordinates).
struct DocLine {
    QTextBlock block;
    int line;
    QPointF origin;
};

// Calls `take` with every visible line of a laid-out document: its paragraph, its number there and
// its layout's origin (document coordinates).
template <typename Take> void forEachLine(const QTextDocument& doc, Take take)
{
    const QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!block.isVisible() || !lines)
            continue;
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (int i = 0; i < lines->lineCount(); ++i)
            take(DocLine{block, i, origin}, lines->lineAt(i));
    }
}

// Every line of a paged document, by the page it lies on (a line never crosses a page boundary), and
// the last page of each paragraph by its block number.
struct Pages {
    QList<QList<DocLine>> lines;
    QHash<int, int> lastOf;
};

Pages linesByPage(const QTextDocument& doc, double pageHeight, int pages);

// Drawing a page shapes the text of each paragraph on it, which the layout did not keep; a paragraph
// that goes on to the next page keeps it until its last page is drawn, so it is shaped once.
void keepShapedOverPage(const Pages& pages, int page);

// The lines placed on a page, `offset` from document to page coordinates.
void place(const QList<DocLine>& lines, QPointF offset, QList<PlacedLine>& out);

// The lines of a header, footer or frame that fit into `cap`.
QList<DocLine> linesWithin(const QTextDocument& doc, double cap);

} // namespace OfficeCore::pdfwriting
