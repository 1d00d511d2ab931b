// What a converted document gives back once its PDF is read: table cells and a footer as lines of text
// and as Word paragraphs, every word of a LibreOffice table, and frames and text boxes where the
// document puts them and in the order they are drawn.
#include "DocFixtures.h"
#include "DocPages.h"
#include "PageWords.h"

#include "documents/OfficeOps.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fixtures;
using namespace docpages;

// --- PDF back to text -----------------------------------------------------------------------------

namespace {

// The paragraphs of a Word document as python-docx reads them; nothing when python-docx is missing.
// Debian's python-docx belongs to Debian's Python, whatever other Python comes first on the path.
std::optional<QStringList> pythonDocxParagraphs(const QString& docxPath)
{
    // The document's path travels as an argument of its own, not inside the script text, so
    // quotes, spaces or Chinese characters in it need no escaping. With -c the interpreter puts
    // "-c" in sys.argv[0], which makes the path sys.argv[1].
    const Run r = run(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, docx\n"
                                      "for p in docx.Document(sys.argv[1]).paragraphs: print(p.text)"),
                       docxPath});
    // An uncaught Python exception, a failed import among them, ends the interpreter with a
    // non-zero code. The caller then gets nullopt, which it can tell from an empty list, the
    // answer for a document without text.
    if (r.exitCode != 0)
        return std::nullopt;
    // print ends each paragraph with a line feed. Skipping empty parts drops the piece after the
    // last one and also blank paragraphs, so callers compare the paragraphs that hold text.
    return QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
}

// Splits at line feeds alone, so a tab between two cells stays inside its line. A file that cannot
// be opened gives the same empty list as an empty file; callers compare the result with text that
// must be there, so either case fails the test.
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
    // The first row decides how many columns the grid has, so rows must not be empty and the rows
    // should be equally long. The list is built from a count and a value: two cells at 3000 twips
    // give {3000, 3000}.
    QString table = QStringLiteral("<w:tbl><w:tblGrid>") + gridOf(QList<int>(rows[0].size(), columnTwips)) +
                    QStringLiteral("</w:tblGrid>");
    for (const QStringList& row : rows)
        table += QStringLiteral("<w:tr>") + wordCells(row) + QStringLiteral("</w:tr>");
    // The empty paragraph belongs to the unit that is repeated. It keeps one copy apart from the
    // next, since Word treats tables that follow each other directly as a single table.
    table += QStringLiteral("</w:tbl><w:p/>");
    // The section properties come last in the body and name the footer by the id rIdF. The
    // relationship below carries the same id and points to f.xml, relative to the word folder,
    // which is the part word/f.xml. If one of the three names changes, the footer is no longer
    // found.
    const QString body = table.repeated(copies) + QStringLiteral("<w:sectPr>") +
                         reference(QStringLiteral("footer"), QStringLiteral("rIdF")) +
                         QStringLiteral("</w:sectPr>");
    return docx(body, {}, {{QStringLiteral("word/f.xml"), storyPart(QStringLiteral("ftr"), footer).toUtf8()}},
                relationship(QStringLiteral("rIdF"), QStringLiteral("footer"), QStringLiteral("f.xml")));
}

// The words of a text, counted.
QHash<QString, int> wordCount(const QString& text)
{
    // Two counts are equal when they hold the same words equally often, whatever their order. That
    // lets a test compare two extractions that walk the page differently.
    QHash<QString, int> out;
    // Tabs, line feeds and form feeds part words just as spaces do, and a run of them counts as
    // one break. A word seen for the first time starts from zero, because operator[] inserts a
    // default value.
    for (const QString& w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        ++out[w];
    return out;
}

} // namespace

