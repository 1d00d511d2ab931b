// Where a converted document's text stands on its pages and what its text layer reads, as poppler's
// pdftotext sees them: tab stops and their leaders in every reader that states them, every page's own
// lines once, the headers and footers of each section, and footnotes before endnotes.
#include "DocFixtures.h"
#include "PageWords.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

class DocLayout : public ConvertingTest {};

const QString kXml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// --- tab stops ------------------------------------------------------------------------------------

// Four paragraphs, each format stating the same stops (points from the left margin):
//   Chapter⇥12        a right stop at 400 with a dot leader
//   A⇥B⇥C⇥3.25        a left stop at 100, a centred one at 250, a decimal one at 350
//   •⇥Item            a hanging indent of 18 from a left indent of 36, no stop: the indent is one
//   x⇥D               a left indent of 36 and a left stop at 100
const QString kWordTabsBody = QStringLiteral(
    "<w:p><w:pPr><w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"8000\"/></w:tabs></w:pPr>"
    "<w:r><w:t>Chapter</w:t><w:tab/><w:t>12</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"2000\"/><w:tab w:val=\"center\" w:pos=\"5000\"/>"
    "<w:tab w:val=\"decimal\" w:pos=\"7000\"/></w:tabs></w:pPr><w:r><w:t>A</w:t><w:tab/><w:t>B</w:t>"
    "<w:tab/><w:t>C</w:t><w:tab/><w:t>3.25</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:r><w:t>\u2022</w:t><w:tab/>"
    "<w:t>Item</w:t></w:r></w:p>"
    "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"2000\"/></w:tabs><w:ind w:left=\"720\"/></w:pPr>"
    "<w:r><w:t>x</w:t><w:tab/><w:t>D</w:t></w:r></w:p>");

const char kRtfTabs[] = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"
                        "\\pard\\tqr\\tldot\\tx8000 Chapter\\tab 12\\par"
                        "\\pard\\tx2000\\tqc\\tx5000\\tqdec\\tx7000 A\\tab B\\tab C\\tab 3.25\\par"
                        "\\pard\\li720\\fi-360 \\u8226?\\tab Item\\par"
                        "\\pard\\li720\\tx2000 x\\tab D\\par}";

// OpenDocument counts its stops from the paragraph's left indent.
QByteArray odtTabs()
{
    const QString content =
        kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
        QStringLiteral(
            "><office:automatic-styles>"
            "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties>"
            "<style:tab-stops><style:tab-stop style:position=\"400pt\" style:type=\"right\" "
            "style:leader-style=\"dotted\" style:leader-text=\".\"/></style:tab-stops>"
            "</style:paragraph-properties></style:style>"
            "<style:style style:name=\"P2\" style:family=\"paragraph\"><style:paragraph-properties>"
            "<style:tab-stops><style:tab-stop style:position=\"100pt\"/><style:tab-stop "
            "style:position=\"250pt\" style:type=\"center\"/><style:tab-stop style:position=\"350pt\" "
            "style:type=\"char\" style:char=\".\"/></style:tab-stops></style:paragraph-properties>"
            "</style:style>"
            "<style:style style:name=\"P3\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:margin-left=\"36pt\" fo:text-indent=\"-18pt\"/></style:style>"
            "<style:style style:name=\"P4\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:margin-left=\"36pt\"><style:tab-stops><style:tab-stop style:position=\"64pt\"/>"
            "</style:tab-stops></style:paragraph-properties></style:style>"
            "</office:automatic-styles><office:body><office:text>"
            "<text:p text:style-name=\"P1\">Chapter<text:tab/>12</text:p>"
            "<text:p text:style-name=\"P2\">A<text:tab/>B<text:tab/>C<text:tab/>3.25</text:p>"
            "<text:p text:style-name=\"P3\">\u2022<text:tab/>Item</text:p>"
            "<text:p text:style-name=\"P4\">x<text:tab/>D</text:p>"
            "</office:text></office:body></office:document-content>");
    return odt(content.toUtf8());
}

