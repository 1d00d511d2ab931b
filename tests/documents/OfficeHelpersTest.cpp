/*
 * Pins down the small functions the document tools share: splitting and numbering file names,
 * progress and size texts, page ranges, rendering PDF pages and loading pictures. Names and ranges
 * are checked through tables of input and expected output, and the tables are the precise
 * statement of the rules. The rendering and loading cases build their PDFs and pictures in memory,
 * some with bytes altered by hand, and decode the result again to check sizes and colours.
 * Oversized input has to come back without an image and with tooLarge set.
 */
#include "OfficeTest.h"
#include "documents/OfficeOps.h"
#include "platform/PopplerPdf.h"
#include "support/FakeMainQueue.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

using namespace OfficeOps;
using fixtures::OfficeTest;

namespace {

// Joins the pages into text such as "3,1,2", so that a failed comparison prints both lists
// readably. An empty list becomes an empty string.
std::string show(const QList<int>& pages)
{
    QStringList parts;
    for (int p : pages)
        parts << QString::number(p);
    return parts.join(u',').toStdString();
}

// Both ends are included; a start beyond the end gives an empty list.
QList<int> span(int from, int to)
{
    QList<int> pages;
    for (int p = from; p <= to; ++p)
        pages << p;
    return pages;
}

} // namespace

TEST(OfficeNames, StemsAndExtensionsFollowTheLastDotThatIsNeitherFirstNorLast)
{
    struct Case {
        const char* path;
        const char* stem;
        const char* extension;
        const char* asTxt;
    };
    // A dot at the very start or end of the name does not separate an extension. So ".profile" is
    // all stem, and "name." keeps its dot and becomes "name..txt" when an extension is added.
    const Case cases[] = {
        {"/d/报告.pdf", "报告", "pdf", "/d/报告.txt"},
        {"/d/a.b.pdf", "a.b", "pdf", "/d/a.b.txt"},
        {"/d/archive.tar.gz", "archive.tar", "gz", "/d/archive.tar.txt"},
        {"/d/README", "README", "", "/d/README.txt"},
        {"/d/.profile", ".profile", "", "/d/.profile.txt"},
        {"/d/.hidden.pdf", ".hidden", "pdf", "/d/.hidden.txt"},
        {"/d/name.", "name.", "", "/d/name..txt"},
        {"/d/照片.HEIC", "照片", "HEIC", "/d/照片.txt"},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(stem(path), QString::fromUtf8(c.stem)) << c.path;
        EXPECT_EQ(extension(path), QString::fromUtf8(c.extension)) << c.path;
        EXPECT_EQ(withExtension(path, QStringLiteral("txt")), QString::fromUtf8(c.asTxt)) << c.path;
    }
}

TEST(OfficeNames, ProgressLineNamesVerbPositionCountAndFile)
{
    // Position and count are printed as given, so callers pass a position that starts at 1. The
    // folder is dropped and the extension stays.
    EXPECT_EQ(progressLine(QStringLiteral("合并"), 2, 3, QStringLiteral("/x/报告.pdf")),
              QStringLiteral("合并 2/3：报告.pdf"));
    EXPECT_EQ(progressLine(QStringLiteral("正在导出"), 10, 12, QStringLiteral("/x/a.b.pdf")),
              QStringLiteral("正在导出 10/12：a.b.pdf"));
}

TEST_F(OfficeTest, UniqueGivesTheFirstFreeNumberedName)
{
    struct Case {
        QStringList present;
        QStringList folders;
        QString asked;
        QString given;
    };
    // Numbering starts at 2, goes before the extension and takes the first gap. A folder occupies
    // a name just as a file does, and a name without an extension gets the number at its end.
    const QList<Case> cases = {
        {{"报告.pdf", "报告 2.pdf"}, {}, "报告.pdf", "报告 3.pdf"},
        {{"a.b.pdf"}, {}, "a.b.pdf", "a.b 2.pdf"},
        {{}, {"报告_图片"}, "报告_图片", "报告_图片 2"},
        {{"笔记"}, {}, "笔记", "笔记 2"},
        {{"其他.pdf"}, {}, "报告.pdf", "报告.pdf"},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Each case has a folder of its own, so the files of one cannot take names in another.
        const QString dir = path(QString::number(round++));
        QDir().mkpath(dir);
        for (const QString& name : c.present)
            fixtures::writeFile(dir + u'/' + name, "x");
        for (const QString& name : c.folders)
            QDir().mkpath(dir + u'/' + name);
        EXPECT_EQ(unique(dir + u'/' + c.asked), dir + u'/' + c.given) << c.asked.toStdString();
    }
}

