// What a converted document shows on its pages, as poppler's pdftotext reads them back: tables as
// wide as the document states, every character of preformatted lines, hard spaces and hyphens in
// their places, each section's headers and footers, form fields and charts, Word XML lists, a line
// at a page break once, and documents whose only text is in a header.
#include "DocPages.h"
#include "DocFixtures.h"
#include "PageWords.h"

#include "documents/OfficeOps.h"

#include <gtest/gtest.h>

using namespace fixtures;
using namespace docpages;

namespace {

const QString kRel = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
const QString kW2003 = QStringLiteral("http://schemas.microsoft.com/office/word/2003/wordml");

// --- tables -------------------------------------------------------------------------------------

QString wordTableRow(const QString& grid, const QString& cells)
{
    return QStringLiteral("<w:tbl><w:tblGrid>") + grid + QStringLiteral("</w:tblGrid><w:tr>") + cells +
           QStringLiteral("</w:tr></w:tbl><w:p/>");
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