QByteArray wordXmlTabs()
{
    return (kXml +
            QStringLiteral("<w:wordDocument "
                           "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"><w:body>") +
            kWordTabsBody + QStringLiteral("</w:body></w:wordDocument>"))
        .toUtf8();
}

// The places pdftotext finds, from the page's left edge (the margin is 52 points).
void expectTabStopsKept(const QString& pdf)
{
    ASSERT_FALSE(pdf.isEmpty());
    const QStringList lines = layoutLines(pdf, 1);
    ASSERT_FALSE(lines.isEmpty());
    // The leader's dots fill the room from the word to the number, in the text as on the page.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Chapter\\.{80,} ?12$")).match(lines[0]).hasMatch())
        << lines.join(u'|').toStdString();
    const QList<Word> words = wordsOf(pdf);
    auto word = [&](const QString& text) -> QRectF {
        for (const Word& w : words) {
            if (w.text.endsWith(text))
                return w.box;
        }
        ADD_FAILURE() << text.toStdString() << " not found";
        return {};
    };
    EXPECT_NEAR(word(QStringLiteral("12")).right(), 52 + 400, 2.0);
    EXPECT_NEAR(word(QStringLiteral("B")).left(), 52 + 100, 2.0);
    EXPECT_NEAR(word(QStringLiteral("C")).center().x(), 52 + 250, 2.0);
    // The decimal point of 3.25 (a digit and half the point into it, digits being of one width).
    const QRectF number = word(QStringLiteral("3.25"));
    EXPECT_NEAR(number.left() + number.width() * 0.357, 52 + 350, 2.0);
    EXPECT_NEAR(word(QStringLiteral("Item")).left(), 52 + 36, 2.0);
    EXPECT_NEAR(word(QStringLiteral("D")).left(), 52 + 100, 2.0);
}

} // namespace

TEST_F(DocLayout, TabStopsPlaceTextWhereTheDocumentSaysAndLeadersFillTheirRoom)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"目录.docx", docx(kWordTabsBody)},
        {"目录.xml", wordXmlTabs()},
        {"目录.rtf", QByteArray(kRtfTabs)},
        {"目录.odt", odtTabs()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTabStopsKept(convert(QString::fromUtf8(c.name), c.bytes));
    }
    // The binary Word format, as LibreOffice writes the same document.
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    SCOPED_TRACE("目录.doc");
    const QString doc = convertWithLibreOffice(file(QStringLiteral("来源.docx"), docx(kWordTabsBody)),
                                               tempDir(), QStringLiteral("doc:MS Word 97"));
    QFile bytes(doc);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    expectTabStopsKept(convert(QStringLiteral("目录.doc"), bytes.readAll()));
}

// --- page breaks ----------------------------------------------------------------------------------

TEST_F(DocLayout, AFooterCloseUnderTheBodyTakesNoLineOfTheNextPage)
{
    // The first line of each page is drawn, clipped, at the foot of the page before too, where it
    // falls on the footer's line.
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\header\\pard\\fs21 Header text\\par}"
                     "{\\footer\\pard\\fs21 Footer text\\par}\\pard\\fs24 Page 1\\par";
    constexpr int kPages = 3;
    for (int page = 2; page <= kPages; ++page)
        rtf += "\\page Page " + QByteArray::number(page) + "\\par";
    const QString pdf = convert(QStringLiteral("分页.rtf"), rtf + '}');
    ASSERT_EQ(pageCount(pdf), kPages);
    const QStringList pages = rawText(pdf).split(u'\f');
    for (int page = 1; page <= kPages; ++page) {
        EXPECT_EQ(pages.value(page - 1).split(u'\n', Qt::SkipEmptyParts),
                  (QStringList{QStringLiteral("Header text"), QStringLiteral("Page %1").arg(page),
                               QStringLiteral("Footer text")}))
            << "page " << page;
    }
}

// --- sections -------------------------------------------------------------------------------------

namespace {

QString rtfParagraph(const QString& text)
{
    return QStringLiteral("\\pard ") + rtfText(text) + QStringLiteral("\\par");
}

QString rtfStory(const char* word, const QString& text)
{
    return QStringLiteral("{\\%1").arg(QLatin1String(word)) + rtfParagraph(text) + u'}';
}

// Three sections: the second states a header of its own and keeps the first's footer; the third
// gives its first page a header of its own and no footer, and its later pages the second's.
QByteArray rtfSections()
{
    return (QStringLiteral("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\sectd") +
            rtfStory("header", QStringLiteral("甲页眉")) + rtfStory("footer", QStringLiteral("甲页脚")) +
            rtfParagraph(QStringLiteral("第一节")) + QStringLiteral("\\sect\\sectd") +
            rtfStory("header", QStringLiteral("乙页眉")) + rtfParagraph(QStringLiteral("第二节")) +
            QStringLiteral("\\sect\\sectd\\titlepg") + rtfStory("headerf", QStringLiteral("丙首页眉")) +
            rtfParagraph(QStringLiteral("第三节")) + QStringLiteral("\\page") +
            rtfParagraph(QStringLiteral("第三节续")) + u'}')
        .toLatin1();
}

// The same pages from master pages: a page style of its own for each section, whose first page
// style leads on to the second's; page styles do not inherit from each other.
QByteArray odtSections()
{
    const QString styles =
        kXml + QStringLiteral("<office:document-styles ") + kOdfNamespaces +
        QStringLiteral(
            "><office:master-styles>"
            "<style:master-page style:name=\"Standard\"><style:header><text:p>甲页眉</text:p>"
            "</style:header><style:footer><text:p>甲页脚</text:p></style:footer></style:master-page>"
            "<style:master-page style:name=\"Second\"><style:header><text:p>乙页眉</text:p>"
            "</style:header></style:master-page>"
            "<style:master-page style:name=\"Third\" style:next-style-name=\"Second\">"
            "<style:header><text:p>丙首页眉</text:p></style:header></style:master-page>"
            "</office:master-styles></office:document-styles>");
    const QString content =
        kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
        QStringLiteral(
            "><office:automatic-styles>"
            "<style:style style:name=\"P2\" style:family=\"paragraph\" "
            "style:master-page-name=\"Second\"/>"
            "<style:style style:name=\"P3\" style:family=\"paragraph\" "
            "style:master-page-name=\"Third\"/>"
            "<style:style style:name=\"P4\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:break-before=\"page\"/></style:style>"
            "</office:automatic-styles><office:body><office:text><text:p>第一节</text:p>"
            "<text:p text:style-name=\"P2\">第二节</text:p><text:p text:style-name=\"P3\">第三节"
            "</text:p><text:p text:style-name=\"P4\">第三节续</text:p></office:text></office:body>"
            "</office:document-content>");
    return odt(content.toUtf8(), styles.toUtf8());
}

} // namespace