// One PDF is read back twice, as plain text and as a Word file, and both must give the same three
// lines. The row is the unit: its cells share a line with a tab between them, and the footer
// follows the body on a line of its own.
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
    // An assertion, not an expectation, since the steps below use the produced file and would
    // index an empty list if the conversion gave none.
    ASSERT_EQ(pdfs.size(), 1);
    const OfficeOps::Result text = OfficeOps::pdfToTXT(pdfs, [](const QString&) {});
    ASSERT_EQ(text.done.size(), 1);
    EXPECT_EQ(linesOf(text.done[0]), expected);
    const OfficeOps::Result word = OfficeOps::pdfToDOCX(pdfs, [](const QString&) {});
    ASSERT_EQ(word.done.size(), 1);
    const auto paragraphs = pythonDocxParagraphs(word.done[0]);
    // The skip stands after the comparison of the text file, so that half of the test still counts
    // on a machine without python-docx.
    if (!paragraphs)
        GTEST_SKIP() << "python-docx is not installed";
    // python-docx lists the paragraphs of the document body here, without those inside tables or
    // footers. The comparison therefore holds only if the converter writes cells and footer as
    // plain body paragraphs, with the tab kept in the text.
    EXPECT_EQ(*paragraphs, expected);
}

// LibreOffice makes the PDF, and the words found on its page serve as the reference for pdfToTXT.
// Single digits in cells one inch wide (1440 twips) show whether neighbouring cells run together:
// "1 2 3" read as "123" would change the counts. Each digit stands in three tables and so is
// expected three times.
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
    // The reference covers page 1 while pdfToTXT reads the whole PDF, so the tables and the footer
    // have to fit on one page. More copies or taller rows would break the comparison without any
    // change in the reader.
    const QHash<QString, int> theirs = wordCount(pageText(pdf, 1));
    // Without this check two empty counts would be equal, and the test would pass on a PDF from
    // which nothing was read.
    ASSERT_FALSE(theirs.isEmpty());
    const OfficeOps::Result text = OfficeOps::pdfToTXT({pdf}, [](const QString&) {});
    ASSERT_EQ(text.done.size(), 1);
    const QStringList lines = linesOf(text.done[0]);
    // The lines are joined with a line feed so that the last word of one and the first of the next
    // stay two words. The bar in the message merely shows where the lines ended.
    EXPECT_EQ(wordCount(lines.join(u'\n')), theirs) << lines.join(u'|').toStdString();
    // The counts say nothing about lines. This adds that the two footer words stand together on a
    // line with nothing else on it.
    EXPECT_TRUE(lines.contains(QStringLiteral("Page footer"))) << lines.join(u'|').toStdString();
}

// --- frames and text boxes --------------------------------------------------------------------------

namespace {

QByteArray odtWithFrames()
{
    // The first frame is anchored to its paragraph, and its style makes svg:x and svg:y offsets
    // from that paragraph's left and top edge. The second is set as a character: it has a size but
    // no position, since the line it stands in decides that. The closing paragraph gives the tests
    // a text that follows both.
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
    // The footer hangs on the master page named Standard. It is there so that a test can tell
    // whether a frame is drawn before or after it.
    const QString styles =
        kXml + QStringLiteral("<office:document-styles ") + kOdfNamespaces +
        QStringLiteral("><office:master-styles><style:master-page style:name=\"Standard\">"
                       "<style:footer><text:p>页脚</text:p></style:footer></style:master-page>"
                       "</office:master-styles></office:document-styles>");
    return odt(content.toUtf8(), styles.toUtf8());
}

// Positions in this markup are in EMU, 12700 to the point: 4572000 is 360 points from the page's
// left edge, and 127000 is 10 points below the paragraph's top. The two axes are measured from
// different origins. The text goes into the XML unescaped, so it must hold no markup characters.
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

// The older markup for the same kind of box writes its position as CSS lengths in points. The left
// margin counts from the page and the top margin from the surrounding text, so this box stands 300
// points across and 20 below its paragraph. Here too the text is not escaped.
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

// Runs one layout through five ways of writing it and checks two things for each: where the box's
// text begins and when it is drawn. A last step takes the frame set as a character, which has to
// keep its place between the words around it.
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
    // Expected points are in PDF points, and the 52 of the margin is added only where a position
    // counts from the paragraph. Twentieths of a point are divided by 20: the framed paragraph's
    // 5760 and 720 give 288 and 36 from the page's corner, and the RTF shape's 5760 and 400 give
    // 288 and 52 + 20.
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
        // The checks below are shared by the five cases, so a failure message needs the case's
        // name to tell which document it is about.
        SCOPED_TRACE(c.name);
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        ASSERT_FALSE(pdf.isEmpty());
        const auto box = findWord(wordsOf(pdf), c.box);
        ASSERT_TRUE(box);
        // The tolerances stay well under the offsets tested. The smallest is the 10 points below
        // the paragraph in the first Word case, so a box left at its paragraph's top would be off
        // by 10 and still fail.
        EXPECT_NEAR(box->box.left(), c.at.x(), 2.0);
        EXPECT_NEAR(box->box.top(), c.at.y(), 4.0);
        // Drawn after the page's body and footer, as LibreOffice draws it.
        const QString text = rawText(pdf);
        // indexOf gives -1 for text it cannot find, and -1 is never greater than another index, so
        // a box missing from the page fails here as well.
        EXPECT_GT(text.indexOf(c.box), text.indexOf(QStringLiteral("末段"))) << text.toStdString();
        EXPECT_GT(text.indexOf(c.box), text.indexOf(QStringLiteral("页脚"))) << text.toStdString();
    }
    // A frame set as a character flows with the text of its paragraph.
    const QString text = rawText(convert(QStringLiteral("行内.odt"), odtWithFrames()));
    // The two comparisons bound the frame's text from both sides: after the words before it in its
    // paragraph, and before the next paragraph. A frame drawn last, like the anchored ones, would
    // fail the second.
    EXPECT_GT(text.indexOf(QStringLiteral("字符框")), text.indexOf(QStringLiteral("行内之前")))
        << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("字符框")), text.indexOf(QStringLiteral("末段")))
        << text.toStdString();
}

