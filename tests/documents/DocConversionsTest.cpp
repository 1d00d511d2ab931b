/*
 * Converts small generated documents to PDF, and PDFs to Word documents and slide decks, then
 * reads the results back to check them. A test writes its inputs into the fixture's folder, hands
 * their paths to an OfficeOps call together with a progress callback, and compares the done and
 * failed lists of the Result with the paths and messages it expects. What was written is then
 * opened again: PDF pages as text and size, a Word document through OfficeCore::read, a slide deck
 * as a ZIP package. Outputs land beside their inputs, so some tests occupy the wanted name first
 * and expect a numbered one instead.
 */
#include "DocFixtures.h"

#include "documents/DocReader.h"
#include "platform/ZipReader.h"
#include "support/FakeMainQueue.h"

#include <QImage>
#include <QRegularExpression>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace fixtures;
using OfficeOps::Failure;
using OfficeOps::Result;

namespace {

class DocConversions : public OfficeTest {
protected:
    QStringList progress;
    // The callback appends through the captured this, so it must not be called after the fixture
    // is gone. A test that converts twice gathers the lines of both runs in the one list.
    OfficeOps::Report report()
    {
        return [this](const QString& line) { progress << line; };
    }
};

} // namespace

TEST_F(DocConversions, DocumentsBecomeA4PdfsBesideThemWithReasonsForTheRest)
{
    // Occupies the name that the first input would get, which forces the output on to "报告 2.pdf".
    file(QStringLiteral("报告.pdf"), "taken");
    const QStringList inputs = {
        file(QStringLiteral("报告.docx"), sampleDocx()),   file(QStringLiteral("a.b.rtf"), sampleRtf()),
        file(QStringLiteral("空.docx"), QByteArray()),     file(QStringLiteral("空.txt"), QByteArray()),
        file(QStringLiteral("笔记.md"), "# 笔记\n一行字"),
    };
    const Result result = OfficeOps::docToPDF(inputs, report());
    // Progress counts inputs, not results: five lines come although two of the files fail.
    EXPECT_EQ(progress,
              (QStringList{QStringLiteral("正在转换 1/5：报告.docx"), QStringLiteral("正在转换 2/5：a.b.rtf"),
                           QStringLiteral("正在转换 3/5：空.docx"), QStringLiteral("正在转换 4/5：空.txt"),
                           QStringLiteral("正在转换 5/5：笔记.md")}));
    // Results keep the order of the inputs, with the failed ones left out. Of "a.b.rtf" just the
    // last suffix is replaced, which gives "a.b.pdf" and not "a.pdf".
    EXPECT_EQ(result.done, (QStringList{path(QStringLiteral("报告 2.pdf")), path(QStringLiteral("a.b.pdf")),
                                        path(QStringLiteral("笔记.pdf"))}));
    // The two empty files stop at different steps. An empty .docx is no readable package and fails
    // in reading, while an empty .txt fails with the message for producing the PDF. A failure
    // carries the bare file name, not the path.
    EXPECT_EQ(result.failed, (QList<Failure>{{QStringLiteral("空.docx"),
                                              QStringLiteral("这个文件读不出来（格式不支持或已损坏）")},
                                             {QStringLiteral("空.txt"), QStringLiteral("生成 PDF 失败")}}));
    for (const QString& pdf : result.done) {
        EXPECT_EQ(pageCount(pdf), 1) << pdf.toStdString();
        // A4 in points, rounded: 210 mm / 25.4 × 72 is 595.3 and 297 mm gives 841.9.
        EXPECT_EQ(pageSize(pdf, 1), QSizeF(595, 842));
    }
    EXPECT_TRUE(pageText(path(QStringLiteral("报告 2.pdf")), 1).contains(QStringLiteral("黑体字")));
    // Markdown is taken as plain text here: the "# " of the heading and the line break both come
    // through unchanged.
    EXPECT_EQ(pageText(path(QStringLiteral("笔记.pdf")), 1), QStringLiteral("# 笔记\n一行字"));
    expectNoLeftovers();
}

