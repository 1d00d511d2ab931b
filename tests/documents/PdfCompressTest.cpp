#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "documents/OfficeOps.h"
#include "platform/QpdfDocument.h"

#include <QFileInfo>

using namespace OfficeOps;
using fixtures::OfficeTest;
using fixtures::PdfBuilder;

namespace {

// A scan: each page one big picture and no text.
QByteArray scannedPdf(int pages)
{
    QList<fixtures::Page> list;
    for (int i = 0; i < pages; ++i) {
        fixtures::Page page;
        page.size = QSizeF(200, 200);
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

// `pages` text pages that draw one 1600 × 1200 picture, named /Im, with `content`; the form /Fm draws
// with `form` through its matrix `formMatrix`.
QByteArray placedPicture(const QByteArray& content, const QByteArray& formMatrix, const QByteArray& form,
                         int pages)
{
    QByteArray text;
    for (int i = 0; i < 3; ++i)
        text += "BT /F1 10 Tf 36 " + QByteArray::number(800 - 14 * i) +
                " Td (A line of text that makes this page a text page, not a scan.) Tj ET\n";
    const QByteArray drawing = content + '\n' + text;
    static const QByteArray picture = fixtures::imageObject(fixtures::photo(1600, 1200));
    // 1 catalog, 2 page tree, 3 content, 4 picture, 5 form, 6 font, then the pages.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        QByteArray(),
        "<< /Length " + QByteArray::number(drawing.size()) + " >>\nstream\n" + drawing + "\nendstream",
        picture,
        "<< /Type /XObject /Subtype /Form /BBox [0 0 400 300] /Matrix " + formMatrix +
            " /Resources << /XObject << /Im 4 0 R /Fm 5 0 R >> >> /Length " +
            QByteArray::number(form.size()) + " >>\nstream\n" + form + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 6 0 R >> "
            "/XObject << /Im 4 0 R /Fm 5 0 R >> >> /Contents 3 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return fixtures::pdfOf(objects);
}

// pdfimages: width × height of the first picture.
QSize firstPictureSize(const QString& pdf)
{
    const QList<QByteArray> rows = fixtures::run("pdfimages", {"-list", pdf}).out.split('\n');
    if (rows.size() < 3)
        return {};
    const QList<QByteArray> columns = rows[2].simplified().split(' ');
    return columns.size() < 5 ? QSize() : QSize(columns[3].toInt(), columns[4].toInt());
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

TEST_F(OfficeTest, CompressTurnsAScanIntoScreenSizedPictures)
{
    const QString scan = file("扫描.pdf", scannedPdf(2));
    QStringList lines;
    const Result result = pdfCompress({scan}, [&lines](const QString& l) { lines.append(l); });
    EXPECT_EQ(lines, QStringList{"压缩 1/1：扫描.pdf"});
    ASSERT_EQ(result.done, QStringList{path("扫描_压缩.pdf")});
    EXPECT_TRUE(result.failed.isEmpty());
    const QString out = result.done[0];
    EXPECT_LT(sizeOf(out), qint64(sizeOf(scan) * 0.9));
    EXPECT_EQ(fixtures::pageCount(out), 2);
    EXPECT_EQ(fixtures::pageSize(out, 2), QSizeF(200, 200));
    EXPECT_TRUE(fixtures::qpdfCheck(out));
    expectNoLeftovers();

    EXPECT_EQ(pdfCompress({scan}, [](const QString&) {}).done, QStringList{path("扫描_压缩 2.pdf")});
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressShrinksPicturesOfATextDocumentAndKeepsItsText)
{
    fixtures::Page page = fixtures::linesPage(sentences(3));
    page.images = {{fixtures::photo(1600, 1200), QRectF(36, 200, 400, 300)}};
    const QString report = file("报告.pdf", fixtures::miniPdf({page}));
    const Result result = pdfCompress({report}, [](const QString&) {});
    ASSERT_EQ(result.done, QStringList{path("报告_压缩.pdf")});
    EXPECT_LT(sizeOf(result.done[0]), sizeOf(report) / 4);
    EXPECT_EQ(fixtures::pageText(result.done[0], 1), fixtures::pageText(report, 1));
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressGivesEachPictureTheSizeItsLargestPlacementNeedsAt150Dpi)
{
    struct Case {
        QByteArray content;
        QByteArray formMatrix;
        QSize pixels;
        int pages = 1;
    };
    const QList<Case> cases = {
        // 400 × 300 points are 833.3 × 625 pixels at 150 dpi.
        {"q 400 0 0 300 36 200 cm /Im Do Q", "[1 0 0 1 0 0]", {834, 625}},
        // Placed twice: the larger placement counts.
        {"q 100 0 0 75 36 200 cm /Im Do Q q 200 0 0 150 36 400 cm /Im Do Q", "[1 0 0 1 0 0]", {417, 313}},
        // Through a form that halves it, inside a page transformation that doubles it.
        {"q 2 0 0 2 0 0 cm /Fm Do Q", "[0.5 0 0 0.5 0 0]", {834, 625}},
        {"/Fm Do", "[0.5 0 0 0.5 0 0]", {417, 313}},
        // The same form on every page of a long document, as a letterhead is.
        {"/Fm Do", "[0.5 0 0 0.5 0 0]", {417, 313}, 40},
        // Turned a quarter: its 1200 pixels of height lie along 400 points.
        {"q 0 300 -400 0 500 100 cm /Im Do Q", "[1 0 0 1 0 0]", {1112, 834}},
        // Drawn larger than its pixels: kept at full size.
        {"q 1000 0 0 750 0 0 cm /Im Do Q", "[1 0 0 1 0 0]", {1600, 1200}},
    };
    for (const Case& c : cases) {
        const QString doc =
            file("图.pdf", placedPicture(c.content, c.formMatrix, "q 400 0 0 300 0 0 cm /Im Do Q", c.pages));
        const Result result = pdfCompress({doc}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << c.content.constData();
        EXPECT_EQ(firstPictureSize(result.done[0]), c.pixels) << c.content.constData();
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
        QFile::remove(doc);
        QFile::remove(result.done[0]);
    }
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressSizesPicturesByTheirPlacementAloneAndKeepsThoseItCannotMeasure)
{
    struct Case {
        QByteArray form;
        QSize pixels; // invalid: kept whole, so the file cannot shrink
    };
    const QList<Case> cases = {
        {"q 400 0 0 300 0 0 cm /Im Do Q", {834, 625}},
        // A form that draws itself at its own size shows its picture at that size, however deep it goes.
        {"q 400 0 0 300 0 0 cm /Im Do Q /Fm Do", {834, 625}},
        // One that draws itself twice as large each time has no largest size.
        {"q 400 0 0 300 0 0 cm /Im Do Q 2 0 0 2 0 0 cm /Fm Do", {}},
    };
    for (const Case& c : cases) {
        QByteArray bytes = placedPicture("/Fm Do", "[1 0 0 1 0 0]", c.form, 1);
        // A damaged page tree that names no page size anywhere (same length, so the cross-reference holds).
        ASSERT_GT(bytes.count("/MediaBox"), 0);
        bytes.replace("/MediaBox", "/MediaBix");
        const QString report = file("报告.pdf", bytes);
        const Result result = pdfCompress({report}, [](const QString&) {});
        QFile::remove(report);
        if (!c.pixels.isValid()) {
            EXPECT_TRUE(result.done.isEmpty()) << c.form.constData();
            continue;
        }
        ASSERT_EQ(result.done, QStringList{path("报告_压缩.pdf")}) << c.form.constData();
        EXPECT_EQ(firstPictureSize(result.done[0]), c.pixels) << c.form.constData();
        QFile::remove(result.done[0]);
    }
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
    ASSERT_EQ(bytes.count("/Height 9600"), 1);
    bytes.replace("/Height 9600", "/Height 1200"); // same length, so the cross-reference holds
    const QString report = file("报告.pdf", bytes);
    const Result result = pdfCompress({report}, [](const QString&) {});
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
    ASSERT_TRUE(fixtures::compactWithQpdf(loose, text));
    const Result result = pdfCompress({text}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"文字.pdf", "文字型 PDF 本来就很紧凑，再压就要把文字变成图片了（现在 " +
                                               sizeText(text) + "）"}}));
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
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"小图.pdf", "已经是压缩过的图，省不下空间（现在 " + sizeText(small) + "）"},
                              {"坏.pdf", "打不开，可能需要密码"}}));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressRefusesADocumentWithoutPicturesAsOneOfText)
{
    // Too little text for a text document, but nothing in it is a picture either: it is not a scan.
    const QString text = "文字型 PDF 本来就很紧凑，再压就要把文字变成图片了（现在 ";
    QList<fixtures::Page> titles;
    for (int i = 1; i <= 3; ++i)
        titles.append(fixtures::linesPage({QStringLiteral("Chapter %1").arg(i)}));
    PdfBuilder drawing;
    for (int p = 0; p < 3; ++p) {
        QByteArray lines = "0.5 w 0 0 1 RG\n";
        for (int i = 0; i < 300; ++i)
            lines += QByteArray::number(20 + i) + " 20 m " + QByteArray::number(575 - i) + " 820 l S\n";
        drawing.page(lines, {});
    }
    struct Case {
        const char* what;
        QByteArray pdf;
    };
    for (const Case& c : {Case{"a title on each page", fixtures::miniPdf(titles)},
                          Case{"a drawing of lines", drawing.pdf()}}) {
        const QString compact = path("紧凑.pdf");
        ASSERT_TRUE(fixtures::compactWithQpdf(file("loose.pdf", c.pdf), compact)) << c.what;
        const Result result = pdfCompress({compact}, [](const QString&) {});
        EXPECT_TRUE(result.done.isEmpty()) << c.what;
        EXPECT_EQ(result.failed, (QList<Failure>{{"紧凑.pdf", text + sizeText(compact) + "）"}})) << c.what;
        QFile::remove(compact);
    }
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressDrawsScanPagesWhosePicturesItCannotShrinkAndKeepsThoseItCannotDraw)
{
    // Both pages show a picture stored in a way the rewrite does not re-encode (a JPEG compressed once more),
    // so a copy made of page pictures wins; page 2 is far too large to draw at 150 pixels per inch and
    // stays as it is.
    PdfBuilder b;
    const QByteArray chained = "/Type /XObject /Subtype /Image /Width 800 /Height 800 /ColorSpace /DeviceRGB "
                               "/BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]";
    const auto resources = [&](quint32 seed) {
        const int picture =
            b.stream(chained, fixtures::flate(fixtures::jpegOf(fixtures::photo(800, 800, seed), 95)));
        return "/XObject << /Im " + PdfBuilder::ref(picture) +
               " >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    };
    b.page("q 200 0 0 200 0 0 cm /Im Do Q BT /F1 12 Tf 10 10 Td (one) Tj ET", resources(1), {200, 200});
    b.page("q 200 0 0 200 0 0 cm /Im Do Q BT /F1 12 Tf 10 300 Td (Poster) Tj ET", resources(2),
           {14400, 14400});
    const QString doc = file("海报.pdf", b.pdf());
    const Result result = pdfCompress({doc}, [](const QString&) {});
    ASSERT_EQ(result.done.size(), 1);
    EXPECT_EQ(fixtures::pageCount(result.done[0]), 2);
    EXPECT_EQ(fixtures::pageText(result.done[0], 1), QString()) << "drawn as a picture";
    EXPECT_EQ(fixtures::pagePictures(result.done[0], 1).value(0).size, QSize(416, 416));
    EXPECT_EQ(fixtures::pageSize(result.done[0], 2), QSizeF(14400, 14400));
    EXPECT_EQ(fixtures::pageText(result.done[0], 2), QStringLiteral("Poster"));
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressWithoutATemporaryFolderSaysWhyNothingShrank)
{
    // No candidate can be written; the document itself opens well.
    const QString scan = file("扫描.pdf", scannedPdf(1));
    qputenv("TMPDIR", file("不是文件夹", "x").toLocal8Bit());
    const Result result = pdfCompress({scan}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"扫描.pdf", "已经是压缩过的图，省不下空间（现在 " + sizeText(scan) + "）"}}));
    EXPECT_EQ(fixtures::entries(workDir()), (QStringList{"不是文件夹", "扫描.pdf"}));
}