TEST_F(OfficeTest, UniqueCountsDanglingLinksAsTaken)
{
    // QFile::exists is false for this link, so the name would look free although something stands
    // there.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("报告.pdf")));
    EXPECT_EQ(unique(path("报告.pdf")), path("报告 2.pdf"));
}

TEST_F(OfficeTest, UniqueFallsBackToATimeStampWhenAllNumberedNamesAreTaken)
{
    // The clock is fixed in milliseconds; the name carries whole seconds, so 1700000123456 becomes
    // 1700000123.
    testsupport::FakeMainQueue clock(1'700'000'123'456.0);
    fixtures::writeFile(path("报告.pdf"), "x");
    // Together with the plain name, this occupies every numbered one from 2 to 499, after which
    // the time stamp is used.
    for (int n = 2; n <= 499; ++n)
        fixtures::writeFile(path(QStringLiteral("报告 %1.pdf").arg(n)), "x");
    EXPECT_EQ(unique(path("报告.pdf")), path("报告-1700000123.pdf"));
    // The stamped name can be taken too and is then numbered in the same way.
    fixtures::writeFile(path("报告-1700000123.pdf"), "x");
    EXPECT_EQ(unique(path("报告.pdf")), path("报告-1700000123 2.pdf"));
}

TEST_F(OfficeTest, SizeTextReadsKilobytesUpToOneMegabyte)
{
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // Up to and including 1048576 bytes the size is given in kilobytes without a fraction: 2500 /
    // 1024 = 2.44 reads "2 KB". One byte more switches to megabytes with one decimal, and 1258291
    // / 1048576 = 1.19999 is rounded to "1.2 MB".
    const Case cases[] = {
        {1048576, "1024 KB"}, {1048577, "1.0 MB"}, {2500, "2 KB"}, {0, "0 KB"}, {1258291, "1.2 MB"},
    };
    for (const Case& c : cases) {
        const QString p = path(QStringLiteral("f%1").arg(c.bytes));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length without writing that much data.
        f.resize(c.bytes);
        f.close();
        EXPECT_EQ(sizeText(p), QString::fromLatin1(c.text)) << c.bytes;
    }
    EXPECT_EQ(sizeText(path("missing.pdf")), QStringLiteral("0 KB"));
}

