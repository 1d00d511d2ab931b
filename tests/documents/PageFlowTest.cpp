// The pages a document's body fills: frames set on the page take no room in the flow of the body
// and break none of its pages, a break before the first content starts no page, sections that go on
// on the same page do, and frames stand (and are drawn) in their stacking order. Letters, faxes and
// business cards are built of such frames. Judged by poppler's text of our PDF and, where LibreOffice
// is installed, of LibreOffice's PDF of the same files.
#include "DocFixtures.h"
#include "PageWords.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class PageFlow : public ConvertingTest {};

// --- OpenDocument ---------------------------------------------------------------------------------

// Page styles: "Standard" and "First", A4 with 2 cm margins.
QByteArray odfStyles()
{
    return (QStringLiteral("<office:document-styles ") + kOdfNamespaces +
            QStringLiteral(" office:version=\"1.2\"><office:automatic-styles><style:page-layout "
                           "style:name=\"pm\"><style:page-layout-properties fo:page-width=\"21cm\" "
                           "fo:page-height=\"29.7cm\" fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\" "
                           "fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/></style:page-layout>"
                           "</office:automatic-styles><office:master-styles><style:master-page "
                           "style:name=\"Standard\" style:page-layout-name=\"pm\"/><style:master-page "
                           "style:name=\"First\" style:page-layout-name=\"pm\"/></office:master-styles>"
                           "</office:document-styles>"))
        .toUtf8();
}

// A text document whose body is `body`, with the styles a letter of LibreOffice's uses: "Master"
// (a paragraph that names the page style "First"), "Break" (a paragraph after a page break), "Breaking"
// (a table after a page break), "OnPage" (a frame placed from the page's corner, in front of the text),
// "Behind" (the same behind the text) and "InLine" (a frame set in a line).
QByteArray odfLetter(const QString& body)
{
    return odt(
        (QStringLiteral("<office:document-content ") + kOdfNamespaces +
         QStringLiteral(
             " office:version=\"1.2\"><office:automatic-styles>"
             "<style:style style:name=\"Master\" style:family=\"paragraph\" "
             "style:master-page-name=\"First\"/>"
             "<style:style style:name=\"Break\" style:family=\"paragraph\"><style:paragraph-properties "
             "fo:break-before=\"page\"/></style:style>"
             "<style:style style:name=\"Breaking\" style:family=\"table\"><style:table-properties "
             "style:width=\"9cm\" fo:break-before=\"page\"/></style:style>"
             "<style:style style:name=\"OnPage\" style:family=\"graphic\"><style:graphic-properties "
             "style:run-through=\"foreground\" style:wrap=\"run-through\" draw:fill=\"none\" "
             "style:vertical-pos=\"from-top\" style:vertical-rel=\"page\" style:horizontal-pos=\"from-left\" "
             "style:horizontal-rel=\"page\"/></style:style>"
             "<style:style style:name=\"Behind\" style:family=\"graphic\" style:parent-style-name=\"OnPage\">"
             "<style:graphic-properties style:run-through=\"background\"/></style:style>"
             "<style:style style:name=\"InLine\" style:family=\"graphic\"><style:graphic-properties "
             "style:run-through=\"foreground\" draw:fill=\"none\" style:vertical-pos=\"top\" "
             "style:vertical-rel=\"baseline\"/></style:style>"
             "</office:automatic-styles><office:body><office:text>") +
         body + QStringLiteral("</office:text></office:body></office:document-content>"))
            .toUtf8(),
        odfStyles());
}

// A frame placed on page 1, `x` and `y` from the page's corner, `z` its place in the stack.
QString pageFrame(const QString& text, const char* x, const char* y, int z,
                  const QString& style = QStringLiteral("OnPage"))
{
    return QStringLiteral(
               "<draw:frame draw:style-name=\"%5\" text:anchor-type=\"page\" "
               "text:anchor-page-number=\"1\" svg:x=\"%1\" svg:y=\"%2\" svg:width=\"6cm\" "
               "draw:z-index=\"%3\"><draw:text-box><text:p>%4</text:p></draw:text-box></draw:frame>")
        .arg(QLatin1String(x), QLatin1String(y))
        .arg(z)
        .arg(text, style);
}

