// What a document is built of beyond its runs: page breaks, lists, notes, tables, headers and
// footers, text boxes; the same small document in every format that can hold it.
#include "DocFixtures.h"

#include "documents/CompoundFile.h"
#include "documents/DocReader.h"
#include "documents/OfficeOps.h"
#include "documents/PageFrames.h"
#include "documents/PageFurniture.h"
#include "documents/PdfWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// The document every fixture below holds:
//   正文 with a footnote (脚注内容) after it
//   a list of two items, 项目一 and 项目二, numbered or bulleted
//   a table of two rows and two columns: 甲 乙 / 丙 丁
//   第二页, which begins a new page, then 末段
// and, where the format has them, the header 页眉文字 and a text box 框内文字.

QByteArray structuredDocx()
{
    // Both items take these same properties, so they share list 1 at level 0 and count on from
    // each other: 项目一 is 1. and 项目二 is 2.
    const QString numbered =
        QStringLiteral("<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>");
    const QString cell = QStringLiteral("<w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>");
    // Ids tie this body to the parts added below: footnote reference 2 to the note with w:id 2,
    // numId 1 to the w:num in numbering.xml, and rIdH to the header's relationship. Changing one
    // side alone leaves the reference pointing at nothing. The page break is a w:br inside the run
    // of 第二页, before its text.
    const QString body =
        QStringLiteral("<w:p><w:r><w:t>正文</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r></w:p>"
                       "<w:p>") +
        numbered + QStringLiteral("<w:r><w:t>项目一</w:t></w:r></w:p><w:p>") + numbered +
        QStringLiteral(
            "<w:r><w:t>项目二</w:t></w:r></w:p>"
            "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>") +
        cell.arg(QStringLiteral("甲")) + cell.arg(QStringLiteral("乙")) + QStringLiteral("</w:tr><w:tr>") +
        cell.arg(QStringLiteral("丙")) + cell.arg(QStringLiteral("丁")) +
        QStringLiteral(
            "</w:tr></w:tbl>"
            "<w:p><w:r><w:drawing><wp:anchor "
            "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">"
            "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData>"
            "<wps:wsp xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
            "<wps:txbx><w:txbxContent><w:p><w:r><w:t>框内文字</w:t></w:r></w:p></w:txbxContent>"
            "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>"
            "<w:r><w:t>锚定</w:t></w:r></w:p>"
            "<w:p><w:r><w:br w:type=\"page\"/><w:t>第二页</w:t></w:r></w:p>"
            "<w:p><w:r><w:t>末段</w:t></w:r></w:p>"
            "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/>"
            "</w:sectPr>");
    const QString rels =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    // The leading space matters, because this is appended straight after an element name such as
    // <w:numbering.
    const QString w = QStringLiteral(" xmlns:w=\"") + kWordNs + u'"';
    // The "%1." in w:lvlText is Word's own placeholder for the item's number, not one for QString.
    // None of these strings may go through arg(), which would replace it. The separator note with
    // id 0 is there as Word's note parts have it; the body never refers to it, so it should not
    // count as a note.
    return docx(
        body, {},
        {{QStringLiteral("word/numbering.xml"),
          (head + QStringLiteral("<w:numbering") + w +
           QStringLiteral(
               "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
               "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\" "
               "w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
               "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>"))
              .toUtf8()},
         {QStringLiteral("word/footnotes.xml"),
          (head + QStringLiteral("<w:footnotes") + w +
           QStringLiteral(
               "><w:footnote w:type=\"separator\" w:id=\"0\"><w:p><w:r><w:separator/></w:r></w:p>"
               "</w:footnote><w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/></w:r><w:r>"
               "<w:t xml:space=\"preserve\"> 脚注内容</w:t></w:r></w:p></w:footnote></w:footnotes>"))
              .toUtf8()},
         {QStringLiteral("word/header1.xml"),
          (head + QStringLiteral("<w:hdr") + w +
           QStringLiteral("><w:p><w:r><w:t>页眉文字</w:t></w:r></w:p></w:hdr>"))
              .toUtf8()}},
        QStringLiteral("<Relationship Id=\"rIdN\" Type=\"") + rels +
            QStringLiteral("numbering\" Target=\"numbering.xml\"/><Relationship Id=\"rIdF\" Type=\"") + rels +
            QStringLiteral("footnotes\" Target=\"footnotes.xml\"/><Relationship Id=\"rIdH\" Type=\"") + rels +
            QStringLiteral("header\" Target=\"header1.xml\"/>"));
}

