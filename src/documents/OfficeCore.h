#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTextCharFormat>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

// Reading and writing documents for the office toolbox.
namespace OfficeCore {

// Text with a character format per UTF-16 code unit, kept as an index into a table of formats
// (-1: no attributes). Cheap to edit position by position, which the line rejoining needs.
struct StyledText {
    QString text;
    std::vector<int> formatOf;      // one entry per code unit of `text`
    QList<QTextCharFormat> formats; // the distinct formats
    // Line breaks (positions in `text`) that the page's layout sets apart from their neighbours (a
    // header or footer, a paragraph with space around it): they stay whatever the text around says.
    QSet<qsizetype> keptBreaks;

    // Appends text that carries one format (or none, with an invalid format).
    void append(const QString& more, const QTextCharFormat& format);
    // Appends text that carries the format of the given index (-1: none).
    void append(QStringView more, int formatIndex);
    // The font's point size at a position; 0 where the position has no font attribute.
    double pointSizeAt(qsizetype position) const;
};

// The text of a PDF, page after page (pages joined by one line feed), with each stretch's font: radicals
// replaced by the ideographs they stand for, lines that the layout broke inside a paragraph joined
// again, and at most two line feeds at the end. A page's lines are rebuilt from where its characters
// stand (arrangeByPosition, PdfLines.h): a row of a table is one line, its cells separated by a tab, in
// reading order; a line set apart from the lines around it by more space than the page puts between
// its lines (a header, a footer) stays a line of its own. Nothing when the file does not open as a PDF
// or no page has text. Runs on the caller's thread.
std::optional<StyledText> readPDFText(const QString& path);
// The same as a styled document: font family, size, bold, italic, underline and colour per run.
std::unique_ptr<QTextDocument> readPDF(const QString& path);

// Replaces each CJK radical (Kangxi radicals and the radicals supplement) that has a compatibility
// mapping to a unified ideograph by that ideograph, in place; one code unit for one.
void fixRadicals(QString& text);
// The radical table: U+2E80–U+2FDF to U+4E00–U+9FFF, from the NFKC mapping. Built once, thread-safe.
const QHash<char16_t, char16_t>& radicalMap();

// Joins lines that were broken inside a paragraph: a line break is kept at the end of the text, before
// an empty line, after a line shorter than 20 code units, after a sentence end, before a digit or a
// list mark, where the font size changes by more than half a point, next to a line that holds a tab
// (a table's row) and where `keptBreaks` says so; any other break becomes
// nothing between two CJK-like characters and one blank otherwise, in the format of the character
// before it. Positions are UTF-16 code units; every decision reads the text as it was. Finally at most
// two line feeds are left at the end.
StyledText rejoinLines(const StyledText& text);

} // namespace OfficeCore
