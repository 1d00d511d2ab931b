// Compression's pictures: each brought to what its largest use needs, whatever draws it and whatever its
// colour space.
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "documents/OfficeOps.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QtEndian>
#include <functional>
#include <zlib.h>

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

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out += char(v);
    return out;
}

// The output's first page shows one picture, re-encoded as JPEG at `size` in a colour space whose name (or
// array, as qpdf shows it) begins with `space`, and looks as `original` does.
void expectOneJpeg(const QString& out, QSize size, const QString& space, const QString& original,
                   const char* what)
{
    const QList<fixtures::PictureInfo> pictures = fixtures::pagePictures(out, 1);
    ASSERT_EQ(pictures.size(), 1) << what;
    EXPECT_EQ(pictures[0].size, size) << what;
    EXPECT_EQ(pictures[0].filter, "/DCTDecode") << what;
    EXPECT_TRUE(pictures[0].colourSpace.startsWith(space))
        << what << ": " << pictures[0].colourSpace.toStdString();
    EXPECT_LT(pageDifference(original, out), kLooksTheSame) << what;
    EXPECT_TRUE(fixtures::qpdfCheck(out)) << what;
}

} // namespace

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
        EXPECT_EQ(fixtures::pictureSize(result.done[0], 1, "/Im"), c.expected) << c.what;
        EXPECT_EQ(fixtures::pictureSize(result.done[0], 1, "/Other"), QSize(209, 157)) << c.what;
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
        expectOneJpeg(result.done[0], kQuarterPage, c.colourSpace, doc, c.what);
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
    expectOneJpeg(result.done[0], kQuarterPage, "/DeviceRGB", doc, "JPEG 2000");
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressShrinksAJpegWhoseDecodeParametersOnlyRestateItsColourTransform)
{
    // tiff2pdf marks each JPEG it writes /ColorTransform 1, grey ones too: such a picture is an ordinary
    // JPEG. A transform that says otherwise than the data changes what a viewer shows, so that picture stays.
    const QImage grey = fixtures::rings(2400, 1800, 48).convertToFormat(QImage::Format_Grayscale8);
    struct Case {
        const char* what;
        QByteArray jpeg;
        QByteArray space;
        QByteArray parameters;
        QSize expected; // invalid: kept, so nothing shrinks
    };
    const QList<Case> cases = {
        {"grey, transform 1", fixtures::jpegOf(grey), "/DeviceGray", "<< /ColorTransform 1 >>", kLarge},
        {"grey, transform 0", fixtures::jpegOf(grey), "/DeviceGray", "<< /ColorTransform 0 >>", kLarge},
        {"colour, transform 1", ringsJpeg(), "/DeviceRGB", "<< /ColorTransform 1 >>", kLarge},
        {"colour, transform 1 in an array", ringsJpeg(), "/DeviceRGB", "[<< /ColorTransform 1 >>]", kLarge},
        {"colour, transform 0 over transformed data",
         ringsJpeg(),
         "/DeviceRGB",
         "<< /ColorTransform 0 >>",
         {}},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        const int im = b.jpeg(c.jpeg, {2400, 1800}, c.space, "/DecodeParms " + c.parameters);
        b.page("q 500 0 0 375 50 300 cm /Im Do Q BT /F1 10 Tf 36 800 Td (A line of text that makes this page "
               "a text page, not a scan.) Tj ET",
               "/XObject << /Im " + PdfBuilder::ref(im) +
                   " >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
        const QString doc = file("扫描.pdf", b.pdf());
        const Result result = pdfCompress({doc}, [](const QString&) {});
        if (!c.expected.isValid()) {
            EXPECT_TRUE(result.done.isEmpty()) << c.what;
            QFile::remove(doc);
            continue;
        }
        ASSERT_EQ(result.done.size(), 1) << c.what;
        expectOneJpeg(result.done[0], c.expected, c.space, doc, c.what);
        QFile::remove(doc);
        QFile::remove(result.done[0]);
    }
    expectNoLeftovers();
}

TEST_F(OfficeTest, CompressShrinksInlineIndexedPicturesHoweverTheirColourSpaceIsSpelled)
{
    // Six inline pictures of 300 × 225 drawn 60 × 45 points: 125 × 94 pixels are needed. The short names
    // of inline pictures reach into an indexed space's base too.
    const QImage picture = fixtures::rings(300, 225, 30);
    QByteArray cube;
    for (int i = 0; i < 216; ++i)
        cube += bytesOf({i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51});
    QByteArray colours;
    QByteArray greys;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            const auto level = [](int v) { return (v + 25) / 51; };
            colours += char(level(qRed(c)) * 36 + level(qGreen(c)) * 6 + level(qBlue(c)));
            if (x % 2 == 0)
                greys += char(qGray(c) / 16 << 4 | qGray(c) / 16);
        }
    }
    QByteArray greyTable;
    for (int i = 0; i < 16; ++i)
        greyTable += char(i * 17);
    struct Case {
        const char* what;
        QByteArray space;
        QByteArray resources;
        QByteArray bits;
        QByteArray samples;
        QString expected;
    };
    const QList<Case> cases = {
        {"short names", "[/I /RGB 215 <" + cube.toHex() + ">]", {}, "8", colours, "/DeviceRGB"},
        {"full names", "[/Indexed /DeviceRGB 215 <" + cube.toHex() + ">]", {}, "8", colours, "/DeviceRGB"},
        {"16 greys in 4 bits, short names",
         "[/I /G 15 <" + greyTable.toHex() + ">]",
         {},
         "4",
         greys,
         "/DeviceGray"},
        {"named in the page's resources", "/Cube",
         "/ColorSpace << /Cube [/Indexed /DeviceRGB 215 <" + cube.toHex() + ">] >>", "8", colours,
         "/DeviceRGB"},
    };
    for (const Case& c : cases) {
        const QByteArray data = fixtures::flate(c.samples).toHex() + '>';
        QByteArray content;
        for (int i = 0; i < 6; ++i)
            content += "q 60 0 0 45 " + QByteArray::number(50 + 80 * i) + " 600 cm BI /W 300 /H 225 /BPC " +
                       c.bits + " /CS " + c.space + " /F [/AHx /Fl] ID\n" + data + "\nEI Q\n";
        PdfBuilder b;
        b.page(content, c.resources);
        const QString doc = file("内嵌.pdf", b.pdf());
        const Result result = pdfCompress({doc}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << c.what;
        const QList<fixtures::PictureInfo> pictures = fixtures::pagePictures(result.done[0], 1);
        ASSERT_EQ(pictures.size(), 6) << c.what;
        for (const fixtures::PictureInfo& p : pictures) {
            EXPECT_EQ(p.size, QSize(125, 94)) << c.what;
            EXPECT_EQ(p.filter, "/DCTDecode") << c.what;
            EXPECT_EQ(p.colourSpace, c.expected) << c.what;
        }
        EXPECT_LT(pageDifference(doc, result.done[0]), kLooksTheSame) << c.what;
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0])) << c.what;
        QFile::remove(doc);
        QFile::remove(result.done[0]);
    }
    expectNoLeftovers();
}