TEST_F(DocConversions, WebPagesWithTablesAndPicturesLayOutToo)
{
    QString rows;
    // Eighty rows are meant to be too many for one page, so the table has to break across pages;
    // the page count below checks that it did. One arg(i) fills both places marked %1.
    for (int i = 1; i <= 80; ++i)
        rows += QStringLiteral("<tr><td>第%1行</td><td>数据 %1</td></tr>").arg(i);
    // No file called missing.png is written, so the picture cannot be loaded, and the page has to
    // convert all the same.
    const QString input =
        file(QStringLiteral("表格.html"),
             (QStringLiteral("<html><body><h1>标题</h1><img src=\"missing.png\" width=\"300\" "
                             "height=\"200\"><table border=\"1\">") +
              rows + QStringLiteral("</table><p>表后</p></body></html>"))
                 .toUtf8());
    const Result result = OfficeOps::docToPDF({input}, report());
    ASSERT_EQ(result.done, QStringList{path(QStringLiteral("表格.pdf"))});
    const int pages = pageCount(result.done.first());
    EXPECT_GE(pages, 2);
    EXPECT_TRUE(pageText(result.done.first(), 1).contains(QStringLiteral("第1行")));
    // The paragraph behind the table must stand on the last page, which shows that nothing after
    // the page break was dropped.
    EXPECT_TRUE(pageText(result.done.first(), pages).contains(QStringLiteral("表后")));
}

TEST_F(DocConversions, AParagraphOfManyRunsConvertsInOnePass)
{
    // Small files whose one paragraph holds very many runs or links. Were the paragraph laid out again
    // after each run is added, each link is dropped or each typeface is replaced, these would keep the
    // worker busy for far longer than any test may take.
    QString runs, links;
    // The font names alternate between Missing0 and Missing1, so no two neighbouring runs have the
    // same format and could be joined into one.
    for (int i = 0; i < 150000; ++i)
        runs +=
            QStringLiteral("<w:r><w:rPr><w:rFonts w:ascii=\"Missing%1\"/></w:rPr><w:t>a</w:t><w:tab/></w:r>")
                .arg(i % 2);
    // Each address has its own number, so neighbouring links stay separate links.
    for (int i = 0; i < 70000; ++i)
        links += QStringLiteral("<a href=\"https://example.com/%1\">链</a> ").arg(i);
    const QStringList inputs = {
        file(QStringLiteral("长段.docx"), docx(QStringLiteral("<w:p>") + runs + QStringLiteral("</w:p>"))),
        file(QStringLiteral("链接.html"), (QStringLiteral("<p>") + links + QStringLiteral("</p>")).toUtf8()),
    };
    const Result result = OfficeOps::docToPDF(inputs, report());
    EXPECT_EQ(result.failed, QList<Failure>{});
    ASSERT_EQ(result.done, (QStringList{path(QStringLiteral("长段.pdf")), path(QStringLiteral("链接.pdf"))}));
    EXPECT_TRUE(pageText(result.done[1], 1).startsWith(QStringLiteral("链")));
}

TEST_F(DocConversions, AParagraphOfAMillionCharactersConverts)
{
    // Laid out whole, such a paragraph costs the square of its length; the benchmark times it.
    QString text;
    // The loop ends on length, not on a count. The sentence that crosses the limit is kept whole,
    // so the text ends slightly above a million UTF-16 units, and with no line break in it, it
    // remains a single paragraph.
    for (int i = 0; text.size() < 1'000'000; ++i)
        text += QStringLiteral("第%1句 sentence %1, 没有换行的长段落。").arg(i);
    // A mark that occurs nowhere else, looked for at the very end of the last page to show that
    // the tail of the text arrived.
    text += QStringLiteral("全文完 END");
    const Result result = OfficeOps::docToPDF({file(QStringLiteral("长段.txt"), text.toUtf8())}, report());
    ASSERT_EQ(result.done, QStringList{path(QStringLiteral("长段.pdf"))});
    const int pages = pageCount(result.done.first());
    // With 200 pages or fewer, a page would have to hold about 5000 characters, so a low count
    // points to lost text.
    EXPECT_GT(pages, 200);
    EXPECT_TRUE(
        pageText(result.done.first(), 1).startsWith(QStringLiteral("第0句 sentence 0, 没有换行的长段落。")));
    EXPECT_TRUE(pageText(result.done.first(), pages).endsWith(QStringLiteral("全文完 END")));
}

