#pragma once

#include <QByteArray>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

// The Word writer: styled text as a minimal WordprocessingML package (A4, 2 cm margins), one Word
// paragraph per paragraph with its alignment, one run per stretch of equal attributes with bold,
// italic, underline, colour, size and typeface.
namespace OfficeCore {

// The whole package: [Content_Types].xml, _rels/.rels, word/document.xml, word/styles.xml and
// word/_rels/document.xml.rels, stored in a ZIP archive in that order.
QByteArray docxPackage(const QTextDocument& text);

// Writes the package to a new file at `path` (nothing is replaced: when the name was taken meanwhile,
// the next free one; the file appears only when complete). Gives the path written, or an empty text
// when it cannot be written.
QString writeDOCX(const QTextDocument& text, const QString& path);

// The w:p element of one paragraph.
QString docxParagraph(const QTextBlock& block);

// Text escaped for XML character data and attribute values: & < > " ' become entities; control
// characters other than tab, line feed and carriage return are dropped, and so are the characters
// XML cannot carry (U+FFFE, U+FFFF, unpaired surrogates).
QString esc(const QString& text);

// The XML declaration every part of the Office packages begins with, with its line feed.
inline constexpr char16_t kXmlDeclaration[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

} // namespace OfficeCore
