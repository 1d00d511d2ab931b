// What a converted document shows on its pages, as poppler's pdftotext reads them back: tables as
// wide as the document states, every character of preformatted lines, hard spaces and hyphens in
// their places, each section's headers and footers, form fields and charts, Word XML lists, a line
// at a page break once, frames at their places, and documents whose only text is in a header.
#include "DocFixtures.h"
#include "PageWords.h"

#include "documents/OfficeOps.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

const QString kRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
const QString kXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");
class DocPages : public ConvertingTest {};

// --- tables -------------------------------------------------------------------------------------

QString wordTableRow(const QString& grid, const QString& cells)
{
    return QStringLiteral("<w:tbl><w:tblGrid>") + grid + QStringLiteral("</w:tblGrid><w:tr>") + cells +
           QStringLiteral("</w:tr></w:tbl><w:p/>");
}

QString wordCells(const QStringList& texts)
{
    QString out;
    for (const QString& t : texts)
        out += QStringLiteral("<w:tc><w:p><w:r><w:t>%1</w:t></w:r></w:p></w:tc>").arg(t);
    return out;
}

QString gridOf(const QList<int>& twips)
{
    QString out;
    for (const int t : twips)
        out += QStringLiteral("<w:gridCol w:w=\"%1\"/>").arg(t);
    return out;
}

QByteArray odtTable(const QList<double>& points, const QStringList& texts)
{
    QString styles, columns, cells;
    for (int i = 0; i < points.size(); ++i) {
        styles += QStringLiteral("<style:style style:name=\"c%1\" style:family=\"table-column\">"
                                 "<style:table-column-properties style:column-width=\"%2pt\"/></style:style>")
                      .arg(i)
                      .arg(points[i]);
        columns += QStringLiteral("<table:table-column table:style-name=\"c%1\"/>").arg(i);
        cells += QStringLiteral("<table:table-cell><text:p>%1</text:p></table:table-cell>").arg(texts[i]);
    }
    return (kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
            QStringLiteral("><office:automatic-styles>") + styles +
            QStringLiteral("</office:automatic-styles><office:body><office:text><table:table>") + columns +
            QStringLiteral("<table:table-row>") + cells +
            QStringLiteral(
                "</table:table-row></table:table></office:text></office:body></office:document-content>"))
        .toUtf8();
}

} // namespace