TEST(OfficeRange, FollowsTheTypedOrderWithinThePageCount)
{
    struct Case {
        const char* text;
        QList<int> pages;
    };
    // Commas, spaces and tabs separate the parts, and the first dash in a part splits it into
    // start and end. A half that is empty or not a number falls back to page 1 or to the last
    // page: "x-2" gives 1 and 2, while "1-2-3" has the end "2-3" and so gives all ten. In "1 - 3"
    // the lone dash is a part of its own, hence 1, then every page, then 3. Single pages outside 1
    // to 10 are dropped, range ends are clipped, and repeats stay.
    const QList<Case> cases = {
        {"1-3,5", {1, 2, 3, 5}},
        {"3，1", {3, 1}},
        {"2 2", {2, 2}},
        {"3,1-2,3", {3, 1, 2, 3}},
        {"-3", {1, 2, 3}},
        {"8-", {8, 9, 10}},
        {"5-3", {}},
        {"0,11", {}},
        {"abc", {}},
        {"1～2", {1, 2}},
        {"1~2", {1, 2}},
        {"x-2", {1, 2}},
        {"1-2-3", span(1, 10)},
        {"1 - 3", QList<int>{1} + span(1, 10) + QList<int>{3}},
        {"1-99999999999", span(1, 10)},
        {"+4", {4}},
        {"", {}},
        {"   ", {}},
        {",,,", {}},
        {"\t7\t", {7}},
        {"4\u3000", {4}},
        {"２", {}},
        {"1 -2", {1, 1, 2}},
        {"1-2～3", span(1, 10)},
        {"3～-", span(1, 10)}, // the first "-" is the mark, whatever comes before it
        {"9-99999999999999999999", {9, 10}},
        {"99999999999999999999", {}},
        {"-0", {}},
        {"0-2", {1, 2}},
        {"--3", {}},
        {"1\n2", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(parseRange(QString::fromUtf8(c.text), 10)), show(c.pages)) << c.text;
}

TEST(OfficeRange, AHugeEndCostsNoMoreThanThePageCount)
{
    // The number is the largest signed 64-bit value. The end has to be clipped to the page count
    // before pages are listed, or the loop would run practically for ever. As a start it lies
    // beyond page 3 and gives nothing.
    EXPECT_EQ(parseRange(QStringLiteral("1-9223372036854775807"), 3), (QList<int>{1, 2, 3}));
    EXPECT_EQ(parseRange(QStringLiteral("9223372036854775807-"), 3), QList<int>());
}

TEST_F(OfficeTest, PngRendersTwiceThePageSizeOnWhite)
{
    fixtures::Page page = fixtures::linesPage({QStringLiteral("Hello")}, 40);
    fixtures::Page narrow;
    narrow.size = QSizeF(1, 842);
    fixtures::Page odd;
    odd.size = QSizeF(100.7, 50.9);
    // The pages are addressed from 0 below: 0 is the ordinary page, 1 the narrow one and 2 the one
    // with fractional sizes.
    const QString pdfPath = file("p.pdf", fixtures::miniPdf({page, narrow, odd}));
    auto opened = platform::PopplerPdf::open(pdfPath);
    ASSERT_TRUE(opened.document);

    const PagePicture a4 = png(*opened.document, 0, 2);
    ASSERT_FALSE(a4.bytes.isEmpty());
    EXPECT_EQ(a4.points, QSizeF(595, 842));
    const QImage image = QImage::fromData(a4.bytes, "PNG");
    EXPECT_EQ(image.size(), QSize(1190, 1684));
    // A point near the lower right corner, far from the text, shows that the empty part of the
    // page is painted white.
    EXPECT_EQ(image.pixelColor(1180, 1670), QColor(Qt::white));

    EXPECT_TRUE(png(*opened.document, 1, 2).bytes.isEmpty()) << "a page one point wide";
    // Pixel sizes are truncated, not rounded: 201.4 × 101.8.
    EXPECT_EQ(QImage::fromData(png(*opened.document, 2, 2).bytes, "PNG").size(), QSize(201, 101));
    EXPECT_TRUE(png(*opened.document, 7, 2).bytes.isEmpty()) << "no such page";
}

TEST_F(OfficeTest, PagesOverThePixelLimitAreNotRendered)
{
    fixtures::Page poster;
    poster.size = QSizeF(14400, 14400); // the largest page PDF allows: 400 megapixels at scale 2
    const QString pdfPath = file("poster.pdf", fixtures::miniPdf({poster}));
    auto opened = platform::PopplerPdf::open(pdfPath);
    ASSERT_TRUE(opened.document);
    const PagePicture picture = png(*opened.document, 0, 2);
    EXPECT_TRUE(picture.bytes.isEmpty());
    // The flag separates a page refused for its size from one that could not be rendered for
    // another reason.
    EXPECT_TRUE(picture.tooLarge);
    // 14400 × 150 / 72 = 30000 pixels a side, so the JPEG path would need 900 million pixels and
    // must refuse as well.
    EXPECT_TRUE(jpegPage(*opened.document, 0, 150.0 / 72, 0.72).tooLarge);
}

TEST_F(OfficeTest, JpegPageRendersAtTheGivenScale)
{
    const QString pdfPath = file("p.pdf", fixtures::miniPdf({fixtures::linesPage({QStringLiteral("Hi")})}));
    auto opened = platform::PopplerPdf::open(pdfPath);
    ASSERT_TRUE(opened.document);
    // A PDF point is 1/72 inch, so the scale 150 / 72 means 150 dpi.
    const PagePicture picture = jpegPage(*opened.document, 0, 150.0 / 72, 0.72);
    // 595 × 150/72 = 1239.58…, 842 × 150/72 = 1754.16…
    EXPECT_EQ(QImage::fromData(picture.bytes, "JPEG").size(), QSize(1239, 1754));
}

TEST_F(OfficeTest, ImageToCGAppliesTheOrientationTag)
{
    // A 40 × 20 picture stored as 20 × 40 with the tag "rotate 90° clockwise to view" (6).
    QImage upright(40, 20, QImage::Format_RGB32);
    upright.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when it is turned below.
    QPainter(&upright).fillRect(0, 0, 10, 20, Qt::red); // red on the left when upright
    // Turning anticlockwise moves the red strip from the left edge to the bottom.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPEG", 95));
    // Insert an APP1 Exif segment with Orientation = 6 after the SOI marker.
    const QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8) + QByteArray("\x00\x01", 2) +
                            QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12) +
                            QByteArray("\x00\x00\x00\x00", 4);
    // The lengths are passed explicitly because the data contains zero bytes, at which a plain
    // string constructor would stop.
    const QByteArray exif = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    // The length field counts its own two bytes but not the marker: 6 + 26 bytes of content make
    // 32, plus 2 is 34, stored with the high byte first as 0 and 34.
    const int length = int(exif.size()) + 2;
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += exif;
    // The SOI marker fills the first two bytes, so offset 2 is directly behind it.
    jpeg.insert(2, app1);
    const QString p = file("sideways.jpg", jpeg);

    const Picture picture = imageToCG(p);
    ASSERT_FALSE(picture.image.isNull());
    EXPECT_EQ(picture.image.size(), QSize(40, 20));
    // JPEG changes colours slightly, so the checks use wide limits. Red at x = 2 and white at x =
    // 37 show that the picture was turned the right way and not merely given the right size.
    EXPECT_GT(picture.image.pixelColor(2, 10).red(), 200);
    EXPECT_LT(picture.image.pixelColor(2, 10).green(), 60);
    EXPECT_GT(picture.image.pixelColor(37, 10).green(), 200);

    EXPECT_TRUE(imageToCG(file("no.png", "not a picture")).image.isNull());
    EXPECT_TRUE(imageToCG(path("missing.png")).image.isNull());
}

