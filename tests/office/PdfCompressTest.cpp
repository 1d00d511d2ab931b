/*
 * Runs pdfCompress on PDFs built on the spot and checks the done and failed lists it returns.
 * Outputs are read back with the poppler and qpdf tools, so the checks do not lean on the code
 * under test. Some inputs have room to shrink, some are compact already, and some are bent so that
 * a careless rewrite would lose a page or picture detail. Sources stay in the working folder
 * during the run, because sizes and texts are compared with them afterwards.
 */
#include "OfficeTest.h"
#include "office/OfficeOps.h"

#include <QFileInfo>

using namespace OfficeOps;
using fixtures::OfficeTest;

namespace {

// A scan: each page one big picture and no text.
QByteArray scannedPdf(int pages)
{
    QList<fixtures::Page> list;
    for (int i = 0; i < pages; ++i) {
        fixtures::Page page;
        page.size = QSizeF(200, 200);
        // The seed differs per page, so the pages do not share one picture. 800 pixels across 200
        // points make 288 pixels per inch, which leaves plenty to gain by scaling down.
        page.images = {{fixtures::photo(800, 800, quint32(i + 1)), QRectF(0, 0, 200, 200)}};
        list.append(page);
    }
    return fixtures::miniPdf(list);
}

QStringList sentences(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("Line %1 of a document that is made of text and nothing else.").arg(i);
    return lines;
}

qint64 sizeOf(const QString& path)
{
    // QFileInfo gives 0 for a missing file, so a "smaller than" check alone does not prove that an
    // output exists; the checks that open the output do.
    return QFileInfo(path).size();
}

} // namespace

