/*
 * Sorts the visible lines of a laid-out document by page and turns them into placed lines for the
 * PDF writer. A Laidout has to be alive around this work, since it sets the device and margin that
 * line positions depend on. linesByPage then groups the lines, and keepShapedOverPage reads one
 * page of that result, while place and linesWithin deal with plain lists of lines.
 */
#include "documents/PdfPageLines.h"

#include "documents/TableWriter.h"

#include <cmath>

namespace OfficeCore::pdfwriting {

Laidout::Laidout(QTextDocument& doc, QPaintDevice* device) : doc_(doc)
{
    hideTableSeams(doc_);
    doc_.documentLayout()->setPaintDevice(device);
    doc_.setDocumentMargin(0);
}

Laidout::~Laidout()
{
    // The layout would otherwise keep a pointer to a device that may be gone before the document
    // is.
    doc_.documentLayout()->setPaintDevice(nullptr);
}

Pages linesByPage(const QTextDocument& doc, double pageHeight, int pages)
{
    Pages out{QList<QList<DocLine>>(pages), {}};
    forEachLine(doc, [&](const DocLine& l, const QTextLine& line) {
        // The small addend keeps rounding from pulling a line back a page: with pages 800 high, a
        // top at 1599.9999999 gives 1.9999999999 and still lands on page 2, counted from 0.
        const int page = int(std::floor((l.origin.y() + line.y()) / pageHeight + 1e-6));
        if (page >= 0 && page < pages) {
            out.lines[page].append(l);
            // Lines come in document order, so the last write for a paragraph is its last page.
            out.lastOf[l.block.blockNumber()] = page;
        }
    });
    return out;
}

void keepShapedOverPage(const Pages& pages, int page)
{
    int last = -1;
    for (const DocLine& l : pages.lines.at(page)) {
        if (l.block.blockNumber() != last) {
            last = l.block.blockNumber();
            l.block.layout()->setCacheEnabled(pages.lastOf.value(last) > page);
        }
    }
}

void place(const QList<DocLine>& lines, QPointF offset, QList<PlacedLine>& out)
{
    QHash<int, QString> texts;
    for (const DocLine& l : lines) {
        auto text = texts.find(l.block.fragmentIndex());
        if (text == texts.end())
            text = texts.insert(l.block.fragmentIndex(), l.block.text());
        out.append({l.block.layout()->lineAt(l.line), *text, l.origin + offset});
    }
}

QList<DocLine> linesWithin(const QTextDocument& doc, double cap)
{
    QList<DocLine> out;
    forEachLine(doc, [&](const DocLine& l, const QTextLine& line) {
        if (l.origin.y() + line.y() + line.height() <= cap + 0.01)
            out.append(l);
    });
    return out;
}

} // namespace OfficeCore::pdfwriting