TEST_F(DocPages, TableColumnsAreAsWideAsTheDocumentStatesThemInEveryReader)
{
    const QStringList texts = {QStringLiteral("Aa"), QStringLiteral("Bb"), QStringLiteral("Cc")};
    struct Case {
        const char* name;
        QByteArray bytes;
        QList<double> widths; // the first two columns', in points
    };
    const Case cases[] = {
        {"表.rtf",
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\trowd\\cellx1000\\cellx2500\\cellx4500\\pard\\intbl "
         "Aa\\cell Bb\\cell Cc\\cell\\row\\pard\\par}",
         {50, 75}},
        {"表.docx", docx(wordTableRow(gridOf({1500, 2000, 2500}), wordCells(texts))), {75, 100}},
        {"表.xml",
         (kXml + QStringLiteral("<w:wordDocument xmlns:w=\"") + kW2003 + QStringLiteral("\"><w:body>") +
          wordTableRow(gridOf({2000, 1000, 1000}), wordCells(texts)) +
          QStringLiteral("</w:body></w:wordDocument>"))
             .toUtf8(),
         {100, 50}},
        {"表.odt", odt(odtTable({60, 90, 30}, texts)), {60, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Word> words = wordsOf(convert(QString::fromUtf8(c.name), c.bytes));
        const auto a = findWord(words, texts[0]), b = findWord(words, texts[1]),
                   cc = findWord(words, texts[2]);
        ASSERT_TRUE(a && b && cc);
        // Each cell's text starts the same padding in from its column's left edge.
        EXPECT_NEAR(b->box.left() - a->box.left(), c.widths[0], 2.0);
        EXPECT_NEAR(cc->box.left() - b->box.left(), c.widths[1], 2.0);
    }
    // A table wider than the text fits in it, its columns in the proportions the document states.
    const QList<Word> wide = wordsOf(convert(
        QStringLiteral("宽表.docx"), docx(wordTableRow(gridOf({6000, 3000, 3000}), wordCells(texts)))));
    const auto a = findWord(wide, texts[0]), b = findWord(wide, texts[1]), c = findWord(wide, texts[2]);
    ASSERT_TRUE(a && b && c);
    EXPECT_NEAR(b->box.left() - a->box.left(), 491.0 / 2, 2.0);
    EXPECT_NEAR(c->box.left() - b->box.left(), 491.0 / 4, 2.0);
}

// --- preformatted text --------------------------------------------------------------------------

TEST_F(DocPages, PreformattedLinesWrapAtTheTextWidthAndKeepEveryCharacter)
{
    const QString url = QStringLiteral("https://user:pass@sub.example.com/") +
                        QStringLiteral("segment/").repeated(14) + QStringLiteral("END");
    const QString signature = QStringLiteral("def long_function(first_argument, second_argument, "
                                             "third_argument, fourth_argument, fifth_argument=None) -> dict");
    const QString pdf =
        convert(QStringLiteral("页.html"), (QStringLiteral("<html><body><pre>") + url + u'\n' + signature +
                                            QStringLiteral("</pre><p>after</p></body></html>"))
                                               .toUtf8());
    ASSERT_FALSE(pdf.isEmpty());
    const QString text = withoutBlanks(rawText(pdf));
    EXPECT_TRUE(text.contains(withoutBlanks(url))) << text.toStdString();
    EXPECT_TRUE(text.contains(withoutBlanks(signature))) << text.toStdString();
    for (const Word& w : wordsOf(pdf))
        EXPECT_LE(w.box.right(), 595 - 52 + 1.0) << w.text.toStdString();
}

// --- RTF hard spaces and hyphens ------------------------------------------------------------------

TEST_F(DocPages, RtfHardSpacesAndHyphensStandWhereTheFileHasThem)
{
    const QString pdf =
        convert(QStringLiteral("硬.rtf"), "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard "
                                          "non\\~breaking\\~spaces and a well\\_known word, "
                                          "a soft\\-hyphen\\par}");
    ASSERT_FALSE(pdf.isEmpty());
    QString text = pageText(pdf, 1);
    text.replace(QChar::Nbsp, u' ').replace(QChar(0x2011), u'-');
    EXPECT_EQ(text, QStringLiteral("non breaking spaces and a well-known word, a softhyphen"));
}

// --- sections -------------------------------------------------------------------------------------

TEST_F(DocPages, EachSectionHasItsOwnHeadersAndFootersAndInheritsTheOnesItDoesNotState)
{
    const QString body = paragraph(QStringLiteral("第一节正文")) + QStringLiteral("<w:p><w:pPr><w:sectPr>") +
                         reference(QStringLiteral("header"), QStringLiteral("rIdH1")) +
                         reference(QStringLiteral("footer"), QStringLiteral("rIdF1")) +
                         QStringLiteral("</w:sectPr></w:pPr></w:p>") +
                         paragraph(QStringLiteral("第二节正文")) + QStringLiteral("<w:p><w:pPr><w:sectPr>") +
                         reference(QStringLiteral("header"), QStringLiteral("rIdH2")) +
                         QStringLiteral("</w:sectPr></w:pPr></w:p>") +
                         paragraph(QStringLiteral("第三节正文")) + QStringLiteral("<w:sectPr/>");
    const QString pdf = convert(
        QStringLiteral("分节.docx"),
        docx(body, {},
             {{QStringLiteral("word/h1.xml"),
               storyPart(QStringLiteral("hdr"), QStringLiteral("甲节页眉")).toUtf8()},
              {QStringLiteral("word/h2.xml"),
               storyPart(QStringLiteral("hdr"), QStringLiteral("乙节页眉")).toUtf8()},
              {QStringLiteral("word/f1.xml"),
               storyPart(QStringLiteral("ftr"), QStringLiteral("甲节页脚")).toUtf8()}},
             relationship(QStringLiteral("rIdH1"), QStringLiteral("header"), QStringLiteral("h1.xml")) +
                 relationship(QStringLiteral("rIdH2"), QStringLiteral("header"), QStringLiteral("h2.xml")) +
                 relationship(QStringLiteral("rIdF1"), QStringLiteral("footer"), QStringLiteral("f1.xml"))));
    ASSERT_EQ(pageCount(pdf), 3);
    const QStringList expected[] = {
        {QStringLiteral("甲节页眉"), QStringLiteral("第一节正文"), QStringLiteral("甲节页脚")},
        {QStringLiteral("乙节页眉"), QStringLiteral("第二节正文"), QStringLiteral("甲节页脚")},
        {QStringLiteral("乙节页眉"), QStringLiteral("第三节正文"), QStringLiteral("甲节页脚")},
    };
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(layoutLines(pdf, page), expected[page - 1]) << "page " << page;
}

// --- form fields and charts -----------------------------------------------------------------------

namespace {

QString field(const QString& data, const QString& instruction, const QString& result, bool separated)
{
    QString out = QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData>") + data +
                  QStringLiteral("</w:ffData></w:fldChar></w:r><w:r><w:instrText xml:space=\"preserve\"> ") +
                  instruction + QStringLiteral(" </w:instrText></w:r>");
    if (separated)
        out += QStringLiteral("<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>") + result;
    return out + QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
}

const QString kChartXml = QStringLiteral(
    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
    "main\"><c:chart><c:title><c:tx><c:rich><a:p><a:r>"
    "<a:t>季度销量</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:ser><c:idx "
    "val=\"0\"/>"
    "<c:tx><c:strRef><c:f>S!B1</c:f><c:strCache><c:pt "
    "idx=\"0\"><c:v>北区</c:v></c:pt></c:strCache></c:strRef>"
    "</c:tx><c:cat><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>一季度</c:v></c:pt><c:pt "
    "idx=\"1\"><c:v>二季度</c:v>"
    "</c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef><c:numCache><c:formatCode>General</c:formatCode>"
    "<c:pt idx=\"0\"><c:v>120</c:v></c:pt><c:pt "
    "idx=\"1\"><c:v>135</c:v></c:pt></c:numCache></c:numRef></c:val>"
    "</c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>");

} // namespace

TEST_F(DocPages, FormFieldsShowTheirValuesAndChartsTheTextTheyKeep)
{
    const QString dropDown =
        field(QStringLiteral("<w:name w:val=\"D1\"/><w:ddList><w:result w:val=\"1\"/>"
                             "<w:listEntry w:val=\"甲方案\"/><w:listEntry w:val=\"乙方案\"/>"
                             "<w:listEntry w:val=\"丙方案\"/></w:ddList>"),
              QStringLiteral("FORMDROPDOWN"), {}, false);
    const QString filled =
        field(QStringLiteral("<w:textInput><w:default w:val=\"默认姓名\"/></w:textInput>"),
              QStringLiteral("FORMTEXT"), QStringLiteral("<w:r><w:t>张三</w:t></w:r>"), true);
    const QString unfilled = field(QStringLiteral("<w:textInput><w:default w:val=\"北京路\"/></w:textInput>"),
                                   QStringLiteral("FORMTEXT"), {}, false);
    const QString chart =
        QStringLiteral(
            "<w:p><w:r><w:drawing><wp:inline "
            "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><a:graphic "
            "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
            "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
            "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rIdC\" xmlns:r=\"") +
        kRel.chopped(1) +
        QStringLiteral("\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>");
    const QString body = QStringLiteral("<w:p><w:r><w:t>方案：</w:t></w:r>") + dropDown +
                         QStringLiteral("</w:p><w:p><w:r><w:t>姓名：</w:t></w:r>") + filled +
                         QStringLiteral("</w:p><w:p><w:r><w:t>地址：</w:t></w:r>") + unfilled +
                         QStringLiteral("</w:p>") + chart;
    const QString pdf =
        convert(QStringLiteral("表单.docx"),
                docx(body, {}, {{QStringLiteral("word/charts/chart1.xml"), (kXml + kChartXml).toUtf8()}},
                     relationship(QStringLiteral("rIdC"), QStringLiteral("chart"),
                                  QStringLiteral("charts/chart1.xml"))));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(layoutLines(pdf, 1),
              (QStringList{QStringLiteral("方案：乙方案"), QStringLiteral("姓名：张三"),
                           QStringLiteral("地址：北京路"), QStringLiteral("季度销量"),
                           QStringLiteral("一季度 二季度"), QStringLiteral("北区 120 135")}));
}

TEST_F(DocPages, AnOpenDocumentChartShowsTheTextOfItsDataTable)
{
    const QString content =
        kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
        QStringLiteral(" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><office:body><office:text>"
                       "<text:p>图表之前<draw:frame text:anchor-type=\"as-char\"><draw:object "
                       "xlink:href=\"./Object 1\"/></draw:frame></text:p></office:text>"
                       "</office:body></office:document-content>");
    const QString chart =
        kXml +
        QStringLiteral(
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:chart><chart:"
            "chart>"
            "<chart:title><text:p>月度数据</text:p></chart:title><chart:plot-area><chart:axis "
            "chart:dimension=\"x\">"
            "<chart:categories "
            "table:cell-range-address=\"local-table.$A$2:.$A$3\"/></chart:axis><chart:series "
            "chart:values-cell-range-address=\"local-table.$B$2:.$B$3\" "
            "chart:label-cell-address=\"local-table.$B$1\"/>"
            "</chart:plot-area><table:table "
            "table:name=\"local-table\"><table:table-header-rows><table:table-row>"
            "<table:table-cell/><table:table-cell><text:p>收入</text:p></table:table-cell></table:table-row>"
            "</table:table-header-rows><table:table-rows><table:table-row><table:table-cell><text:p>一月</"
            "text:p>"
            "</table:table-cell><table:table-cell><text:p>5</text:p></table:table-cell></"
            "table:table-row><table:table-row>"
            "<table:table-cell><text:p>二月</text:p></table:table-cell><table:table-cell><text:p>7</text:p>"
            "</table:table-cell></table:table-row></table:table-rows></table:table></chart:chart></"
            "office:chart>"
            "</office:body></office:document-content>");
    const QString pdf =
        convert(QStringLiteral("图表.odt"),
                odt(content.toUtf8(), {}, {{QStringLiteral("Object 1/content.xml"), chart.toUtf8()}}));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(layoutLines(pdf, 1), (QStringList{QStringLiteral("图表之前"), QStringLiteral("月度数据"),
                                                QStringLiteral("一月 二月"), QStringLiteral("收入 5 7")}));
}

// --- Word 2003 XML --------------------------------------------------------------------------------

TEST_F(DocPages, WordXmlListsShowTheirNumbersAndBullets)
{
    const QString level =
        QStringLiteral("<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:nfc w:val=\"%1\"/>"
                       "<w:lvlText w:val=\"%2\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/>"
                       "</w:pPr>%3</w:lvl>");
    const QString item =
        QStringLiteral("<w:p><w:pPr><w:listPr><w:ilvl w:val=\"0\"/><w:ilfo w:val=\"%1\"/></w:listPr>"
                       "</w:pPr><w:r><w:t>%2</w:t></w:r></w:p>");
    const QString xml =
        kXml + QStringLiteral("<?mso-application progid=\"Word.Document\"?><w:wordDocument xmlns:w=\"") +
        kW2003 + QStringLiteral("\"><w:lists><w:listDef w:listDefId=\"0\">") +
        level.arg(QStringLiteral("0"), QStringLiteral("%1."), QString()) +
        QStringLiteral("</w:listDef><w:listDef w:listDefId=\"1\">") +
        level.arg(QStringLiteral("23"), QStringLiteral("\u00B7"),
                  QStringLiteral("<w:rPr><w:rFonts w:ascii=\"Symbol\" w:h-ansi=\"Symbol\"/></w:rPr>")) +
        QStringLiteral("</w:listDef><w:list w:ilfo=\"1\"><w:ilst w:val=\"0\"/></w:list><w:list w:ilfo=\"2\">"
                       "<w:ilst w:val=\"1\"/></w:list></w:lists><w:body>") +
        item.arg(1).arg(QStringLiteral("编号项一")) + item.arg(1).arg(QStringLiteral("编号项二")) +
        item.arg(2).arg(QStringLiteral("圆点项")) + QStringLiteral("</w:body></w:wordDocument>");
    const QString pdf = convert(QStringLiteral("列表.xml"), xml.toUtf8());
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(layoutLines(pdf, 1), (QStringList{QStringLiteral("1. 编号项一"), QStringLiteral("2. 编号项二"),
                                                QStringLiteral("• 圆点项")}));
}

TEST_F(DocPages, WordXmlThatDefinesEntitiesInsideEntitiesIsRefusedNotShownAsMarkup)
{
    QString entities = QStringLiteral("<!ENTITY lol \"lol\">");
    for (int i = 1; i <= 9; ++i)
        entities +=
            QStringLiteral("<!ENTITY lol%1 \"%2\">")
                .arg(i)
                .arg(QStringLiteral("&lol%1;").arg(i == 1 ? QString() : QString::number(i - 1)).repeated(10));
    const QString document = kXml + QStringLiteral("<!DOCTYPE w:wordDocument [") + entities +
                             QStringLiteral("]><w:wordDocument xmlns:w=\"") + kW2003 +
                             QStringLiteral("\"><w:body><w:p><w:r><w:t>A&lol9;B</w:t></w:r></w:p></w:body>"
                                            "</w:wordDocument>");
    // The same in the single-file form of a package.
    const QString package =
        kXml + QStringLiteral("<!DOCTYPE pkg:package [") + entities +
        QStringLiteral("]><pkg:package xmlns:pkg=\"http://schemas.microsoft.com/office/2006/xmlPackage\">"
                       "<pkg:part pkg:name=\"/word/document.xml\"><pkg:xmlData><w:document xmlns:w=\"") +
        kWordNs +
        QStringLiteral("\"><w:body><w:p><w:r><w:t>A&lol9;B</w:t></w:r></w:p></w:body></w:document>"
                       "</pkg:xmlData></pkg:part></pkg:package>");
    const OfficeOps::Result result = OfficeOps::docToPDF({file(QStringLiteral("炸弹.xml"), document.toUtf8()),
                                                          file(QStringLiteral("包.xml"), package.toUtf8())},
                                                         [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    const QString why = QStringLiteral("这个文件读不出来（格式不支持或已损坏）");
    EXPECT_EQ(result.failed, (QList<OfficeOps::Failure>{{QStringLiteral("炸弹.xml"), why},
                                                        {QStringLiteral("包.xml"), why}}));
}

// --- page breaks ----------------------------------------------------------------------------------

TEST_F(DocPages, ALineAtAPageBreakIsInTheTextOfOnePageOnly)
{
    // Thirty paragraphs of several lines each under a header and a footer, in the default
    // template's 11-point type with 8 points after each paragraph.
    QString body;
    for (int i = 1; i <= 30; ++i) {
        body += QStringLiteral(
                    "<w:p><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/></w:pPr>"
                    "<w:r><w:rPr><w:sz w:val=\"22\"/></w:rPr><w:t>") +
                QStringLiteral("Paragraph %1 line text goes on. ").arg(i).repeated(8) +
                QStringLiteral("</w:t></w:r></w:p>");
    }
    body += QStringLiteral("<w:sectPr>") + reference(QStringLiteral("header"), QStringLiteral("rIdH")) +
            reference(QStringLiteral("footer"), QStringLiteral("rIdF")) + QStringLiteral("</w:sectPr>");
    const QString pdf = convert(
        QStringLiteral("三十段.docx"),
        docx(body, {},
             {{QStringLiteral("word/h.xml"),
               storyPart(QStringLiteral("hdr"), QStringLiteral("Header text")).toUtf8()},
              {QStringLiteral("word/f.xml"),
               storyPart(QStringLiteral("ftr"), QStringLiteral("Footer text")).toUtf8()}},
             relationship(QStringLiteral("rIdH"), QStringLiteral("header"), QStringLiteral("h.xml")) +
                 relationship(QStringLiteral("rIdF"), QStringLiteral("footer"), QStringLiteral("f.xml"))));
    const int pages = pageCount(pdf);
    ASSERT_GE(pages, 3);
    QString all;
    for (int page = 1; page <= pages; ++page) {
        QStringList lines = pageText(pdf, page).split(u'\n');
        EXPECT_EQ(lines.takeFirst(), QStringLiteral("Header text")) << "page " << page;
        all += lines.join(u' ') + u' ';
    }
    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ(all.count(QStringLiteral("Paragraph %1 line").arg(i)), 8) << "paragraph " << i;
}

// --- header and footer alone ------------------------------------------------------------------------

TEST_F(DocPages, ADocumentWhoseOnlyTextIsInItsHeaderOrFooterConverts)
{
    const QString pdf = convert(
        QStringLiteral("页眉.docx"),
        docx(QStringLiteral("<w:p/><w:sectPr>") +
                 reference(QStringLiteral("header"), QStringLiteral("rIdH")) + QStringLiteral("</w:sectPr>"),
             {},
             {{QStringLiteral("word/h.xml"),
               storyPart(QStringLiteral("hdr"), QStringLiteral("只在页眉")).toUtf8()}},
             relationship(QStringLiteral("rIdH"), QStringLiteral("header"), QStringLiteral("h.xml"))));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(pageText(pdf, 1), QStringLiteral("只在页眉"));
}

// --- PDF back to text -----------------------------------------------------------------------------

namespace {

// The paragraphs of a Word document as python-docx reads them; nothing when python-docx is missing.
// Debian's python-docx belongs to Debian's Python, whatever other Python comes first on the path.
std::optional<QStringList> pythonDocxParagraphs(const QString& docxPath)
{
    const Run r = run(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, docx\n"
                                      "for p in docx.Document(sys.argv[1]).paragraphs: print(p.text)"),
                       docxPath});
    if (r.exitCode != 0)
        return std::nullopt;
    return QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
}

QStringList linesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

namespace {

// A Word document of `copies` tables one under another (their cells given row by row, each column
// `columnTwips` wide) and a footer.
QByteArray tablesWithFooter(const QList<QStringList>& rows, int columnTwips, int copies,
                            const QString& footer)
{
    QString table = QStringLiteral("<w:tbl><w:tblGrid>") + gridOf(QList<int>(rows[0].size(), columnTwips)) +
                    QStringLiteral("</w:tblGrid>");
    for (const QStringList& row : rows)
        table += QStringLiteral("<w:tr>") + wordCells(row) + QStringLiteral("</w:tr>");
    table += QStringLiteral("</w:tbl><w:p/>");
    const QString body = table.repeated(copies) + QStringLiteral("<w:sectPr>") +
                         reference(QStringLiteral("footer"), QStringLiteral("rIdF")) +
                         QStringLiteral("</w:sectPr>");
    return docx(body, {}, {{QStringLiteral("word/f.xml"), storyPart(QStringLiteral("ftr"), footer).toUtf8()}},
                relationship(QStringLiteral("rIdF"), QStringLiteral("footer"), QStringLiteral("f.xml")));
}

// The words of a text, counted.
QHash<QString, int> wordCount(const QString& text)
{
    QHash<QString, int> out;
    for (const QString& w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        ++out[w];
    return out;
}

} // namespace

TEST_F(DocPages, TableCellsReadBackSeparatedAndTheFooterOnItsOwnLine)
{
    const QString source =
        file(QStringLiteral("表格.docx"),
             tablesWithFooter({{QStringLiteral("格00 cell00"), QStringLiteral("格01 cell01")},
                               {QStringLiteral("格10 cell10"), QStringLiteral("格11 cell11")}},
                              3000, 1, QStringLiteral("页脚文字 FooterText")));
    const QStringList expected = {QStringLiteral("格00 cell00\t格01 cell01"),
                                  QStringLiteral("格10 cell10\t格11 cell11"),
                                  QStringLiteral("页脚文字 FooterText")};
    const QStringList pdfs = OfficeOps::docToPDF({source}, [](const QString&) {}).done;
    ASSERT_EQ(pdfs.size(), 1);
    const OfficeOps::Result text = OfficeOps::pdfToTXT(pdfs, [](const QString&) {});
    ASSERT_EQ(text.done.size(), 1);
    EXPECT_EQ(linesOf(text.done[0]), expected);
    const OfficeOps::Result word = OfficeOps::pdfToDOCX(pdfs, [](const QString&) {});
    ASSERT_EQ(word.done.size(), 1);
    const auto paragraphs = pythonDocxParagraphs(word.done[0]);
    if (!paragraphs)
        GTEST_SKIP() << "python-docx is not installed";
    EXPECT_EQ(*paragraphs, expected);
}

TEST_F(DocPages, EveryWordOfALibreOfficeTableReadsBackAsAWord)
{
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString source =
        file(QStringLiteral("数字.docx"),
             tablesWithFooter({{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                               {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")},
                               {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}},
                              1440, 3, QStringLiteral("Page footer")));
    QDir().mkpath(path(QStringLiteral("lo")));
    const QString pdf = convertWithLibreOffice(source, path(QStringLiteral("lo")));
    const QHash<QString, int> theirs = wordCount(pageText(pdf, 1));
    ASSERT_FALSE(theirs.isEmpty());
    const OfficeOps::Result text = OfficeOps::pdfToTXT({pdf}, [](const QString&) {});
    ASSERT_EQ(text.done.size(), 1);
    const QStringList lines = linesOf(text.done[0]);
    EXPECT_EQ(wordCount(lines.join(u'\n')), theirs) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Page footer"))) << lines.join(u'|').toStdString();
}

// --- frames and text boxes --------------------------------------------------------------------------

namespace {

QByteArray odtWithFrames()
{
    const QString content =
        kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
        QStringLiteral(
            "><office:automatic-styles><style:style style:name=\"fr1\" style:family=\"graphic\">"
            "<style:graphic-properties style:horizontal-pos=\"from-left\" style:horizontal-rel=\"paragraph\" "
            "style:vertical-pos=\"from-top\" style:vertical-rel=\"paragraph\"/></style:style>"
            "</office:automatic-styles><office:body><office:text><text:p>锚定段落<draw:frame "
            "draw:style-name=\"fr1\" "
            "text:anchor-type=\"paragraph\" svg:x=\"10cm\" svg:y=\"1cm\" svg:width=\"5cm\" "
            "svg:height=\"2cm\">"
            "<draw:text-box><text:p>框内文字</text:p></draw:text-box></draw:frame></text:p><text:p>行内之前"
            "<draw:frame text:anchor-type=\"as-char\" svg:width=\"3cm\" svg:height=\"1cm\"><draw:text-box>"
            "<text:p>字符框</text:p></draw:text-box></draw:frame></text:p><text:p>末段</text:p>"
            "</office:text></office:body></office:document-content>");
    const QString styles =
        kXml + QStringLiteral("<office:document-styles ") + kOdfNamespaces +
        QStringLiteral("><office:master-styles><style:master-page style:name=\"Standard\">"
                       "<style:footer><text:p>页脚</text:p></style:footer></style:master-page>"
                       "</office:master-styles></office:document-styles>");
    return odt(content.toUtf8(), styles.toUtf8());
}

QString drawingAnchor(const QString& box)
{
    return QStringLiteral(
               "<w:r><w:drawing><wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
               "wordprocessingDrawing\"><wp:positionH "
               "relativeFrom=\"page\"><wp:posOffset>4572000</wp:posOffset>"
               "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>127000</wp:posOffset>"
               "</wp:positionV><wp:extent cx=\"1828800\" cy=\"457200\"/><a:graphic "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData><wps:wsp "
               "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:txbx>"
               "<w:txbxContent><w:p><w:r><w:t>") +
           box +
           QStringLiteral(
               "</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic>"
               "</wp:anchor></w:drawing></w:r>");
}

QString vmlBox(const QString& box)
{
    return QStringLiteral(
               "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"position:absolute;"
               "margin-left:300pt;margin-top:20pt;width:100pt;height:30pt;"
               "mso-position-horizontal-relative:page;mso-position-vertical-relative:text\"><v:textbox>"
               "<w:txbxContent><w:p><w:r><w:t>") +
           box + QStringLiteral("</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r>");
}

} // namespace

TEST_F(DocPages, FramesOnThePageStandWhereTheDocumentPutsThemAndOnlyFramesInTheLineFlow)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString box;
        QPointF at; // where the box's text begins, from the page's top-left corner
    };
    const QString footer = QStringLiteral("<w:sectPr>") +
                           reference(QStringLiteral("footer"), QStringLiteral("rIdF")) +
                           QStringLiteral("</w:sectPr>");
    const QList<DocxPart> footerPart = {
        {QStringLiteral("word/f.xml"), storyPart(QStringLiteral("ftr"), QStringLiteral("页脚")).toUtf8()}};
    const QString footerRel =
        relationship(QStringLiteral("rIdF"), QStringLiteral("footer"), QStringLiteral("f.xml"));
    const Case cases[] = {
        // 10 cm from the paragraph's left edge (the margin), 1 cm under its top (the body's top).
        {"框.odt", odtWithFrames(), QStringLiteral("框内文字"), {52 + 283.46, 52 + 28.35}},
        // 5 inches from the page's left edge, 10 points under the paragraph's top.
        {"框.docx",
         docx(QStringLiteral("<w:p>") + drawingAnchor(QStringLiteral("文本框内容")) +
                  QStringLiteral("<w:r><w:t>锚定段落</w:t></w:r></w:p>") + paragraph(QStringLiteral("末段")) +
                  footer,
              {}, footerPart, footerRel),
         QStringLiteral("文本框内容"),
         {360, 52 + 10}},
        {"旧框.docx",
         docx(QStringLiteral("<w:p>") + vmlBox(QStringLiteral("旧式文本框")) +
                  QStringLiteral("<w:r><w:t>锚定段落</w:t></w:r></w:p>") + paragraph(QStringLiteral("末段")) +
                  footer,
              {}, footerPart, footerRel),
         QStringLiteral("旧式文本框"),
         {300, 52 + 20}},
        // A paragraph in a frame of its own: 4 inches from the page's left edge, half an inch down.
        {"框架.docx",
         docx(paragraph(QStringLiteral("锚定段落")) +
                  QStringLiteral(
                      "<w:p><w:pPr><w:framePr w:w=\"2880\" w:x=\"5760\" w:y=\"720\" w:hAnchor=\"page\" "
                      "w:vAnchor=\"page\"/></w:pPr><w:r><w:t>框架段落</w:t></w:r></w:p>") +
                  paragraph(QStringLiteral("末段")) + footer,
              {}, footerPart, footerRel),
         QStringLiteral("框架段落"),
         {288, 36}},
        {"框.rtf",
         (QStringLiteral("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}{\\footer\\pard ") +
          rtfText(QStringLiteral("页脚")) + QStringLiteral("\\par}\\pard ") +
          rtfText(QStringLiteral("锚定段落")) +
          QStringLiteral("{\\shp{\\*\\shpinst\\shpleft5760\\shptop400\\shpright8640\\shpbottom1200\\shpbxpage"
                         "\\shpbypara{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt ") +
          rtfText(QStringLiteral("形状文字")) + QStringLiteral("\\par}}}\\par ") +
          rtfText(QStringLiteral("末段")) + QStringLiteral("\\par}"))
             .toLatin1(),
         QStringLiteral("形状文字"),
         {288, 52 + 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        ASSERT_FALSE(pdf.isEmpty());
        const auto box = findWord(wordsOf(pdf), c.box);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->box.left(), c.at.x(), 2.0);
        EXPECT_NEAR(box->box.top(), c.at.y(), 4.0);
        // Drawn after the page's body and footer, as LibreOffice draws it.
        const QString text = rawText(pdf);
        EXPECT_GT(text.indexOf(c.box), text.indexOf(QStringLiteral("末段"))) << text.toStdString();
        EXPECT_GT(text.indexOf(c.box), text.indexOf(QStringLiteral("页脚"))) << text.toStdString();
    }
    // A frame set as a character flows with the text of its paragraph.
    const QString text = rawText(convert(QStringLiteral("行内.odt"), odtWithFrames()));
    EXPECT_GT(text.indexOf(QStringLiteral("字符框")), text.indexOf(QStringLiteral("行内之前")))
        << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("字符框")), text.indexOf(QStringLiteral("末段")))
        << text.toStdString();
}

namespace {

// A header whose paragraph anchors a text box 10 cm from its left edge, over two pages.
QByteArray odtWithHeaderFrame()
{
    const QString styles =
        kXml + QStringLiteral("<office:document-styles ") + kOdfNamespaces +
        QStringLiteral(
            "><office:automatic-styles><style:style style:name=\"fr1\" style:family=\"graphic\">"
            "<style:graphic-properties style:horizontal-pos=\"from-left\" style:horizontal-rel=\"paragraph\" "
            "style:vertical-pos=\"from-top\" style:vertical-rel=\"paragraph\"/></style:style>"
            "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\">"
            "<style:header><text:p>页眉文字<draw:frame draw:style-name=\"fr1\" "
            "text:anchor-type=\"paragraph\" "
            "svg:x=\"10cm\" svg:y=\"0cm\" svg:width=\"5cm\" "
            "svg:height=\"1cm\"><draw:text-box><text:p>眉框文字"
            "</text:p></draw:text-box></draw:frame></text:p></style:header></style:master-page>"
            "</office:master-styles></office:document-styles>");
    const QString content =
        kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
        QStringLiteral("><office:automatic-styles><style:style style:name=\"P1\" style:family=\"paragraph\">"
                       "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
                       "</office:automatic-styles><office:body><office:text><text:p>第一页</text:p>"
                       "<text:p text:style-name=\"P1\">第二页</text:p></office:text></office:body>"
                       "</office:document-content>");
    return odt(content.toUtf8(), styles.toUtf8());
}

} // namespace

TEST_F(DocPages, TextBoxesOfAHeaderStandAtTheirPlaceOnEveryPageBeforeTheHeadersText)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QPointF at; // where the box's text begins, from the page's top-left corner
    };
    // 5 inches from the page's left edge, 10 points under the top of the header's paragraph, which
    // stands half a margin down.
    const QString header = QStringLiteral("<w:p>") + drawingAnchor(QStringLiteral("眉框文字")) +
                           QStringLiteral("<w:r><w:t>页眉文字</w:t></w:r></w:p>");
    QList<Case> cases = {
        {"眉框.odt", odtWithHeaderFrame(), {52 + 283.46, 26}},
        {"眉框.docx",
         docx(paragraph(QStringLiteral("第一页")) +
                  QStringLiteral("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>") +
                  paragraph(QStringLiteral("第二页")) + QStringLiteral("<w:sectPr>") +
                  reference(QStringLiteral("header"), QStringLiteral("rIdH")) + QStringLiteral("</w:sectPr>"),
              {},
              {{QStringLiteral("word/h.xml"), (kXml + QStringLiteral("<w:hdr xmlns:w=\"") + kWordNs +
                                               QStringLiteral("\">") + header + QStringLiteral("</w:hdr>"))
                                                  .toUtf8()}},
              relationship(QStringLiteral("rIdH"), QStringLiteral("header"), QStringLiteral("h.xml"))),
         {360, 26 + 10}},
    };
    // 4 inches from the page's left edge, 10 points under the top of the header's paragraph.
    cases.append(
        {"眉框.rtf",
         (QStringLiteral("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}{\\header\\pard ") +
          rtfText(QStringLiteral("页眉文字")) +
          QStringLiteral("{\\shp{\\*\\shpinst\\shpleft5760\\shptop200\\shpright8640\\shpbottom600"
                         "\\shpbxpage\\shpbypara{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt ") +
          rtfText(QStringLiteral("眉框文字")) + QStringLiteral("\\par}}}\\par}\\pard ") +
          rtfText(QStringLiteral("第一页")) + QStringLiteral("\\page ") + rtfText(QStringLiteral("第二页")) +
          QStringLiteral("\\par}"))
             .toLatin1(),
         {288, 26 + 10}});
    if (hasTool(QStringLiteral("soffice"))) {
        // The binary Word format keeps a header's text boxes in a story of their own.
        QFile doc(convertWithLibreOffice(file(QStringLiteral("眉框来源.odt"), odtWithHeaderFrame()),
                                         tempDir(), QStringLiteral("doc:MS Word 97")));
        EXPECT_TRUE(doc.open(QIODevice::ReadOnly));
        cases.append({"眉框.doc", doc.readAll(), {52 + 283.46, 26}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        ASSERT_EQ(pageCount(pdf), 2);
        const QList<Word> words = wordsOf(pdf);
        for (int page = 1; page <= 2; ++page) {
            QList<Word> boxes;
            std::copy_if(words.begin(), words.end(), std::back_inserter(boxes), [&](const Word& w) {
                return w.page == page && w.text == QStringLiteral("眉框文字");
            });
            ASSERT_EQ(boxes.size(), 1) << "page " << page;
            EXPECT_NEAR(boxes[0].box.left(), c.at.x(), 2.0) << "page " << page;
            EXPECT_NEAR(boxes[0].box.top(), c.at.y(), 4.0) << "page " << page;
            const QString text = rawText(pdf).split(u'\f').value(page - 1);
            EXPECT_LT(text.indexOf(QStringLiteral("眉框文字")), text.indexOf(QStringLiteral("页眉文字")))
                << text.toStdString();
        }
    }
}