TEST_F(DocLayout, SectionsOfRtfAndOpenDocumentHaveHeadersAndFootersOfTheirOwn)
{
    const QStringList rtfPages[] = {
        {QStringLiteral("甲页眉"), QStringLiteral("第一节"), QStringLiteral("甲页脚")},
        {QStringLiteral("乙页眉"), QStringLiteral("第二节"), QStringLiteral("甲页脚")},
        {QStringLiteral("丙首页眉"), QStringLiteral("第三节")},
        {QStringLiteral("乙页眉"), QStringLiteral("第三节续"), QStringLiteral("甲页脚")},
    };
    const QStringList odtPages[] = {
        {QStringLiteral("甲页眉"), QStringLiteral("第一节"), QStringLiteral("甲页脚")},
        {QStringLiteral("乙页眉"), QStringLiteral("第二节")},
        {QStringLiteral("丙首页眉"), QStringLiteral("第三节")},
        {QStringLiteral("乙页眉"), QStringLiteral("第三节续")},
    };
    const struct {
        const char* name;
        QByteArray bytes;
        const QStringList* pages;
    } cases[] = {{"分节.rtf", rtfSections(), rtfPages}, {"分节.odt", odtSections(), odtPages}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        ASSERT_EQ(pageCount(pdf), 4);
        for (int page = 1; page <= 4; ++page)
            EXPECT_EQ(layoutLines(pdf, page), c.pages[page - 1]) << "page " << page;
    }
}

// --- notes ----------------------------------------------------------------------------------------

TEST_F(DocLayout, FootnotesStandBeforeEndnotesWhicheverTheBodyMarksFirst)
{
    const QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\pard ") +
        rtfText(QStringLiteral("正文甲")) + QStringLiteral("{\\super\\chftn}{\\footnote\\ftnalt\\pard ") +
        rtfText(QStringLiteral("尾注内容")) + QStringLiteral("\\par}") + rtfText(QStringLiteral("正文乙")) +
        QStringLiteral("{\\super\\chftn}{\\footnote\\pard ") + rtfText(QStringLiteral("脚注内容")) +
        QStringLiteral("\\par}\\par}");
    const QString note = QStringLiteral("<text:note text:note-class=\"%1\"><text:note-citation>%2"
                                        "</text:note-citation><text:note-body><text:p>%3</text:p>"
                                        "</text:note-body></text:note>");
    const QByteArray odtNotes =
        odt((kXml + QStringLiteral("<office:document-content ") + kOdfNamespaces +
             QStringLiteral("><office:body><office:text><text:p>正文甲") +
             note.arg(QStringLiteral("endnote"), QStringLiteral("i"), QStringLiteral("尾注内容")) +
             QStringLiteral("正文乙") +
             note.arg(QStringLiteral("footnote"), QStringLiteral("1"), QStringLiteral("脚注内容")) +
             QStringLiteral("</text:p></office:text></office:body></office:document-content>"))
                .toUtf8());
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QList<Case> cases = {{"注释.rtf", rtf.toLatin1()}, {"注释.odt", odtNotes}};
    if (hasTool(QStringLiteral("soffice"))) {
        QFile doc(convertWithLibreOffice(file(QStringLiteral("注释来源.odt"), odtNotes), tempDir(),
                                         QStringLiteral("doc:MS Word 97")));
        EXPECT_TRUE(doc.open(QIODevice::ReadOnly));
        cases.append({"注释.doc", doc.readAll()});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = rawText(convert(QString::fromUtf8(c.name), c.bytes));
        const qsizetype body = text.indexOf(QStringLiteral("正文乙"));
        const qsizetype footnote = text.indexOf(QStringLiteral("脚注内容"));
        EXPECT_GT(footnote, body) << text.toStdString();
        EXPECT_GT(text.indexOf(QStringLiteral("尾注内容")), footnote) << text.toStdString();
    }
}