// Word's 2003 format is a single XML file, so what the docx keeps in separate parts stands inline
// here: the footnote inside the run that refers to it, the header inside w:sectPr. The page break
// is a paragraph property instead of a w:br. It has no text box and no 锚定 paragraph, which is how
// the test below knows to pass over its text box checks.
QByteArray structuredWordXml2003()
{
    const QString cell = QStringLiteral("<w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>");
    // No list definition is written in this file, so the wx:t hint is the one place that spells
    // out the marker. The first arg() fills the number and the second the text: arg(1) and 项目一
    // give the marker "1." before 项目一.
    const QString item =
        QStringLiteral("<w:p><w:pPr><w:listPr><w:ilvl w:val=\"0\"/><w:ilfo w:val=\"1\"/>"
                       "<wx:t wx:val=\"%1.\"/></w:listPr></w:pPr><w:r><w:t>%2</w:t></w:r></w:p>");
    return (QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?mso-application progid=\"Word.Document\"?>"
                "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
                "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\"><w:body><wx:sect>"
                "<w:p><w:r><w:t>正文</w:t></w:r><w:r><w:footnote><w:p><w:r><w:footnoteRef/></w:r>"
                "<w:r><w:t> 脚注内容</w:t></w:r></w:p></w:footnote></w:r></w:p>") +
            item.arg(1).arg(QStringLiteral("项目一")) + item.arg(2).arg(QStringLiteral("项目二")) +
            QStringLiteral(
                "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>") +
            cell.arg(QStringLiteral("甲")) + cell.arg(QStringLiteral("乙")) +
            QStringLiteral("</w:tr><w:tr>") + cell.arg(QStringLiteral("丙")) +
            cell.arg(QStringLiteral("丁")) +
            QStringLiteral(
                "</w:tr></w:tbl><w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>第二页</w:t></w:r></w:p>"
                "<w:p><w:r><w:t>末段</w:t></w:r></w:p><w:sectPr><w:hdr w:type=\"odd\"><w:p><w:r>"
                "<w:t>页眉文字</w:t></w:r></w:p></w:hdr></w:sectPr></wx:sect></w:body></w:wordDocument>"))
        .toUtf8();
}

// An ODF text keeps its header apart from its body, so two parts are built: the content with its
// automatic styles, and the styles with the master page that holds the header. The page break
// comes through a style: 第二页 names P1, and P1 asks for a break before it.
QByteArray structuredOdt()
{
    const QString& ns = kOdfNamespaces;
    const QString cell = QStringLiteral("<table:table-cell><text:p>%1</text:p></table:table-cell>");
    const QString content =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content ") + ns +
        QStringLiteral(
            "><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
            "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
            "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" "
            "style:num-suffix=\".\" style:num-format=\"1\"/></text:list-style></office:automatic-styles>"
            "<office:body><office:text><text:p>正文<text:note text:note-class=\"footnote\">"
            "<text:note-citation>1</text:note-citation><text:note-body><text:p>脚注内容</text:p>"
            "</text:note-body></text:note></text:p><text:list text:style-name=\"L1\"><text:list-item>"
            "<text:p>项目一</text:p></text:list-item><text:list-item><text:p>项目二</text:p>"
            "</text:list-item></text:list><table:table><table:table-column "
            "table:number-columns-repeated=\"2\"/><table:table-row>") +
        cell.arg(QStringLiteral("甲")) + cell.arg(QStringLiteral("乙")) +
        QStringLiteral("</table:table-row><table:table-row>") + cell.arg(QStringLiteral("丙")) +
        cell.arg(QStringLiteral("丁")) +
        QStringLiteral(
            "</table:table-row></table:table><text:p>锚定<draw:frame text:anchor-type=\"paragraph\" "
            "svg:width=\"3cm\" svg:height=\"1cm\"><draw:text-box><text:p>框内文字</text:p></draw:text-box>"
            "</draw:frame></text:p><text:p text:style-name=\"P1\">第二页</text:p><text:p>末段</text:p>"
            "</office:text></office:body></office:document-content>");
    // The content names no master page, so the header reaches the pages only if Standard is taken
    // as the default one.
    const QString styles =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles ") + ns +
        QStringLiteral("><office:master-styles><style:master-page style:name=\"Standard\"><style:header>"
                       "<text:p>页眉文字</text:p></style:header></style:master-page></office:master-styles>"
                       "</office:document-styles>");
    return odt(content.toUtf8(), styles.toUtf8());
}

