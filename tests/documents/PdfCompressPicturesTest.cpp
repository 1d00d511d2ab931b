// Compression's pictures: each brought to what its largest use needs, whatever draws it and whatever its
// colour space, and content that would take more memory than any file deserves read only so far.
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "documents/OfficeOps.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace OfficeOps;
using fixtures::OfficeTest;
using fixtures::PdfBuilder;

namespace {

// 150 dpi of 500 × 375 points, and of 250 × 187.5.
constexpr QSize kLarge(1042, 782);
constexpr QSize kQuarterPage(521, 391);

const QByteArray& ringsJpeg()
{
    static const QByteArray bytes = fixtures::jpegOf(fixtures::rings(2400, 1800, 48), 90);
    return bytes;
}

QSize pictureSize(const QString& pdf, int page, const QString& name)
{
    for (const fixtures::PictureInfo& p : fixtures::pagePictures(pdf, page))
        if (p.name == name)
            return p.size;
    return {};
}

// The worst block of a copy that looks as its original did. The renderer scales pictures of different sizes
// a fraction of a pixel apart, which costs a few grey levels where the detail is finest; a picture with a
// tenth of the pixels it needs is 45 or more off.
constexpr double kLooksTheSame = 16;

// How far apart one page of two files looks, drawn at 100 dpi.
double pageDifference(const QString& a, const QString& b, int page = 1)
{
    return fixtures::worstBlockDifference(fixtures::renderGrey(a, page, 100),
                                          fixtures::renderGrey(b, page, 100));
}

// Runs `work` in a child process whose address space is limited to `bytes`; its exit code, or -1 when
// it did not end normally (killed, or out of memory).
int runLimited(qint64 bytes, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        setrlimit(RLIMIT_AS, &limit);
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(OfficeTest, CompressReadsAContentStreamBombWithinBoundedMemory)
{
    // Page 1's content inflates to 1 GiB: it is read up to the limit only, and its picture keeps its size;
    // page 2 is an ordinary page whose picture shrinks. All of it under a 512 MB address space.
    PdfBuilder b;
    const QByteArray photo = fixtures::jpegOf(fixtures::photo(1600, 1200), 90);
    const int big = b.jpeg(photo, {1600, 1200});
    const int other = b.jpeg(photo, {1600, 1200});
    const int bomb =
        b.stream("/Filter /FlateDecode", fixtures::inflatingTo("q 100 0 0 75 36 36 cm /Im Do Q\n",
                                                               "q 1 0 0 1 0 0 cm Q\n", 1LL << 30));
    b.pageOf(bomb, "/XObject << /Im " + PdfBuilder::ref(big) + " >>");
    b.page("q 100 0 0 75 36 36 cm /Im Do Q", "/XObject << /Im " + PdfBuilder::ref(other) + " >>");
    const QString doc = file("炸弹.pdf", b.pdf());
    ASSERT_LT(QFileInfo(doc).size(), 4 << 20);

    const int code = runLimited(512LL << 20, [&doc] {
        const Result result = pdfCompress({doc}, [](const QString&) {});
        return result.done.size() == 1 && result.failed.isEmpty() ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    const QString out = path("炸弹_压缩.pdf");
    EXPECT_EQ(pictureSize(out, 1, "/Im"), QSize(1600, 1200));
    EXPECT_EQ(pictureSize(out, 2, "/Im"), QSize(209, 157));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressGivesAPictureTheSizeOfItsLargestUseWhateverDrawsIt)
{
    // A 2400 × 1800 photo drawn 40 × 30 points on the page and 500 × 375 points by something else; a
    // second photo drawn small makes every case worth an output, and a line of text a text document.
    const QByteArray small =
        "q 40 0 0 30 36 36 cm /Im Do Q q 100 0 0 75 100 36 cm /Other Do Q BT /F1 10 Tf 36 "
        "800 Td (A line of text that makes this page a text page, not a scan.) Tj ET\n";
    const auto pictures = [](PdfBuilder& b) {
        const int im = b.jpeg(ringsJpeg(), {2400, 1800});
        const int other = b.jpeg(fixtures::jpegOf(fixtures::photo(1600, 1200), 90), {1600, 1200});
        return std::make_pair(
            im, "/XObject << /Im " + PdfBuilder::ref(im) + " /Other " + PdfBuilder::ref(other) +
                    " >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    };
    struct Case {
        const char* what;
        std::function<void(PdfBuilder&)> build;
        QSize expected;
    };
    const QList<Case> cases = {
        {"tiling pattern",
         [&](PdfBuilder& b) {
             const auto [im, xobjects] = pictures(b);
             const int cell =
                 b.stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 500 375] "
                          "/XStep 500 /YStep 375 /Matrix [1 0 0 1 50 300] /Resources << /XObject << /Im " +
                              PdfBuilder::ref(im) + " >> >>",
                          "q 500 0 0 375 0 0 cm /Im Do Q");
             b.page(small + "q /Pattern cs /P0 scn 50 300 500 375 re f Q",
                    xobjects + " /Pattern << /P0 " + PdfBuilder::ref(cell) + " >>");
         },
         kLarge},
        {"stamp annotation",
         [&](PdfBuilder& b) {
             const auto [im, xobjects] = pictures(b);
             const int form =
                 b.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 75] /Resources << /XObject << /Im " +
                              PdfBuilder::ref(im) + " >> >>",
                          "q 100 0 0 75 0 0 cm /Im Do Q");
             const int stamp =
                 b.add("<< /Type /Annot /Subtype /Stamp /Rect [50 300 550 675] /F 4 /AP << /N " +
                       PdfBuilder::ref(form) + " >> >>");
             b.page(small, xobjects, {595, 842}, "/Annots [" + PdfBuilder::ref(stamp) + "]");
         },
         kLarge},
        {"page whose unit is 12.5 points",
         [&](PdfBuilder& b) {
             const auto [im, xobjects] = pictures(b);
             (void)im;
             b.page(small, xobjects);
             b.page("q 40 0 0 30 4 24 cm /Im Do Q", xobjects, {48, 67}, "/UserUnit 12.5");
         },
         kLarge},
        {"soft mask's group",
         [&](PdfBuilder& b) {
             const auto [im, xobjects] = pictures(b);
             const int group =
                 b.stream("/Type /XObject /Subtype /Form /Group << /S /Transparency /CS /DeviceGray >> "
                          "/BBox [0 0 595 842] /Resources << /XObject << /Im " +
                              PdfBuilder::ref(im) + " >> >>",
                          "q 500 0 0 375 50 300 cm /Im Do Q");
             b.page(small + "q /GS0 gs 0 0 1 rg 50 300 500 375 re f Q",
                    xobjects + " /ExtGState << /GS0 << /SMask << /S /Luminosity /G " +
                        PdfBuilder::ref(group) + " >> >> >>");
         },
         kLarge},
        // Type 3 glyphs are not followed: the picture keeps its size.
        {"Type 3 glyph",
         [&](PdfBuilder& b) {
             const auto [im, xobjects] = pictures(b);
             const int glyph = b.stream({}, "1000 0 d0 q 1000 0 0 750 0 0 cm /Im Do Q");
             const int font =
                 b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 750] /FontMatrix [0.001 0 0 "
                       "0.001 0 0] /CharProcs << /a " +
                       PdfBuilder::ref(glyph) +
                       " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths "
                       "[1000] /Resources << /XObject << /Im " +
                       PdfBuilder::ref(im) + " >> >> >>");
             b.page(small + "BT /T3 500 Tf 50 300 Td (a) Tj ET",
                    QByteArray(xobjects).replace("/Font << ", "/Font << /T3 " + PdfBuilder::ref(font) + ' '));
         },
         {2400, 1800}},
    };
    for (const Case& c : cases) {
        PdfBuilder builder;
        c.build(builder);
        const QString doc = file("图.pdf", builder.pdf());
        const Result result = pdfCompress({doc}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << c.what;
        EXPECT_EQ(pictureSize(result.done[0], 1, "/Im"), c.expected) << c.what;
        EXPECT_EQ(pictureSize(result.done[0], 1, "/Other"), QSize(209, 157)) << c.what;
        // Judged by the renderer: the large use looks as it did, block by block.
        EXPECT_LT(pageDifference(doc, result.done[0]), kLooksTheSame) << c.what;
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0])) << c.what;
        QFile::remove(doc);
        QFile::remove(result.done[0]);
    }

    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressShrinksPicturesOfEveryColourSpaceAndInlineImages)
{
    // Each picture 1200 × 900, drawn 250 points wide; the output keeps its colour space where a JPEG can
    // carry it, and looks as the input did.
    const QImage picture = fixtures::rings(1200, 900, 40);
    for (const fixtures::ColourPicture& c : fixtures::colourPictures()) {
        PdfBuilder b;
        const int id = c.build(b, picture);
        b.page("0.9 0.9 0.6 rg 0 0 595 842 re f q 250 0 0 187.5 100 400 cm /Im Do Q",
               "/XObject << /Im " + PdfBuilder::ref(id) + " >>");
        const QString doc = file("图.pdf", b.pdf());
        const Result result = pdfCompress({doc}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << c.what;
        const QList<fixtures::PictureInfo> pictures = fixtures::pagePictures(result.done[0], 1);
        ASSERT_EQ(pictures.size(), 1) << c.what;
        EXPECT_EQ(pictures[0].size, kQuarterPage) << c.what;
        EXPECT_EQ(pictures[0].filter, "/DCTDecode") << c.what;
        EXPECT_TRUE(pictures[0].colourSpace.startsWith(c.colourSpace))
            << c.what << ": " << pictures[0].colourSpace.toStdString();
        EXPECT_LT(pageDifference(doc, result.done[0]), kLooksTheSame) << c.what;
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0])) << c.what;
        QFile::remove(doc);
        QFile::remove(result.done[0]);
    }

    // Inline images, six of 300 × 225 drawn 60 × 45 points, in the page's own content.
    const QByteArray data =
        fixtures::flate(fixtures::rgbSamples(fixtures::rings(300, 225, 30))).toHex() + '>';
    QByteArray content;
    for (int i = 0; i < 6; ++i)
        content += "q 60 0 0 45 " + QByteArray::number(50 + 80 * i) +
                   " 600 cm BI /W 300 /H 225 /BPC 8 /CS /RGB /F [/AHx /Fl] ID\n" + data + "\nEI Q\n";
    PdfBuilder b;
    b.page(content, {});
    const QString doc = file("内嵌.pdf", b.pdf());
    const Result result = pdfCompress({doc}, [](const QString&) {});
    ASSERT_EQ(result.done.size(), 1);
    const QList<fixtures::PictureInfo> pictures = fixtures::pagePictures(result.done[0], 1);
    ASSERT_EQ(pictures.size(), 6);
    for (const fixtures::PictureInfo& p : pictures) {
        EXPECT_EQ(p.size, QSize(125, 94));
        EXPECT_EQ(p.filter, "/DCTDecode");
    }
    EXPECT_LT(pageDifference(doc, result.done[0]), kLooksTheSame);
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressDecodesAJpeg2000PictureOnlyAsFarAsItsPlacementNeeds)
{
    // 2400 × 1800 stored as JPEG 2000 (by OpenJPEG's own command), drawn 250 points wide: 521 pixels are
    // needed, and the first halving of the stored sizes, 1200, is the one decoded.
    const QString ppm = path("图.ppm");
    const QString jp2 = path("图.jp2");
    ASSERT_TRUE(fixtures::rings(2400, 1800, 160).convertToFormat(QImage::Format_RGB888).save(ppm, "PPM"));
    ASSERT_EQ(fixtures::run("opj_compress", {"-i", ppm, "-o", jp2, "-r", "10"}).exitCode, 0);
    PdfBuilder b;
    const int picture =
        b.stream("/Type /XObject /Subtype /Image /Width 2400 /Height 1800 /BitsPerComponent 8 "
                 "/Filter /JPXDecode",
                 testsupport::readFile(jp2));
    b.page("q 250 0 0 187.5 100 400 cm /Im Do Q", "/XObject << /Im " + PdfBuilder::ref(picture) + " >>");
    QFile::remove(ppm);
    QFile::remove(jp2);
    const QString doc = file("图.pdf", b.pdf());
    const Result result = pdfCompress({doc}, [](const QString&) {});
    ASSERT_EQ(result.done.size(), 1);
    const QList<fixtures::PictureInfo> pictures = fixtures::pagePictures(result.done[0], 1);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].size, kQuarterPage);
    EXPECT_EQ(pictures[0].filter, "/DCTDecode");
    EXPECT_EQ(pictures[0].colourSpace, "/DeviceRGB");
    EXPECT_LT(pageDifference(doc, result.done[0]), kLooksTheSame);
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
    expectNoLeftovers();
}