namespace {

// A PNG file of a picture with its transparency: grey and alpha, or RGB and alpha.
QByteArray pngWithAlpha(const QImage& picture, bool grey)
{
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out(4, '\0');
        qToBigEndian(quint32(data.size()), out.data());
        out += type + data;
        QByteArray crc(4, '\0');
        const QByteArray covered = type + data;
        qToBigEndian(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(covered.constData()), uInt(covered.size()))),
            crc.data());
        return out + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(picture.width()), header.data());
    qToBigEndian(quint32(picture.height()), header.data() + 4);
    header[8] = 8;
    header[9] = grey ? 4 : 6;
    QByteArray rows;
    for (int y = 0; y < picture.height(); ++y) {
        rows += '\0';
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            rows +=
                grey ? bytesOf({qGray(c), qAlpha(c)}) : bytesOf({qRed(c), qGreen(c), qBlue(c), qAlpha(c)});
        }
    }
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", fixtures::flate(rows)) +
           chunk("IEND", {});
}

// A PAM file of a picture with its transparency, RGB and alpha, whose alpha the JPEG 2000 encoder takes for
// one more component.
QByteArray pamOf(const QImage& picture)
{
    QByteArray pam = "P7\nWIDTH " + QByteArray::number(picture.width()) + "\nHEIGHT " +
                     QByteArray::number(picture.height()) +
                     "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            pam += bytesOf({qRed(p), qGreen(p), qBlue(p), qAlpha(p)});
        }
    return pam;
}