// A frame set in the line of a paragraph of its own, holding `content`.
QString inLineFrame(const QString& content)
{
    return QStringLiteral("<text:p><draw:frame draw:style-name=\"InLine\" text:anchor-type=\"as-char\" "
                          "svg:width=\"9cm\" svg:height=\"5cm\"><draw:text-box>") +
           content + QStringLiteral("</draw:text-box></draw:frame></text:p>");
}

QString odfParagraph(const QString& text, const QString& style = {})
{
    return style.isEmpty() ? QStringLiteral("<text:p>%1</text:p>").arg(text)
                           : QStringLiteral("<text:p text:style-name=\"%1\">%2</text:p>").arg(style, text);
}

QString breakingTable(const QString& text)
{
    return QStringLiteral("<table:table table:style-name=\"Breaking\"><table:table-column/><table:table-row>"
                          "<table:table-cell><text:p>%1</text:p></table:table-cell></table:table-row>"
                          "</table:table>")
        .arg(text);
}

// --- Office Open XML ------------------------------------------------------------------------------

QString wordParagraph(const QString& text)
{
    return QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(text);
}

// The properties of a section of the given type ("" for none), which end it.
QString sectionEnd(const QString& type, bool ofBody = false)
{
    const QString props = QStringLiteral("<w:sectPr>") +
                          (type.isEmpty() ? QString() : QStringLiteral("<w:type w:val=\"%1\"/>").arg(type)) +
                          QStringLiteral("</w:sectPr>");
    return ofBody ? props : QStringLiteral("<w:p><w:pPr>") + props + QStringLiteral("</w:pPr></w:p>");
}

// A text box placed from the page's corner, `order` its place in the stack.
QString wordTextBox(const QString& text, int y, int order)
{
    return QStringLiteral(
               "<w:r><w:drawing><wp:anchor "
               "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
               "behindDoc=\"0\" relativeHeight=\"%1\" simplePos=\"0\" locked=\"0\" layoutInCell=\"1\" "
               "allowOverlap=\"1\" distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:simplePos x=\"0\" "
               "y=\"0\"/>"
               "<wp:positionH relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset></wp:positionH>"
               "<wp:positionV relativeFrom=\"page\"><wp:posOffset>%2</wp:posOffset></wp:positionV>"
               "<wp:extent cx=\"2743200\" cy=\"457200\"/><wp:wrapNone/><wp:docPr id=\"%1\" name=\"b%1\"/>"
               "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
               "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp "
               "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:cNvSpPr "
               "txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2743200\" cy=\"457200\"/>"
               "</a:xfrm><a:prstGeom prst=\"rect\"/></wps:spPr><wps:txbx><w:txbxContent><w:p><w:r><w:t>%3"
               "</w:t></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData>"
               "</a:graphic></wp:anchor></w:drawing></w:r>")
        .arg(order)
        .arg(y * 12700)
        .arg(text);
}

struct FlowCase {
    const char* name;
    QByteArray bytes;
    int pages;
    const char16_t* text; // as poppler reads it in drawing order, without blanks
    // Whether LibreOffice's PDF has the same text in the same order. It draws the text of frames set
    // in a line after the page's other text, and no table in a text box of a file it did not write
    // itself; the pages it makes are the same.
    bool sameTextInLibreOffice = true;
};