TEST_F(DocConversions, PdfBecomesAWordDocumentWithItsParagraphsAndFonts)
{
    // One page of three lines at 14 points. The second and third are halves of one sentence,
    // broken as a layout would break it.
    const QString source =
        file(QStringLiteral("文章.pdf"),
             qtPdf({{QStringLiteral("第一章"), QStringLiteral("这是一段足够宽的中文文字，它在排版时被折成了"),
                     QStringLiteral("两行，转换以后应当接回一段。")}},
                   14));
    file(QStringLiteral("文章.docx"), "taken");
    const Result result = OfficeOps::pdfToDOCX({source}, report());
    EXPECT_EQ(progress, QStringList{QStringLiteral("正在转换 1/1：文章.pdf")});
    ASSERT_EQ(result.done, QStringList{path(QStringLiteral("文章 2.docx"))});
    EXPECT_TRUE(result.failed.isEmpty());

    // Read back by the document reader, a different walk over the same XML.
    const auto back = OfficeCore::read(result.done.first());
    ASSERT_TRUE(back);
    // The halves are joined without a blank between them, as Chinese text needs, while the short
    // heading line stays a paragraph of its own.
    const QStringList expected = {
        QStringLiteral("第一章"),
        QStringLiteral("这是一段足够宽的中文文字，它在排版时被折成了两行，转换以后应当接回一段。")};
    EXPECT_EQ(paragraphs(*back), expected);
    const QTextCharFormat f = formatOf(*back, QStringLiteral("第一章"));
    EXPECT_DOUBLE_EQ(f.fontPointSize(), 14.0);
    // Checks just that some font family is named; which one is left open.
    EXPECT_FALSE(f.fontFamilies().toStringList().isEmpty());
    expectNoLeftovers();

    // GTEST_SKIP returns from the test, so everything that does not need LibreOffice has to stand
    // above this line. Failures found up there still count.
    if (!hasTool(QStringLiteral("soffice")))
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString again = convertWithLibreOffice(result.done.first(), tempDir());
    EXPECT_EQ(pageCount(again), pageCount(source));
    // LibreOffice may wrap the lines elsewhere, so line breaks are removed and the expected
    // paragraphs are joined with nothing between them.
    EXPECT_EQ(pageText(again, 1).remove(u'\n'), expected.join(QString()));
}

TEST_F(DocConversions, OurOwnPdfGoesBackToWordWithTheTextItWasMadeFromOnce)
{
    // A paragraph over a page break, Latin text in the CJK face, 户 that the face shares with 戶.
    QStringList items;
    for (int i = 1; i <= 400; ++i)
        items << QStringLiteral("第%1行 line %1: 账户").arg(i);
    const QString text = QStringLiteral("用户和客户\nParagraph 1\n") + items.join(u' ');
    const Result pdf = OfficeOps::docToPDF({file(QStringLiteral("原文.txt"), text.toUtf8())}, report());
    ASSERT_EQ(pdf.done.size(), 1);
    // Guards the premise: unless the long paragraph reaches a second page, the page break is not
    // tested at all.
    ASSERT_GE(pageCount(pdf.done.first()), 2);
    const Result word = OfficeOps::pdfToDOCX(pdf.done, report());
    ASSERT_EQ(word.done.size(), 1);
    const auto back = OfficeCore::read(word.done.first());
    ASSERT_TRUE(back);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Blanks and paragraph limits may shift on the way through PDF, so both sides are compared
    // without them. Characters, their order and their number must still match, and text written
    // twice would make the left side longer. The copy of text is needed because remove() changes
    // the string it is called on.
    EXPECT_EQ(paragraphs(*back).join(QString()).remove(blanks), QString(text).remove(blanks));
}

TEST_F(DocConversions, PdfToWordExplainsWhatItCannotConvert)
{
    // A page covered from edge to edge by one picture and holding no text, as a scanner produces
    // it.
    Page scan;
    scan.images.append({photo(200, 280), QRectF(0, 0, 595, 842)});
    const QStringList inputs = {file(QStringLiteral("不是.pdf"), "plain words"),
                                file(QStringLiteral("扫描.pdf"), miniPdf({scan})),
                                file(QStringLiteral("空.pdf"), miniPdf({}))};
    const Result result = OfficeOps::pdfToDOCX(inputs, report());
    EXPECT_TRUE(result.done.isEmpty());
    // Three causes, three messages: plain words under a .pdf name do not open, the scan opens but
    // has no text, and the last file opens but has no pages.
    EXPECT_EQ(result.failed,
              (QList<Failure>{{QStringLiteral("不是.pdf"), QStringLiteral("打不开，可能需要密码")},
                              {QStringLiteral("扫描.pdf"),
                               QStringLiteral("这份 PDF 里没有文字（可能是扫描件，试试 OCR）")},
                              {QStringLiteral("空.pdf"), QStringLiteral("PDF 是空的")}}));
    expectNoLeftovers();
}