// The result is turned into Latin-1, which cannot hold Chinese characters, so each piece of
// Chinese text has to pass through rtfText first. RTF keeps paragraph properties until the next
// \pard: 项目二 has no \pard before it and so inherits the indent of 项目一. The list numbers are plain
// text in \listtext groups, and each table row states its cell edges again after \trowd.
QByteArray structuredRtf()
{
    return (QStringLiteral("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}"
                           "{\\header\\pard ") +
            rtfText(QStringLiteral("页眉文字")) + QStringLiteral("\\par}\\pard ") +
            rtfText(QStringLiteral("正文")) +
            QStringLiteral("{\\super\\chftn}{\\*\\footnote\\pard{\\super\\chftn} ") +
            rtfText(QStringLiteral("脚注内容")) +
            QStringLiteral("\\par}\\par\\pard{\\listtext 1.\\tab}\\li720\\fi-360 ") +
            rtfText(QStringLiteral("项目一")) + QStringLiteral("\\par{\\listtext 2.\\tab}") +
            rtfText(QStringLiteral("项目二")) +
            QStringLiteral("\\par\\trowd\\cellx3000\\cellx6000\\pard\\intbl ") +
            rtfText(QStringLiteral("甲")) + QStringLiteral("\\cell ") + rtfText(QStringLiteral("乙")) +
            QStringLiteral("\\cell\\row\\trowd\\cellx3000\\cellx6000\\pard\\intbl ") +
            rtfText(QStringLiteral("丙")) + QStringLiteral("\\cell ") + rtfText(QStringLiteral("丁")) +
            QStringLiteral("\\cell\\row\\pard ") + rtfText(QStringLiteral("锚定")) +
            QStringLiteral("{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt ") +
            rtfText(QStringLiteral("框内文字")) + QStringLiteral("\\par}}}\\par\\page ") +
            rtfText(QStringLiteral("第二页")) + QStringLiteral("\\par ") + rtfText(QStringLiteral("末段")) +
            QStringLiteral("\\par}"))
        .toLatin1();
}

// The plainest of the fixtures: no note, header or text box, hence the false flag in its Case
// below. The bytes are UTF-8, but the markup does not state a charset.
QByteArray structuredHtml()
{
    return QStringLiteral("<html><body><p>正文</p><ol><li>项目一</li><li>项目二</li></ol>"
                          "<table><tr><td>甲</td><td>乙</td></tr><tr><td>丙</td><td>丁</td></tr></table>"
                          "<p style=\"page-break-before: always\">第二页</p><p>末段</p></body></html>")
        .toUtf8();
}

