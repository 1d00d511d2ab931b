#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QTextDocument>
#include <optional>

// Paged PDF writing: styled text laid out on pages of a fixed size with one margin on every side.
namespace OfficeCore {

// A document stops after this many pages; the rest of the text is dropped.
inline constexpr int kMaxPdfPages = 3001;

struct PdfPages {
    QByteArray pdf;
    int pages = 0;
};

// Lays `text` out on pages of `pageSize` points, `margin` points in from each edge, and gives the PDF
// file's bytes with the number of pages. Headers and footers attached to `text` (PageFurniture.h) are
// drawn, with their frames, on the pages of their section half a margin off the top and bottom edges,
// each at most a quarter of the page high; where they reach past the margin the body area ends a
// quarter margin short of them. Nothing when neither the text nor its headers and footers have
// characters, or no page could be laid out. The document's page size, layout device and fonts are
// changed for the layout: typefaces that are not installed are replaced by installed ones (Chinese
// typefaces by the Noto CJK SC families), so Chinese text keeps Simplified Chinese glyphs. Each page
// draws the lines that lie on it, once; text copied out of the PDF gives the characters that were laid
// out, in reading order, also where the font draws two characters with one glyph or draws a character
// with a glyph of its own making. Runs on the caller's thread.
std::optional<PdfPages> layoutPDF(QTextDocument& text, QSizeF pageSize, double margin);

// The same, written to a new file at `path` (nothing is replaced: when the name was taken meanwhile,
// the next free one; the file appears only when complete). Gives the path written, or an empty text
// when no PDF with at least one page could be written.
QString writePDF(QTextDocument& text, const QString& path, QSizeF pageSize, double margin);

} // namespace OfficeCore
