// Compression's pictures: each brought to what its largest use needs, whatever draws it and whatever its
// colour space, and content that would take more memory than any file deserves read only so far.
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "office/OfficeOps.h"
#include "platform/JpegCodec.h"

#include <QFileInfo>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Zlib data that inflates to `head` and then `unit` over and over, `total` bytes in all, made without
// compressing all of them: one chunk of repeats is compressed once, ended by a full flush (so nothing
// after it refers back to it), and its bytes are repeated.
QByteArray inflatingTo(const QByteArray& head, const QByteArray& unit, qint64 total)
{
    QByteArray chunk;
    while (chunk.size() + unit.size() <= (1 << 20))
        chunk += unit;
    const auto deflated = [](const QByteArray& data, int flush) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        QByteArray out(int(deflateBound(&z, uLong(data.size())) + 64), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        out.resize(out.size() - int(z.avail_out));
        deflateEnd(&z);
        return out;
    };
    QByteArray zlib = "\x78\xda" + deflated(head, Z_FULL_FLUSH);
    uLong check = adler32(1, reinterpret_cast<const Bytef*>(head.constData()), uInt(head.size()));
    const QByteArray block = deflated(chunk, Z_FULL_FLUSH);
    const uLong chunkCheck =
        adler32(1, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
    for (qint64 done = head.size(); done + chunk.size() <= total; done += chunk.size()) {
        zlib += block;
        check = adler32_combine(check, chunkCheck, chunk.size());
    }
    zlib += deflated({}, Z_FINISH);
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib += char((check >> shift) & 0xff);
    return zlib;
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
    const int bomb = b.stream("/Filter /FlateDecode", inflatingTo("q 100 0 0 75 36 36 cm /Im Do Q\n",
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

namespace {

// The samples of a picture, `components` bytes a pixel made by `sample` from its RGB colour and position.
QByteArray samplesOf(const QImage& picture, const std::function<QByteArray(QRgb, int x, int y)>& sample)
{
    QByteArray data;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            data += sample(line[x], x, y);
    }
    return data;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// A picture of `size` with the given dictionary entries (size, type and length added) and samples.
int pictureOf(PdfBuilder& b, QSize size, const QByteArray& entries, const QByteArray& samples)
{
    return b.stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(size.width()) +
                        " /Height " + QByteArray::number(size.height()) + " /Filter /FlateDecode " + entries,
                    fixtures::flate(samples));
}

// CMYK values of a colour: grey taken out as black.
std::array<int, 4> cmykOf(QRgb c)
{
    const int cy = 255 - qRed(c), m = 255 - qGreen(c), y = 255 - qBlue(c);
    const int k = std::min({cy, m, y}) / 2;
    return {cy - k, m - k, y - k, k};
}

} // namespace

TEST_F(OfficeTest, CompressShrinksPicturesOfEveryColourSpaceAndInlineImages)
{
    // Each picture 1200 × 900, drawn 250 points wide; the output keeps its colour space where a JPEG can
    // carry it, and looks as the input did.
    const QImage picture = fixtures::rings(1200, 900, 40);
    const QSize size = picture.size();
    struct Case {
        const char* what;
        std::function<int(PdfBuilder&)> build;
        QString colourSpace; // how qpdf shows it in the output begins
    };
    const QList<Case> cases = {
        {"CMYK",
         [&](PdfBuilder& b) {
             return pictureOf(b, size, "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                              samplesOf(picture, [](QRgb c, int, int) {
                                  const auto k = cmykOf(c);
                                  return bytes({k[0], k[1], k[2], k[3]});
                              }));
         },
         "/DeviceCMYK"},
        {"CMYK JPEG stored inverted, as Adobe's programs do",
         [&](PdfBuilder& b) {
             platform::JpegEncoder encoder(size.width(), size.height(), platform::JpegLayout::CmykHalfColour,
                                           92);
             for (int y = 0; y < size.height(); ++y) {
                 const QByteArray row = samplesOf(picture.copy(0, y, size.width(), 1), [](QRgb c, int, int) {
                     const auto k = cmykOf(c);
                     return bytes({255 - k[0], 255 - k[1], 255 - k[2], 255 - k[3]});
                 });
                 encoder.writeRow(reinterpret_cast<const uchar*>(row.constData()));
             }
             return b.jpeg(encoder.finish().value_or(QByteArray()), size, "/DeviceCMYK",
                           "/Decode [1 0 1 0 1 0 1 0]");
         },
         "/DeviceCMYK"},
        {"indexed, 216 colours",
         [&](PdfBuilder& b) {
             QByteArray table;
             for (int i = 0; i < 216; ++i)
                 table += bytes({i / 36 * 51, i / 6 % 6 * 51, i % 6 * 51});
             return pictureOf(
                 b, size, "/ColorSpace [/Indexed /DeviceRGB 215 <" + table.toHex() + ">] /BitsPerComponent 8",
                 samplesOf(picture, [](QRgb c, int, int) {
                     const auto level = [](int v) { return (v + 25) / 51; };
                     return bytes({level(qRed(c)) * 36 + level(qGreen(c)) * 6 + level(qBlue(c))});
                 }));
         },
         "/DeviceRGB"},
        {"indexed, 16 greys in 4 bits",
         [&](PdfBuilder& b) {
             QByteArray table;
             for (int i = 0; i < 16; ++i)
                 table += bytes({i * 17});
             const QByteArray nibbles = samplesOf(picture, [](QRgb c, int x, int) {
                 return x % 2 ? QByteArray() : bytes({qGray(c) / 16 << 4 | qGray(c) / 16});
             });
             return pictureOf(
                 b, size, "/ColorSpace [/Indexed /DeviceGray 15 <" + table.toHex() + ">] /BitsPerComponent 4",
                 nibbles);
         },
         "/DeviceGray"},
        {"Lab",
         [&](PdfBuilder& b) {
             return pictureOf(
                 b, size,
                 "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-100 100 -100 100] >>] "
                 "/BitsPerComponent 8",
                 samplesOf(picture, [](QRgb c, int, int) {
                     return bytes(
                         {qGray(c), 128 + (qRed(c) - qGreen(c)) / 3, 128 + (qGreen(c) - qBlue(c)) / 3});
                 }));
         },
         "[\"/Lab\","},
        {"16-bit RGB",
         [&](PdfBuilder& b) {
             return pictureOf(b, size, "/ColorSpace /DeviceRGB /BitsPerComponent 16",
                              samplesOf(picture, [](QRgb c, int, int) {
                                  return bytes({qRed(c), 0x5a, qGreen(c), 0xa5, qBlue(c), 0x0f});
                              }));
         },
         "/DeviceRGB"},
        {"colour-key masked",
         [&](PdfBuilder& b) {
             return pictureOf(
                 b, size, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 250 255 250 255]",
                 samplesOf(picture, [](QRgb c, int x, int y) {
                     const bool hole = std::hypot(x - 300, y - 450) < 200;
                     return hole ? bytes({255, 255, 255}) : bytes({qRed(c), qGreen(c), qBlue(c)});
                 }));
         },
         "/DeviceRGB"},
        {"with a soft mask",
         [&](PdfBuilder& b) {
             const int mask =
                 pictureOf(b, size, "/ColorSpace /DeviceGray /BitsPerComponent 8",
                           samplesOf(picture, [](QRgb, int x, int) { return bytes({x * 255 / 1199}); }));
             return pictureOf(b, size,
                              "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " + PdfBuilder::ref(mask),
                              samplesOf(picture, [](QRgb c, int, int) {
                                  return bytes({qRed(c), qGreen(c), qBlue(c)});
                              }));
         },
         "/DeviceRGB"},
        {"one ink",
         [&](PdfBuilder& b) {
             return pictureOf(
                 b, size,
                 "/ColorSpace [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 "
                 "0 0] /C1 [0 0.8 0.9 0.1] /N 1 >>] /BitsPerComponent 8",
                 samplesOf(picture, [](QRgb c, int, int) { return bytes({255 - qGray(c)}); }));
         },
         "[\"/Separation\",\"/Spot\","},
    };
    for (const Case& c : cases) {
        PdfBuilder b;
        const int id = c.build(b);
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
    const QByteArray data = fixtures::flate(samplesOf(fixtures::rings(300, 225, 30),
                                                      [](QRgb c, int, int) {
                                                          return bytes({qRed(c), qGreen(c), qBlue(c)});
                                                      }))
                                .toHex() +
                            '>';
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