// One row of the parameterized test. The name becomes part of the test's name, where GoogleTest
// accepts only ASCII letters, digits and underscores; the Chinese file name is therefore a field
// of its own.
struct Case {
    const char* name;
    const char* fileName;
    // Called from readFixture, so a fixture is built when its test runs and not when the tests are
    // registered.
    std::function<QByteArray()> make;
    bool notesAndFurniture; // the format has notes, headers and text boxes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class EveryReader : public ::testing::TestWithParam<Case> {};

// Writes the fixture to disk and reads it back by path, because the reader takes a file. Gives
// null when the file cannot be opened or written, so the caller has to check before using the
// document.
std::unique_ptr<QTextDocument> readFixture(const Case& c, const QString& folder)
{
    const QString path = folder + u'/' + QString::fromUtf8(c.fileName);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(c.make()) < 0)
        return nullptr;
    // Closing flushes QFile's buffer; the reader opens the path anew and could otherwise find the
    // file short.
    f.close();
    return OfficeCore::read(path);
}

} // namespace

// Checks the same facts for every format, first in the QTextDocument that was read and then in the
// PDF laid out from it. The table, list and page break are checked for all; the early return then
// leaves out the notes, text box and header for a format that has none of them.
TEST_P(EveryReader, KeepsPageBreaksListsNotesTablesAndFurniture)
{
    QTemporaryDir dir;
    const auto doc = readFixture(GetParam(), dir.path());
    ASSERT_TRUE(doc);
    const QString text = doc->toPlainText();

    // The table: two rows of two cells.
    const QTextTable* table = doc->find(QStringLiteral("丁")).currentTable();
    // Null both when 丁 was not found and when it stands outside a table. The text in the message
    // tells the two apart, and the assertion protects the calls on the table below.
    ASSERT_TRUE(table) << text.toStdString();
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    // Rows and columns count from 0, so this is the second cell of the first row. It would hold 丙
    // if the cells had been filled column by column.
    EXPECT_EQ(table->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("乙"));
    // The text after the table must not have been drawn into its last cell.
    EXPECT_FALSE(doc->find(QStringLiteral("末段")).currentTable());

    // The list: each item shows its number, or is an item of a list.
    const QTextBlock second = doc->find(QStringLiteral("项目二")).block();
    // Readers may keep a number in either of two ways: as text at the start of the paragraph, or
    // as a QTextList, whose numbers are not part of the block's text. In the second case a count
    // of 2 shows that both items joined one list instead of each starting its own.
    EXPECT_TRUE(second.text().startsWith(QStringLiteral("2.")) ||
                (second.textList() && second.textList()->count() == 2))
        << second.text().toStdString();

    // The page break, through the PDF as poppler reads it.
    const auto pdf = OfficeCore::layoutPDF(*doc, QSizeF(595, 842), 52);
    ASSERT_TRUE(pdf);
    // The content is a few short lines, so only the stated break can make a second page. A lost
    // break gives 1 page, and a break applied twice gives 3.
    EXPECT_EQ(pdf->pages, 2);
    const QString written = dir.filePath(QStringLiteral("out.pdf"));
    QFile out(written);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf->pdf);
    // The checks below run poppler on the file, so the bytes must have left QFile's buffer by now.
    out.close();
    EXPECT_TRUE(pageText(written, 1).contains(QStringLiteral("项目一")));
    EXPECT_TRUE(pageText(written, 2).contains(QStringLiteral("第二页")));

    if (!GetParam().notesAndFurniture)
        return;
    // The note's mark follows its word; the note follows the body.
    EXPECT_TRUE(text.contains(QStringLiteral("正文1"))) << text.toStdString();
    // A note that was lost has index -1 and fails here as well.
    EXPECT_GT(text.indexOf(QStringLiteral("脚注内容")), text.indexOf(QStringLiteral("末段")));
    // The text box stands on the page of the paragraph that anchors it, drawn after that page's body.
    if (text.contains(QStringLiteral("锚定"))) {
        // The Word 2003 fixture has no 锚定, so it never gets here although its flag is true.
        const QList<OfficeCore::PageFrame> boxes = OfficeCore::frames(*doc);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text->toPlainText(), QStringLiteral("框内文字"));
        // The anchor is a character position in the main document, which findBlock turns into the
        // paragraph around it. The text of the box is a document of its own.
        EXPECT_TRUE(doc->findBlock(boxes[0].anchor).text().contains(QStringLiteral("锚定")));
        // With -raw, pdftotext gives text in the order of the page's content stream, so comparing
        // positions in its output compares the order of drawing. -l 1 stops after the first page,
        // and the final "-" sends the text to standard output. A box that was not drawn gives -1
        // and fails the comparison.
        const QString drawn = QString::fromUtf8(
            run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-l"),
                                              QStringLiteral("1"), written, QStringLiteral("-")})
                .out);
        EXPECT_GT(drawn.indexOf(QStringLiteral("框内文字")), drawn.indexOf(QStringLiteral("锚定")))
            << drawn.toStdString();
    }
    // The header, which the document gives every page.
    for (int page : {1, 2})
        EXPECT_TRUE(pageText(written, page).startsWith(QStringLiteral("页眉文字"))) << "page " << page;
}