namespace {

// A fax-coded (CCITT group 4) picture of a white sheet: every row codes as "same as the row above".
QByteArray whiteSheetG4(int rows)
{
    QByteArray bits(rows / 8 + 8, '\0');
    int at = 0;
    const auto put = [&](bool bit) {
        if (bit)
            bits[at / 8] = char(bits[at / 8] | (0x80 >> (at % 8)));
        ++at;
    };
    for (int r = 0; r < rows; ++r)
        put(true);
    for (int eol = 0; eol < 2; ++eol)
        for (int i = 0; i < 12; ++i)
            put(i == 11);
    return bits.left((at + 7) / 8);
}

QByteArray faxPicture(int width, int height)
{
    return "/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
           QByteArray::number(height) +
           " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
           "/DecodeParms << /K -1 /Columns " +
           QByteArray::number(width) + " /Rows " + QByteArray::number(height) + " >>";
}

const QByteArray kHelvetica = " /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

} // namespace

TEST_F(OfficeTest, CompressTellsABlackAndWhiteScanApartBeforeAnyWork)
{
    // Pages that show only pictures of one bit a pixel are scans as small as they get; anything else is not.
    PdfBuilder b;
    const int fax = b.stream(faxPicture(2480, 3508), whiteSheetG4(3508));
    const int bits = b.stream("/Type /XObject /Subtype /Image /Width 800 /Height 800 /ColorSpace /DeviceGray "
                              "/BitsPerComponent 1 /Filter /FlateDecode",
                              fixtures::flate(QByteArray(100 * 800, '\x55')));
    const int stencil = b.stream("/Type /XObject /Subtype /Image /Width 800 /Height 800 /ImageMask true",
                                 QByteArray(100 * 800, '\x0f'));
    const int grey = b.picture(fixtures::photo(400, 400));
    const auto page = [&](int picture, const QByteArray& text = {}) {
        b.page("q 595 0 0 842 0 0 cm /Im Do Q " + text,
               "/XObject << /Im " + PdfBuilder::ref(picture) + " >>" + kHelvetica);
    };
    page(fax);
    page(bits);
    page(stencil);
    page(fax, "BT /F1 10 Tf 36 36 Td (Recognised text over the scan) Tj ET");
    page(grey);
    b.page({}, {});
    const QString doc = file("扫描.pdf", b.pdf());
    std::unique_ptr<platform::QpdfDocument> opened = platform::QpdfDocument::open(doc).document;
    ASSERT_TRUE(opened);
    std::vector<bool> bilevel;
    for (const platform::PagePictures& p : opened->surveyPictures())
        bilevel.push_back(p.bilevelScan);
    EXPECT_EQ(bilevel, (std::vector<bool>{true, true, true, false, false, false}));
}

TEST_F(OfficeTest, CompressRefusesAFaxCodedScanAsAlreadyCompressed)
{
    PdfBuilder b;
    for (int i = 0; i < 5; ++i) {
        const int fax = b.stream(faxPicture(2480, 3508), whiteSheetG4(3508));
        b.page("q 595 0 0 842 0 0 cm /Im Do Q", "/XObject << /Im " + PdfBuilder::ref(fax) + " >>");
    }
    const QString scan = file("传真.pdf", b.pdf());
    ASSERT_EQ(fixtures::pageCount(scan), 5);
    const Result result = pdfCompress({scan}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"传真.pdf", "已经是压缩过的图，省不下空间（现在 " + sizeText(scan) + "）"}}));
    expectNoLeftovers();
}
