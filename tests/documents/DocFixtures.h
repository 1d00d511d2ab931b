#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include "OfficeTest.h"
#include "PdfFixtures.h"
#include <functional>
#include <optional>
#include <ostream>

// Readable test messages for Qt strings (QString's is in OfficeTest.h).
inline void PrintTo(const QByteArray& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const std::optional<QString>& s, std::ostream* os)
{
    if (s)
        PrintTo(*s, os);
    else
        *os << "nothing";
}

// Documents written by the tests themselves, one per format, all holding the same sample:
//   粗体 (bold) 普通 (plain) 斜体 (italic) 下划线 (underlined)
//   大字 (18 pt) 红字 (colour C00000)
//   居中 (centred paragraph)
//   靠右 (right-aligned paragraph)
//   黑体字 (Latin font Arial, East-Asian font 黑体)
namespace fixtures {

const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
// The OpenDocument namespaces of the text fixtures, as attributes of a root element.
const QString kOdfNamespaces =
    QStringLiteral("xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                   "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                   "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                   "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
                   "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
                   "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"");

// A WordprocessingML package: document.xml with `body` inside w:body, styles.xml with `styles`
// inside w:styles (left out when empty), and any further parts and document relationships.
struct DocxPart {
    QString name;
    QByteArray data;
};
QByteArray docx(const QString& body, const QString& styles = {}, const QList<DocxPart>& extraParts = {},
                const QString& extraDocumentRels = {});

// The parts of a package with sections: a header or footer part (`root` "hdr" or "ftr") of one
// paragraph of `text`, or of the paragraphs (w:p elements) given, a section's reference to such a
// part (`kind` "header" or "footer", `type` "default", "first" or "even") and the document
// relationship that names it (`type` "header", "footer", "chart", …).
QString storyPart(const QString& root, const QString& text);
QString storyOf(const QString& root, const QString& paragraphs);
QString reference(const QString& kind, const QString& id, const QString& type = QStringLiteral("default"));
QString relationship(const QString& id, const QString& type, const QString& target);
// A w:p of one run of text, its blanks kept.
QString paragraph(const QString& text);

QByteArray sampleDocx();
QByteArray sampleWordXml2003();
QByteArray sampleFlatOpc();
QByteArray sampleOdt();
QByteArray sampleRtf();
QByteArray sampleHtml();

// An OpenDocument text package with the given content.xml, styles.xml and further parts.
QByteArray odt(const QByteArray& contentXml, const QByteArray& stylesXml = {},
               const QList<DocxPart>& extraParts = {});

// Text for an RTF file: ASCII as it is, every other character as a \uN escape.
QString rtfText(const QString& text);

// The cells of row `n` (0-based) of a table: 第 n 行, 项目名称 and a number, and an amount.
QStringList tableRowCells(int n);
// A document of one table of `rows` rows of three cells, in "odt", "docx" or "rtf", between the
// paragraphs 表前 and 表后; `cellsOf` gives each row's cells. Its columns are 2,000 twips (100 points)
// wide, or (OpenDocument only, with `statedWidths` false) of no stated width.
QByteArray tableDocument(const QString& format, int rows,
                         const std::function<QStringList(int)>& cellsOf = tableRowCells,
                         bool statedWidths = true);

bool hasTool(const QString& program);

#ifdef ORLO_OFFICE_FIXTURES
// A file of tests/documents/fixtures (the Word 97 documents the tests cannot write; README.md there
// says how each was made); empty when it cannot be read.
inline QByteArray storedFixture(const QString& name)
{
    QFile f(QStringLiteral(ORLO_OFFICE_FIXTURES "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
#endif

// One page (1-based) drawn by poppler's pdftoppm at `dpi`.
QImage renderPage(const QString& path, int page, int dpi);

// Converts a document with LibreOffice into `outDir` (which also holds LibreOffice's profile), by
// default to PDF; gives the new file's path. Callers skip when soffice is not installed.
QString convertWithLibreOffice(const QString& document, const QString& outDir,
                               const QString& filter = QStringLiteral("pdf"));

// The character format at the first character of `needle` (invalid when the text is missing).
QTextCharFormat formatOf(const QTextDocument& doc, const QString& needle);
Qt::Alignment alignmentOf(const QTextDocument& doc, const QString& needle);
// The paragraphs of a document as plain strings.
QStringList paragraphs(const QTextDocument& doc);

} // namespace fixtures