// Supporting another format means writing a builder for the same small document and adding a Case
// here. The last argument names each test after its case, so the names must stay unique.
INSTANTIATE_TEST_SUITE_P(Readers, EveryReader,
                         ::testing::Values(Case{"docx", "结构.docx", structuredDocx, true},
                                           Case{"wordxml", "结构.xml", structuredWordXml2003, true},
                                           Case{"odt", "结构.odt", structuredOdt, true},
                                           Case{"rtf", "结构.rtf", structuredRtf, true},
                                           Case{"html", "结构.html", structuredHtml, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no hand-written builder for the binary format: LibreOffice converts the docx fixture,
// and the result is read. Changes to structuredDocx therefore reach this test too. Without soffice
// it is skipped, not failed.
TEST(DocStructure, AWordBinaryDocumentKeepsWhatItsSourceHad)
{
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("结构.docx"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(structuredDocx());
    // soffice is a separate process and sees only what has been flushed to the file.
    f.close();
    const auto doc =
        OfficeCore::read(convertWithLibreOffice(source, dir.path(), QStringLiteral("doc:MS Word 97")));
    ASSERT_TRUE(doc);
    const QString text = doc->toPlainText();
    const QTextTable* table = doc->find(QStringLiteral("丁")).currentTable();
    ASSERT_TRUE(table) << text.toStdString();
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->columns(), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("正文1"))) << text.toStdString();
    EXPECT_GT(text.indexOf(QStringLiteral("脚注内容")), text.indexOf(QStringLiteral("末段")));
    // The text box stands at its place on the page.
    const QList<OfficeCore::PageFrame> boxes = OfficeCore::frames(*doc);
    ASSERT_EQ(boxes.size(), 1);
    // trimmed() allows for an empty paragraph at either end of the box's text, which toPlainText
    // gives as a line break.
    EXPECT_EQ(boxes[0].text->toPlainText().trimmed(), QStringLiteral("框内文字"));
    // The policy is a set of flags, so it is masked first; a break after the paragraph, if also
    // set, would not upset the comparison.
    EXPECT_EQ(doc->find(QStringLiteral("第二页")).block().blockFormat().pageBreakPolicy() &
                  QTextFormat::PageBreak_AlwaysBefore,
              QTextFormat::PageBreak_AlwaysBefore);
    const OfficeCore::PageFurniture* furniture = OfficeCore::furniture(*doc);
    // The test for null comes first, so headerFor is not called without furniture. Both are
    // asserted because the next line uses them.
    ASSERT_TRUE(furniture && furniture->headerFor(1));
    EXPECT_EQ(furniture->headerFor(1)->toPlainText().trimmed(), QStringLiteral("页眉文字"));
}

// Markers are checked twice: in the paragraphs of the document, where a tab follows them, and in
// the lines of the PDF, where a space does. The source is a flat ODF file, which keeps styles and
// content in one XML text, converted to the binary format by LibreOffice.
TEST(DocStructure, AWordBinaryDocumentKeepsItsBulletsAndNumbers)
{
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("列表.fodt"));
    // Each marker followed by a tab to the item's indent, as the office suite sets lists up.
    const QString indent = QStringLiteral(
        "<style:list-level-properties text:list-level-position-and-space-mode=\"label-alignment\">"
        "<style:list-level-label-alignment text:label-followed-by=\"listtab\" fo:text-indent=\"-0.5cm\" "
        "fo:margin-left=\"%1\"/></style:list-level-properties>");
    // The literal needs its own delimiter, because num-suffix=")" contains the two characters that
    // would end a plain raw string. Placeholder %1 takes the level properties with a 1 cm margin,
    // in both list styles, and %2 those with 2 cm. The nested list must give "a)" without
    // disturbing the outer count, so 第二 is still 2, while start-value makes the last item 5.
    const QString fodt = QString::fromUtf8(R"fodt(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.3"
 office:mimetype="application/vnd.oasis.opendocument.text"><office:styles>
<text:list-style style:name="Bullets"><text:list-level-style-bullet text:level="1" text:bullet-char="•">%1</text:list-level-style-bullet></text:list-style>
<text:list-style style:name="Numbers"><text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1">%1</text:list-level-style-number>
<text:list-level-style-number text:level="2" style:num-suffix=")" style:num-format="a">%2</text:list-level-style-number></text:list-style>
</office:styles><office:body><office:text>
<text:list text:style-name="Bullets"><text:list-item><text:p>甲项</text:p></text:list-item><text:list-item><text:p>乙项</text:p></text:list-item></text:list>
<text:p>中间</text:p>
<text:list text:style-name="Numbers"><text:list-item><text:p>第一</text:p><text:list><text:list-item><text:p>细则</text:p></text:list-item></text:list></text:list-item><text:list-item><text:p>第二</text:p></text:list-item></text:list>
<text:list text:style-name="Numbers"><text:list-item text:start-value="5"><text:p>第五</text:p></text:list-item></text:list>
</office:text></office:body></office:document>)fodt")
                             .arg(indent.arg(QStringLiteral("1cm")), indent.arg(QStringLiteral("2cm")));
    ASSERT_TRUE(writeFile(source, fodt.toUtf8()));
    const auto doc =
        OfficeCore::read(convertWithLibreOffice(source, dir.path(), QStringLiteral("doc:MS Word 97")));
    ASSERT_TRUE(doc);
    // Each item as a line of the page; in the document a tab follows each marker.
    const QStringList items = {QStringLiteral("• 甲项"),  QStringLiteral("• 乙项"),
                               QStringLiteral("中间"),    QStringLiteral("1. 第一"),
                               QStringLiteral("a) 细则"), QStringLiteral("2. 第二"),
                               QStringLiteral("5. 第五")};
    // Derived from the items so that the two checks cannot drift apart. "a) 细则" becomes "a)" and
    // 细则 with a tab between them; 中间 has no space and stays as it is. An item whose text itself
    // held a space would break this.
    QStringList expected;
    for (const QString& item : items)
        expected << QString(item).replace(u' ', u'\t');
    // Empty paragraphs are dropped, but the rest must match in full, so an extra paragraph or a
    // changed order fails too.
    QStringList found = paragraphs(*doc);
    found.removeAll(QString());
    EXPECT_EQ(found, expected);
    // The markers are on the page, as poppler reads it.
    const auto pdf = OfficeCore::layoutPDF(*doc, QSizeF(595, 842), 52);
    ASSERT_TRUE(pdf);
    const QString written = dir.filePath(QStringLiteral("列表.pdf"));
    ASSERT_TRUE(writeFile(written, pdf->pdf));
    // With -layout, pdftotext keeps what stands side by side on the page in one line, so a marker
    // stays with its item across the gap the tab leaves.
    QStringList lines =
        QString::fromUtf8(
            run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), written, QStringLiteral("-")}).out)
            .split(u'\n');
    // Shrinks each run of spaces to one and trims the ends, so a line with a wide gap after "1."
    // becomes "1. 第一". This also empties the line left by the form feed that ends each page, and
    // the next step removes it.
    for (QString& line : lines)
        line = line.simplified();
    lines.removeAll(QString());
    EXPECT_EQ(lines, items);
}