namespace {

// A header whose paragraph anchors a text box 10 cm from its left edge, over two pages.
QByteArray odtWithHeaderFrame()
{
    // The frame has svg:y of zero, so its text is expected level with the top of the header's
    // paragraph. In the markup it follows the header's words, although the test wants it drawn
    // before them.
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
    // The second paragraph's style breaks the page before it. That gives the two pages on which
    // the header, and the box with it, must repeat.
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

// A header's boxes are drawn the other way round from those of the body: before the text they
// belong to. The Word case already has that order in its markup, while the ODT and RTF cases state
// the box after the text, so the order cannot come from the source alone.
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
    // The header's paragraph starts at 26, half of the 52-point margin, and each offset is added
    // to that. The list is not const because the RTF case, and the binary Word case where
    // LibreOffice is installed, are appended later.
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
        // An expectation lets the test go on to the formats already in the list. An unreadable
        // file would leave this last case without bytes.
        EXPECT_TRUE(doc.open(QIODevice::ReadOnly));
        cases.append({"眉框.doc", doc.readAll(), {52 + 283.46, 26}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pdf = convert(QString::fromUtf8(c.name), c.bytes);
        // The loop below looks at pages 1 and 2, so the page count must be right before the words
        // are sorted by page.
        ASSERT_EQ(pageCount(pdf), 2);
        const QList<Word> words = wordsOf(pdf);
        for (int page = 1; page <= 2; ++page) {
            QList<Word> boxes;
            std::copy_if(words.begin(), words.end(), std::back_inserter(boxes), [&](const Word& w) {
                return w.page == page && w.text == QStringLiteral("眉框文字");
            });
            // Exactly one: the box must not be missing on the second page, nor be drawn twice on
            // either.
            ASSERT_EQ(boxes.size(), 1) << "page " << page;
            EXPECT_NEAR(boxes[0].box.left(), c.at.x(), 2.0) << "page " << page;
            EXPECT_NEAR(boxes[0].box.top(), c.at.y(), 4.0) << "page " << page;
            // Form feeds end the pages in the raw text. value() gives an empty string when there
            // is no such page; both searches then yield -1, and the strict comparison fails
            // instead of reading past the list.
            const QString text = rawText(pdf).split(u'\f').value(page - 1);
            EXPECT_LT(text.indexOf(QStringLiteral("眉框文字")), text.indexOf(QStringLiteral("页眉文字")))
                << text.toStdString();
        }
    }
}