QList<FlowCase> flowCases()
{
    const QString frames = pageFrame(QStringLiteral("寄件人地址"), "12cm", "2cm", 2) +
                           pageFrame(QStringLiteral("收件人地址"), "2cm", "5cm", 1);
    return {
        // LibreOffice's letters: frames set on page 1 come first in the file, then the body, whose
        // first paragraph names the first page's style. Frames are drawn after the body, from the
        // lowest in the stack up; a placeholder to type over is not printed.
        {"letter.odt",
         odfLetter(frames + odfParagraph(QStringLiteral("2024年5月17日"), QStringLiteral("Master")) +
                   QStringLiteral("<text:p>尊敬的王经理：<text:placeholder text:placeholder-type=\"text\">"
                                  "&lt;在此输入&gt;</text:placeholder></text:p>") +
                   odfParagraph(QStringLiteral("正文内容。"))),
         1, u"2024年5月17日尊敬的王经理：正文内容。收件人地址寄件人地址"},
        // A later paragraph that names a page style does begin a page.
        {"second-page.odt",
         odfLetter(frames + odfParagraph(QStringLiteral("第一页")) +
                   odfParagraph(QStringLiteral("第二页"), QStringLiteral("Master"))),
         2, u"第一页收件人地址寄件人地址第二页"},
        // A business card: a table inside a frame set in the line. The table's page break is the
        // frame's, which stands in no page flow.
        {"card.odt",
         odfLetter(inLineFrame(breakingTable(QStringLiteral("名片姓名"))) +
                   odfParagraph(QStringLiteral("卡片之后"))),
         1, u"名片姓名卡片之后", false},
        {"card-line.odt",
         odfLetter(inLineFrame(odfParagraph(QStringLiteral("名片姓名"), QStringLiteral("Break"))) +
                   odfParagraph(QStringLiteral("卡片之后"))),
         1, u"名片姓名卡片之后", false},
        // A frame behind the text is drawn before it.
        {"behind.odt",
         odfLetter(pageFrame(QStringLiteral("水印"), "5cm", "10cm", 0, QStringLiteral("Behind")) +
                   odfParagraph(QStringLiteral("正文"))),
         1, u"水印正文"},
        // Nothing comes before the first page, however the first table or paragraph asks to break.
        {"table-first.odt",
         odfLetter(breakingTable(QStringLiteral("首表")) + odfParagraph(QStringLiteral("表后"))), 1,
         u"首表表后"},
        {"break-first.odt",
         odfLetter(odfParagraph(QStringLiteral("首段"), QStringLiteral("Break")) +
                   odfParagraph(QStringLiteral("次段"))),
         1, u"首段次段"},
        // A break after some content does begin a page.
        {"break-later.odt",
         odfLetter(odfParagraph(QStringLiteral("首段")) +
                   odfParagraph(QStringLiteral("次段"), QStringLiteral("Break"))),
         2, u"首段次段"},
        // A section's own type says how it follows the one before: LibreOffice's letter ends its first
        // section on a "next page" one and goes on in a continuous one.
        {"continuous.docx",
         docx(wordParagraph(QStringLiteral("第一节")) + sectionEnd(QStringLiteral("nextPage")) +
              wordParagraph(QStringLiteral("第二节")) + sectionEnd(QStringLiteral("continuous"), true)),
         1, u"第一节第二节"},
        {"next-page.docx",
         docx(wordParagraph(QStringLiteral("第一节")) + sectionEnd(QStringLiteral("continuous")) +
              wordParagraph(QStringLiteral("第二节")) + sectionEnd(QStringLiteral("nextPage"), true)),
         2, u"第一节第二节"},
        {"untyped.docx",
         docx(wordParagraph(QStringLiteral("第一节")) + sectionEnd({}) +
              wordParagraph(QStringLiteral("第二节")) + sectionEnd({}, true)),
         2, u"第一节第二节"},
        // Text boxes on the page are drawn from the lowest in the stack up.
        {"stack.docx",
         docx(QStringLiteral("<w:p>") + wordTextBox(QStringLiteral("上层框"), 400, 3) +
              wordTextBox(QStringLiteral("下层框"), 200, 2) +
              QStringLiteral("<w:r><w:t>正文</w:t></w:r></w:p>")),
         1, u"正文下层框上层框"},
    };
}

} // namespace

TEST_F(PageFlow, FramesTakeNoRoomInTheBodysFlowAndBreakNoneOfItsPages)
{
    for (const FlowCase& c : flowCases()) {
        SCOPED_TRACE(c.name);
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(pageCount(pdf), c.pages);
        EXPECT_EQ(withoutBlanks(rawText(pdf)), QString::fromUtf16(c.text));
    }
}

TEST_F(PageFlow, LibreOfficeMakesTheSamePagesOfTheSameFiles)
{
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    QStringList files;
    for (const FlowCase& c : flowCases())
        files << file(QString::fromUtf8(c.name), c.bytes);
    const QString out = path(QStringLiteral("lo"));
    run(QStringLiteral("soffice"),
        QStringList{QStringLiteral("-env:UserInstallation=file://") + out + QStringLiteral("/profile"),
                    QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                    QStringLiteral("--outdir"), out} +
            files);
    for (const FlowCase& c : flowCases()) {
        SCOPED_TRACE(c.name);
        const QString pdf =
            out + u'/' + QFileInfo(QString::fromUtf8(c.name)).completeBaseName() + QStringLiteral(".pdf");
        EXPECT_EQ(pageCount(pdf), c.pages);
        if (c.sameTextInLibreOffice) {
            EXPECT_EQ(withoutBlanks(rawText(pdf)), QString::fromUtf16(c.text));
        }
    }
}