namespace {

// A Word document whose WordDocument stream's chain of sectors runs back to its start after two
// sectors: followed to the stream's stated size, it repeats the same bytes over and over.
QByteArray loopingDoc()
{
    QFile f(QStringLiteral(ORLO_OFFICE_FIXTURES "/sample.doc"));
    // An empty result stands for failure here and at the end of the function; the caller asserts
    // that it got some bytes.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    // The file's header fills the first 512 bytes, hence the 1 added: sector 0 begins at byte 512
    // and sector 3 at byte 2048.
    const auto sector = [](quint32 s) { return (qsizetype(s) + 1) * 512; };
    // A stream under 4 KiB lies in the small-sector stream, chained by its own allocation table.
    const auto fatEntry = [&](quint32 s) { return sector(u32(0x4C + 4 * (s / 128))) + 4 * (s % 128); };
    // Where fatEntry finds the right table sector through the list in the header (entry 130 is at
    // byte 8 of the second one), this looks only in the first sector of the small table, which
    // covers entries 0 to 127.
    const auto miniFatEntry = [&](quint32 s) { return sector(u32(0x3C)) + 4 * qsizetype(s); };
    // The directory: four entries to a sector, its sectors chained like a stream's.
    quint32 dirSector = u32(0x30);
    // Looks at up to 16 entries, that is four directory sectors, and moves along the chain before
    // each fifth entry: 4, 8 and 12.
    for (int e = 0; e < 16; ++e) {
        if (e > 0 && e % 4 == 0)
            dirSector = u32(fatEntry(dirSector));
        const qsizetype at = sector(dirSector) + 128 * (e % 4);
        // The mark that ends a chain is a very large sector number, so its place falls beyond the
        // file and the search stops before reading there.
        if (at + 128 > bytes.size())
            break;
        // Entry names are UTF-16, and 12 is the length of "WordDocument" in characters. Anything
        // after them in the name is not compared.
        if (QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + at), 12) !=
            QStringLiteral("WordDocument"))
            continue;
        // The entry holds the stream's first sector at 0x74 and its size at 0x78; the size decides
        // which table chains it. The two lambdas have different types, so both are wrapped in
        // std::function to let the conditional choose between them.
        const auto entry = u32(at + 0x78) < 4096 ? std::function(miniFatEntry) : std::function(fatEntry);
        const quint32 first = u32(at + 0x74);
        const quint32 second = u32(entry(first));
        // The table entry of the second sector now names the first as its successor. With sectors
        // 5 and 6, the chain reads 5, 6, 5, 6 without end. Nothing else in the file changes, the
        // stated size included.
        qToLittleEndian<quint32>(first, bytes.data() + entry(second));
        return bytes;
    }
    return {};
}

} // namespace