TEST_F(OfficeTest, ImageToCGRefusesPicturesOverThePixelLimitBeforeDecoding)
{
    // A BMP whose header claims 10000 × 10000 pixels.
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "BMP");
    // Writes the lowest byte first, as BMP does: 10000 is 0x2710 and becomes 10 27 00 00.
    const auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (8 * i));
        return b;
    };
    // A BMP header holds the width at offset 18 and the height at 22, four bytes each. The pixel
    // data stays that of the 8 × 8 picture, so only the claimed size can lead to the refusal.
    bytes.replace(18, 8, le32(10000) + le32(10000));
    const Picture picture = imageToCG(file("huge.bmp", bytes));
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_TRUE(picture.tooLarge);

    // A GIF of one pixel drawn on a canvas of 9000 × 9000: the reader reports the frame, the decoder
    // would make the canvas.
    const QByteArray gif("GIF89a\x28\x23\x28\x23\x00\x00\x00"    // canvas, no colour table
                         ",\x00\x00\x00\x00\x01\x00\x01\x00\x80" // a 1 × 1 frame, 2 colours
                         "\x00\x00\x00\xff\xff\xff"              // black, white
                         "\x02\x02\x44\x01\x00;",                // one pixel, the end
                         35);
    // The canvas bytes 28 23 are 0x2328 = 9000 with the low byte first, which makes 81 million
    // pixels. A check of the frame size alone would see one pixel and let the picture through.
    const Picture canvas = imageToCG(file("canvas.gif", gif));
    EXPECT_TRUE(canvas.image.isNull());
    EXPECT_TRUE(canvas.tooLarge);
}