TEST_F(DocConversions, PdfBecomesASlideDeckWithOnePagePicturePerSlide)
{
    Page landscape = linesPage({QStringLiteral("Page 2")});
    // Turns the second page on its side, so the deck has to hold pages of two shapes.
    landscape.size = QSizeF(842, 595);
    const QString source = file(
        QStringLiteral("讲义.pdf"),
        miniPdf({linesPage({QStringLiteral("Page 1")}), landscape, linesPage({QStringLiteral("Page 3")})}));
    file(QStringLiteral("讲义.pptx"), "taken");
    const QStringList inputs = {source, file(QStringLiteral("坏.pdf"), "no pdf"),
                                file(QStringLiteral("空.pdf"), miniPdf({}))};
    const Result result = OfficeOps::pdfToPPTX(inputs, report());
    EXPECT_EQ(progress.size(), 3);
    ASSERT_EQ(result.done, QStringList{path(QStringLiteral("讲义 2.pptx"))});
    // A PDF without pages is reported here as having rendered nothing, whereas pdfToDOCX calls the
    // same kind of file empty.
    EXPECT_EQ(result.failed,
              (QList<Failure>{{QStringLiteral("坏.pdf"), QStringLiteral("打不开，可能需要密码")},
                              {QStringLiteral("空.pdf"), QStringLiteral("一页都没渲染出来")}}));

    QFile deck(result.done.first());
    ASSERT_TRUE(deck.open(QIODevice::ReadOnly));
    const QByteArray bytes = deck.readAll();
    const auto zip = platform::ZipReader::open(bytes);
    ASSERT_TRUE(zip);
    // The slide size follows the first page, in EMU at 12700 to the point: 595 × 12700 = 7556500
    // and 842 × 12700 = 10693400.
    EXPECT_TRUE(zip->read(QStringLiteral("ppt/presentation.xml"), 1 << 20)
                    ->contains("<p:sldSz cx=\"7556500\" cy=\"10693400\"/>"));
    const QImage first = QImage::fromData(*zip->read(QStringLiteral("ppt/media/image1.png"), 1 << 24));
    // Two pixels to the point, or 144 dpi: 595 × 2 = 1190 and 842 × 2 = 1684. The landscape page
    // below keeps its own shape instead of being fitted to the first page's.
    EXPECT_EQ(first.size(), QSize(1190, 1684));
    const QImage second = QImage::fromData(*zip->read(QStringLiteral("ppt/media/image2.png"), 1 << 24));
    EXPECT_EQ(second.size(), QSize(1684, 1190));
    EXPECT_TRUE(zip->contains(QStringLiteral("ppt/slides/slide3.xml")));
    EXPECT_FALSE(zip->contains(QStringLiteral("ppt/slides/slide4.xml")));
    expectNoLeftovers();
}

TEST_F(DocConversions, ToolsAreReachedByTheirIds)
{
    const QString txt = file(QStringLiteral("一.txt"), "一行");
    EXPECT_EQ(OfficeOps::perform(QStringLiteral("doc2pdf"), {txt}, {}, report()).done,
              QStringList{path(QStringLiteral("一.pdf"))});
    // The PDF just made is the input of the next two calls, so a failure in doc2pdf makes those
    // fail as well.
    const QString pdf = path(QStringLiteral("一.pdf"));
    EXPECT_EQ(OfficeOps::perform(QStringLiteral("pdf2docx"), {pdf}, {}, report()).done,
              QStringList{path(QStringLiteral("一.docx"))});
    EXPECT_EQ(OfficeOps::perform(QStringLiteral("pdf2pptx"), {pdf}, {}, report()).done,
              QStringList{path(QStringLiteral("一.pptx"))});
    EXPECT_EQ(OfficeOps::perform(QStringLiteral("ocr"), {}, {}, report()).done, QStringList());
}

TEST_F(DocConversions, LayoutAndPdfWritingWorkOnTheWorkerThread)
{
    testsupport::FakeMainQueue main;
    const QString input = file(QStringLiteral("后台.docx"), sampleDocx());
    Result outcome;
    OfficeOps::runInBackground(
        QStringLiteral("doc2pdf"), {input}, {}, [this](const QString& line) { progress << line; },
        [&outcome](const Result& result) { outcome = result; });
    // The order matters. waitForDone() blocks until the worker has finished, and runReady() then
    // runs what waits for the main thread. The other way round, the callbacks might not be queued
    // yet, and progress and outcome would be checked while still empty. Both are captured by
    // reference or through this, so they must live until then.
    QThreadPool::globalInstance()->waitForDone();
    main.runReady();
    EXPECT_EQ(progress, QStringList{QStringLiteral("正在转换 1/1：后台.docx")});
    ASSERT_EQ(outcome.done, QStringList{path(QStringLiteral("后台.pdf"))});
    EXPECT_TRUE(pageText(outcome.done.first(), 1).contains(QStringLiteral("居中")));
}