// Five difficult files go through a single conversion, so the test also shows that a file which
// fails does not stop those after it. Two must be reported with a reason, and three must give a
// PDF with their text.
TEST(DocStructure, DamagedOrHostileInputGivesAReasonOrItsTextNeverItsMarkup)
{
    QTemporaryDir dir;
    // Returns the full path. The QFile is local, so its destructor closes the file and the bytes
    // are on disk before any reader opens it.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray looping = loopingDoc();
    ASSERT_FALSE(looping.isEmpty());
    // Read to its stated size, the looping chain would give the same two sectors over and over.
    const auto compound = CompoundFile::open(looping);
    // The header and directory were left alone, so the container itself must still open.
    ASSERT_TRUE(compound);
    // Only the stream with the loop is refused. 1Table has its own, unchanged chain and must still
    // be readable.
    EXPECT_FALSE(compound->stream(QStringLiteral("WordDocument")));
    EXPECT_TRUE(compound->stream(QStringLiteral("1Table")));
    // Nested so deep that a reader calling itself once per level could run out of stack. The text
    // sits at the innermost level, so giving up part of the way down would lose it.
    const QString deepHtml =
        write(QStringLiteral("深.html"), "<html><body>" + QByteArray("<div>").repeated(100000) + "深处" +
                                             QByteArray("</div>").repeated(100000) + "</body></html>");
    // Well-formed XML but not a Word document, so the reader has to fall back to the bare text
    // between the tags.
    const QString deepXml =
        write(QStringLiteral("深.xml"), "<a>" + QByteArray("<b>").repeated(200000) + "最深" +
                                            QByteArray("</b>").repeated(200000) + "</a>");
    // The only words here are the font name and the style name. Neither is text of the document,
    // so nothing is left to print and the file must be reported as failed.
    const QString emptyRtf =
        write(QStringLiteral("空.rtf"),
              "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 Normal;}}\\pard\\par}");
    const QString rtfDoc = write(QStringLiteral("其实.doc"), "{\\rtf1\\ansi \\u25991?\\u23383?\\par}");
    const QString loopDoc = write(QStringLiteral("环.doc"), looping);

    QStringList progress;
    const OfficeOps::Result result = OfficeOps::docToPDF({deepHtml, deepXml, emptyRtf, rtfDoc, loopDoc},
                                                         [&](const QString& line) { progress << line; });
    // Failures name the file without its folder and come in the order the files were given.
    EXPECT_EQ(result.failed,
              (QList<OfficeOps::Failure>{
                  {QStringLiteral("空.rtf"), QStringLiteral("生成 PDF 失败")},
                  {QStringLiteral("环.doc"), QStringLiteral("这个文件读不出来（格式不支持或已损坏）")}}));
    // Must hold before the three results are indexed. They keep the order of the input with the
    // failures left out, so number 2 is the RTF named .doc.
    ASSERT_EQ(result.done.size(), 3);
    EXPECT_TRUE(pageText(result.done[0], 1).contains(QStringLiteral("深处")));
    EXPECT_TRUE(pageText(result.done[1], 1).contains(QStringLiteral("最深")));
    // Compared whole and not by contains, so any control word or substitute question mark left
    // over would fail.
    EXPECT_EQ(pageText(result.done[2], 1).trimmed(), QStringLiteral("文字"));
}