// pdfimages: whether some picture of the file has a soft mask.
bool hasSoftMask(const QString& pdf)
{
    return fixtures::run("pdfimages", {"-list", pdf}).out.contains(" smask ");
}

} // namespace

TEST_F(OfficeTest, CompressShrinksAJpeg2000PictureWithItsOwnTransparency)
{
    // A JPEG 2000 picture that carries its transparency as a component of its own (/SMaskInData 1) becomes a
    // JPEG with a soft mask. The renderer cannot show such a picture, so the output is judged against the
    // same picture stored plainly with a soft mask.
    QImage picture = fixtures::rings(1200, 900, 40).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int alpha = x < 300 ? 0 : (std::hypot(x - 700, y - 450) < 300 ? 255 : 128);
            const QRgb c = picture.pixel(x, y);
            picture.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), alpha));
        }
    }
    const QByteArray background = "0.2 0.5 0.9 rg 0 0 595 842 re f q 250 0 0 187.5 100 400 cm /Im Do Q";
    struct Case {
        const char* what;
        bool grey;
        bool marked; // the JPEG 2000 file says which component is the transparency
    };
    for (const Case& c : {Case{"RGB and alpha", false, true}, Case{"grey and alpha", true, true},
                          Case{"RGB and a fourth component it does not name", false, false}}) {
        const QString source = path(c.marked ? "图.png" : "图.pam");
        const QString jp2 = path("图.jp2");
        ASSERT_TRUE(fixtures::writeFile(source, c.marked ? pngWithAlpha(picture, c.grey) : pamOf(picture)));
        ASSERT_EQ(fixtures::run("opj_compress", {"-i", source, "-o", jp2, "-r", "10"}).exitCode, 0) << c.what;
        PdfBuilder b;
        const int im = b.stream("/Type /XObject /Subtype /Image /Width 1200 /Height 900 /Filter /JPXDecode "
                                "/SMaskInData 1",
                                testsupport::readFile(jp2));
        b.page(background, "/XObject << /Im " + PdfBuilder::ref(im) + " >>");
        const QString doc = file("透明.pdf", b.pdf());
        QFile::remove(source);
        QFile::remove(jp2);

        PdfBuilder plain;
        const QImage colours = c.grey ? picture.convertToFormat(QImage::Format_Grayscale8)
                                      : picture.convertToFormat(QImage::Format_RGB888);
        QByteArray samples;
        QByteArray alpha;
        for (int y = 0; y < picture.height(); ++y) {
            samples.append(reinterpret_cast<const char*>(colours.constScanLine(y)),
                           picture.width() * (c.grey ? 1 : 3));
            for (int x = 0; x < picture.width(); ++x)
                alpha += char(qAlpha(picture.pixel(x, y)));
        }
        const QByteArray size = "/Type /XObject /Subtype /Image /Width 1200 /Height 900 /BitsPerComponent 8 "
                                "/Filter /FlateDecode /ColorSpace ";
        const int mask = plain.stream(size + "/DeviceGray", fixtures::flate(alpha));
        const int shown =
            plain.stream(size + (c.grey ? "/DeviceGray" : "/DeviceRGB") + " /SMask " + PdfBuilder::ref(mask),
                         fixtures::flate(samples));
        plain.page(background, "/XObject << /Im " + PdfBuilder::ref(shown) + " >>");
        const QString reference = file("参照.pdf", plain.pdf());

        const Result result = pdfCompress({doc}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << c.what;
        expectOneJpeg(result.done[0], kQuarterPage, c.grey ? "/DeviceGray" : "/DeviceRGB", reference, c.what);
        EXPECT_TRUE(hasSoftMask(result.done[0])) << c.what;
        for (const QString& f : {doc, reference, result.done[0]})
            QFile::remove(f);
    }
    expectNoLeftovers();
}