TEST_F(OfficeTest, CompressTurnsAScanIntoScreenSizedPictures)
{
    const QString scan = file("扫描.pdf", scannedPdf(2));
    QStringList lines;
    const Result result = pdfCompress({scan}, [&lines](const QString& l) { lines.append(l); });
    EXPECT_EQ(lines, QStringList{"压缩 1/1：扫描.pdf"});
    // ASSERT rather than EXPECT, because done[0] is read below and an empty list must end the test
    // here.
    ASSERT_EQ(result.done, QStringList{path("扫描_压缩.pdf")});
    EXPECT_TRUE(result.failed.isEmpty());
    const QString out = result.done[0];
    // A token saving is not enough: the output has to be under nine tenths of the source.
    EXPECT_LT(sizeOf(out), qint64(sizeOf(scan) * 0.9));
    EXPECT_EQ(fixtures::pageCount(out), 2);
    EXPECT_EQ(fixtures::pageSize(out, 2), QSizeF(200, 200));
    EXPECT_TRUE(fixtures::qpdfCheck(out));
    expectNoLeftovers();

    // The first output still holds the plain name, so a second run must pick a numbered one
    // instead of overwriting it.
    EXPECT_EQ(pdfCompress({scan}, [](const QString&) {}).done, QStringList{path("扫描_压缩 2.pdf")});
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressShrinksPicturesOfATextDocumentAndKeepsItsText)
{
    fixtures::Page page = fixtures::linesPage(sentences(3));
    // 1600 pixels over 400 points is again 288 per inch, so the picture can shrink while the text
    // lines stay text.
    page.images = {{fixtures::photo(1600, 1200), QRectF(36, 200, 400, 300)}};
    const QString report = file("报告.pdf", fixtures::miniPdf({page}));
    const Result result = pdfCompress({report}, [](const QString&) {});
    ASSERT_EQ(result.done, QStringList{path("报告_压缩.pdf")});
    EXPECT_LT(sizeOf(result.done[0]), sizeOf(report) / 4);
    // Comparing with the source's own text catches a page that was turned into a picture, since
    // pdftotext would then find nothing.
    EXPECT_EQ(fixtures::pageText(result.done[0], 1), fixtures::pageText(report, 1));
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressKeepsPicturesWholeOnAPageWithoutASize)
{
    fixtures::Page page = fixtures::linesPage(sentences(3));
    page.images = {{fixtures::photo(1600, 1200), QRectF(36, 200, 400, 300)}};
    QByteArray bytes = fixtures::miniPdf({page});
    // A damaged page tree that names no page size anywhere (same length, so the cross-reference holds).
    ASSERT_GT(bytes.count("/MediaBox"), 0);
    bytes.replace("/MediaBox", "/MediaBix");
    const QString report = file("报告.pdf", bytes);
    const Result result = pdfCompress({report}, [](const QString&) {});
    ASSERT_EQ(result.done, QStringList{path("报告_压缩.pdf")});
    const QList<QByteArray> rows = fixtures::run("pdfimages", {"-list", result.done[0]}).out.split('\n');
    // pdfimages prints a header, a rule and then one row per picture, so rows[2] is the first
    // picture. With no picture, the piece after the last line break still makes three rows; the
    // column count below catches that case.
    ASSERT_GE(rows.size(), 3);
    const QList<QByteArray> columns = rows[2].simplified().split(' ');
    ASSERT_GE(columns.size(), 5);
    // Columns 3 and 4 are width and height. Without a page size the usual scaling has nothing
    // reliable to go by, so all 1600x1200 pixels must survive.
    EXPECT_EQ(columns[3] + 'x' + columns[4], QByteArray("1600x1200"));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressLeavesAPictureWhoseDataFarOutgrowsItsSizeAsItIs)
{
    // A picture stream that inflates to eight times what its size declares: read whole, such a stream
    // can be made to fill any memory, so its reading stops and the picture stays untouched.
    fixtures::Page page = fixtures::linesPage(sentences(3));
    QImage tall(1600, 9600, QImage::Format_RGB888);
    tall.fill(QColor(40, 90, 160));
    page.images = {{tall, QRectF(36, 200, 400, 300)}};
    QByteArray bytes = fixtures::miniPdf({page});
    // Exactly one match makes sure that the replacement changes this picture's height and nothing
    // else.
    ASSERT_EQ(bytes.count("/Height 9600"), 1);
    bytes.replace("/Height 9600", "/Height 1200"); // same length, so the cross-reference holds
    const QString report = file("报告.pdf", bytes);
    const Result result = pdfCompress({report}, [](const QString&) {});
    // Both outcomes are accepted: with no output the loop does nothing, and with one the picture
    // must not have been re-encoded as JPEG.
    for (const QString& out : result.done) {
        const QByteArray list = fixtures::run("pdfimages", {"-list", out}).out;
        EXPECT_FALSE(list.contains("jpeg")) << list.constData();
    }
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressLeavesACompactTextDocumentAlone)
{
    QList<fixtures::Page> pages;
    for (int i = 0; i < 4; ++i)
        pages.append(fixtures::linesPage(sentences(30)));
    const QString loose = file("loose.pdf", fixtures::miniPdf(pages));
    const QString text = path("文字.pdf");
    // Packing the file with qpdf first takes away what a plain rewrite could save; otherwise the
    // loose fixture might still shrink.
    ASSERT_TRUE(fixtures::compactWithQpdf(loose, text));
    const Result result = pdfCompress({text}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"文字.pdf", "文字型 PDF 本来就很紧凑，再压就要把文字变成图片了（现在 " +
                                               sizeText(text) + "）"}}));
    // The folder holds just the two inputs, so a refused document leaves no output file behind.
    EXPECT_EQ(fixtures::entries(workDir()), (QStringList{"loose.pdf", "文字.pdf"}));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressSaysWhyAScanCannotShrink)
{
    // A scan of an empty sheet, stored compactly already: nothing to gain.
    fixtures::Page page;
    page.size = QSizeF(200, 200);
    QImage blank(100, 100, QImage::Format_RGB32);
    blank.fill(Qt::white);
    page.images = {{blank, QRectF(0, 0, 200, 200)}};
    const QString small = path("小图.pdf");
    ASSERT_TRUE(fixtures::compactWithQpdf(file("loose.pdf", fixtures::miniPdf({page})), small));
    const QString junk = file("坏.pdf", "junk");
    const Result result = pdfCompress({small, junk}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    // Failures come in input order, and a file that does not open gets a different reason from one
    // that opens but cannot shrink.
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"小图.pdf", "已经是压缩过的图，省不下空间（现在 " + sizeText(small) + "）"},
                              {"坏.pdf", "打不开，可能需要密码"}}));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressNeverDropsAPageThatCannotBeDrawn)
{
    // Page 2 is far too large to draw at 150 pixels per inch; a picture copy would lose it.
    fixtures::Page scan;
    scan.size = QSizeF(200, 200);
    scan.images = {{fixtures::photo(800, 800), QRectF(0, 0, 200, 200)}};
    fixtures::Page poster;
    // 14400 points are 200 inches, so at 150 pixels per inch the page would need 30000 x 30000
    // pixels.
    poster.size = QSizeF(14400, 14400);
    const QString doc = file("海报.pdf", fixtures::miniPdf({scan, poster}));
    const Result result = pdfCompress({doc}, [](const QString&) {});
    ASSERT_EQ(result.done.size(), 1);
    EXPECT_EQ(fixtures::pageSize(result.done[0], 2), QSizeF(14400, 14400));
    // The rewrite kept the picture as a picture of its page, not the page as a picture.
    EXPECT_EQ(fixtures::run("pdfimages", {"-list", result.done[0]}).out.count('\n'), 3);
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressWithoutATemporaryFolderSaysWhyNothingShrank)
{
    // No candidate can be written; the document itself opens well.
    const QString scan = file("扫描.pdf", scannedPdf(1));
    // TMPDIR names a plain file, so nothing can be created beneath it. The scan is written before
    // this and is of the kind that shrinks in the first test, which leaves the folder as the
    // cause.
    qputenv("TMPDIR", file("不是文件夹", "x").toLocal8Bit());
    const Result result = pdfCompress({scan}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"扫描.pdf", "已经是压缩过的图，省不下空间（现在 " + sizeText(scan) + "）"}}));
    EXPECT_EQ(fixtures::entries(workDir()), (QStringList{"不是文件夹", "扫描.pdf"}));
}