TEST(DocStructure, RtfKeepsTheBoldItalicAndSizeOfEastAsianText)
{
    // As an office suite writes it: the East-Asian text's own properties are the associated ones.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("粗.rtf"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each run sits in a group, and the closing brace restores the outer state, so no run passes
    // its formatting to the next. \ab, \ai and \afs are the associated counterparts of \b, \i and
    // \fs, and here they apply to the text marked \dbch. In the last group \ab follows \rtlch and
    // so belongs to right-to-left text alone.
    f.write("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset134 SimSun;}}\\pard\\plain "
            "\\rtlch\\af0\\afs24\\ab0 \\ltrch\\loch\\f0\\fs24\\dbch\\af1 "
            "{\\dbch\\ab\\dbch \\u21152?\\u31895?}{\\loch\\b\\loch bold}{\\dbch\\ai\\afs32 \\u26012?}"
            "{\\rtlch\\ab \\ltrch\\dbch \\u26222?}\\par}");
    f.close();
    const auto doc = OfficeCore::read(path);
    ASSERT_TRUE(doc);
    // One unbroken string: neither the substitute question marks nor the spaces that end control
    // words may appear in it.
    EXPECT_EQ(doc->toPlainText(), QStringLiteral("加粗bold斜普"));
    EXPECT_GE(formatOf(*doc, QStringLiteral("加粗")).fontWeight(), QFont::Bold);
    EXPECT_GE(formatOf(*doc, QStringLiteral("bold")).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf(*doc, QStringLiteral("斜")).fontItalic());
    // RTF states sizes in half points, so \afs32 is 16 pt. Taking the ordinary \fs24 by mistake
    // would give 12.
    EXPECT_DOUBLE_EQ(formatOf(*doc, QStringLiteral("斜")).fontPointSize(), 16.0);
    // Bold for right-to-left text is not bold for Chinese.
    EXPECT_LT(formatOf(*doc, QStringLiteral("普")).fontWeight(), QFont::DemiBold);
}
