#pragma once

class QPaintDevice;
class QTextDocument;

// Very long paragraphs in pieces. Qt's text layout grows a paragraph's glyph arrays item by item and
// draws a page by shaping the whole paragraph it crosses, so a paragraph of millions of characters
// costs time that grows with the square of its length. Splitting it where its lines break anyway, into
// paragraphs that follow each other without space and that indent, justify and break pages as the one
// paragraph did, gives the same pages at a cost that grows with the length.
namespace OfficeCore {

// Paragraphs of `doc` longer than this many characters are split.
inline constexpr int kLongParagraph = 16384;

// Splits every paragraph of the document's main flow (not in a table, a frame or a list, and without
// right-to-left text) that is longer than kLongParagraph into pieces of about `piece` characters.
// The places are found by laying the paragraph out a window at a time, as the document will lay it
// out: `width` points wide, measured on `device`, with the document's fonts and options. Call it
// before the document is laid out, on the thread that owns the document.
void splitLongParagraphs(QTextDocument& doc, QPaintDevice* device, double width, int piece = 8192);

// Paragraphs whose indents and margins leave less than a quarter of `width` for their text get them
// narrowed to leave that quarter. Text set in no room at all runs off the page, and Qt breaks such a
// paragraph into lines at a cost that grows with the square of its length (a web page of lists nested
// many levels deep, with a little text on each level, took half a minute). Indents are measured on
// `device`, as the layout measures them.
void keepParagraphsWide(QTextDocument& doc, QPaintDevice* device, double width);

} // namespace OfficeCore
