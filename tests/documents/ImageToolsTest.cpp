/*
 * Tests turning pictures into one PDF and into JPEG copies, by the files that come out rather than
 * by the calls made inside. Pictures are painted or assembled in memory, encoded to bytes and
 * written to the test's work folder, and then imagesToPDF or heicToJPG runs on their paths. The
 * returned lists of finished paths and of failures with their reasons are compared in input order.
 * The output is then opened again: pages are drawn and their pixels sampled, JPEGs are decoded,
 * and qpdf reads embedded picture data back. Helpers that build damaged or turned files stand in
 * unnamed namespaces just before the tests that use them.
 */
#include "DocFixtures.h"
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "documents/OfficeOps.h"
#include "platform/JpegCodec.h"
#include "platform/PopplerPdf.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <libheif/heif.h>

using namespace OfficeOps;
using fixtures::OfficeTest;

namespace {

// Encodes in memory, so a test can alter, cut or compare the bytes before they become a file. The
// quality of 90 costs JPEG some exactness, which is why colours are later checked by thresholds;
// PNG stays lossless.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QImage solid(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Where the red picture lies on a page, in points from the page's top-left corner.
QRectF redArea(const QString& pdf, int index)
{
    // Draws at scale 1.0, where one pixel is one point, so pixel positions can be compared with
    // page measures directly. The index counts from 0, while fixtures::pageSize and renderPage
    // count from 1: redArea(pdf, 0) and pageSize(pdf, 1) speak of the same page.
    auto opened = platform::PopplerPdf::open(pdf);
    if (!opened.document)
        return {};
    const QImage page = opened.document->render(index, 1.0, kMaxPixels).image;
    // The bounds start inside out, so the first red pixel sets all four. If none is found, right
    // stays -1, which marks the empty result below.
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Loose limits rather than pure red, since JPEG coding shifts colours a little and
            // edge pixels blend with the white page.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Both bounds are pixels that belong to the area, hence the + 1: red from column 18 to column
    // 576 is 559 wide.
    return right < 0 ? QRectF() : QRectF(left, top, right - left + 1, bottom - top + 1);
}

// Edges rarely fall on whole pixels: a picture starting at 48.33 may be seen from column 48 or 49,
// and its width shifts likewise. A tolerance of 1.5 takes that in and still catches a wrong margin
// or scale.
void expectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1.5);
    EXPECT_NEAR(actual.y(), expected.y(), 1.5);
    EXPECT_NEAR(actual.width(), expected.width(), 1.5);
    EXPECT_NEAR(actual.height(), expected.height(), 1.5);
}

} // namespace

TEST_F(OfficeTest, ImagesToPdfPutsEachPictureCentredOnItsOwnA4Page)
{
    const QString wide = file("1.jpg", encoded(solid(400, 300, Qt::red), "JPEG"));
    const QString tall = file("2.png", encoded(solid(300, 400, Qt::red), "PNG"));
    const QString square = file("3.bmp", encoded(solid(100, 100, Qt::red), "BMP"));
    const QString strip = file("4.png", encoded(solid(100, 50, Qt::red), "PNG"));
    QStringList lines;
    const Result result =
        imagesToPDF({wide, tall, square, strip}, [&lines](const QString& l) { lines.append(l); });
    EXPECT_EQ(lines,
              (QStringList{"排版 1/4：1.jpg", "排版 2/4：2.png", "排版 3/4：3.bmp", "排版 4/4：4.png"}));
    ASSERT_EQ(result.done, QStringList{path("图片合集.pdf")});
    EXPECT_TRUE(result.failed.isEmpty());
    const QString pdf = result.done[0];
    ASSERT_EQ(fixtures::pageCount(pdf), 4);
    // Only a picture wider than it is high gets a landscape page; the square one stays portrait.
    // The 806 and 559 in the sums below are the page's 842 and 595 less a margin of 18 on both
    // sides.
    EXPECT_EQ(fixtures::pageSize(pdf, 1), QSizeF(842, 595));
    EXPECT_EQ(fixtures::pageSize(pdf, 2), QSizeF(595, 842));
    EXPECT_EQ(fixtures::pageSize(pdf, 3), QSizeF(595, 842));
    EXPECT_EQ(fixtures::pageSize(pdf, 4), QSizeF(842, 595));
    // 400 × 300 scaled by min(806/400, 559/300) = 1.8633: 745.33 × 559 at (48.33, 18).
    expectNear(redArea(pdf, 0), QRectF(48.33, 18, 745.33, 559));
    // 300 × 400 by min(559/300, 806/400): 559 × 745.33 at (18, 48.33).
    expectNear(redArea(pdf, 1), QRectF(18, 48.33, 559, 745.33));
    // 100 × 100 by 5.59: 559 × 559 at (18, 141.5).
    expectNear(redArea(pdf, 2), QRectF(18, 141.5, 559, 559));
    // 100 × 50 enlarged by 8.06: 806 × 403 at (18, 96).
    expectNear(redArea(pdf, 3), QRectF(18, 96, 806, 403));
    EXPECT_TRUE(fixtures::qpdfCheck(pdf));

    // The name from the first run is taken, so the second run must pick a numbered one instead of
    // writing over it.
    EXPECT_EQ(imagesToPDF({square}, [](const QString&) {}).done, QStringList{path("图片合集 2.pdf")});
    expectNoLeftovers();
}

TEST_F(OfficeTest, ImagesToPdfLeavesNoFileWhenNoPictureDecodes)
{
    const QString a = file("a.png", "not a picture");
    const QString b = file("b.jpg", QByteArray());
    const Result result = imagesToPDF({a, b}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed, (QList<Failure>{{"a.png", "这张图读不出来"}, {"b.jpg", "这张图读不出来"}}));
    // Only the two inputs may remain: a run in which nothing decodes must not leave an empty PDF
    // behind.
    EXPECT_EQ(fixtures::entries(workDir()), (QStringList{"a.png", "b.jpg"}));
    expectNoLeftovers();
}

TEST_F(OfficeTest, ImagesToPdfSkipsWhatDoesNotDecodeAndKeepsTheRest)
{
    // The length is passed because the bytes contain zeros; without it QByteArray would end at the
    // first one.
    const QString bad = file("坏.gif", QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00broken", 19));
    const QString good = file("好.png", encoded(solid(60, 80, Qt::red), "PNG"));
    const Result result = imagesToPDF({bad, good}, [](const QString&) {});
    EXPECT_EQ(result.done, QStringList{path("图片合集.pdf")});
    EXPECT_EQ(result.failed, (QList<Failure>{{"坏.gif", "这张图读不出来"}}));
    EXPECT_EQ(fixtures::pageCount(result.done[0]), 1);
}

TEST_F(OfficeTest, HeicToJpgWritesAnUprightFullSizeCopy)
{
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    // Stored 64 × 128 with a red top; the tag says: turn 90° clockwise to view, so red ends up on the right.
    QImage stored(64, 128, QImage::Format_RGB32);
    stored.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so the image is finished before it
    // is encoded. The red band covers the top 32 of 128 rows; turned clockwise it becomes columns
    // 96 to 127 of a picture 128 wide.
    QPainter(&stored).fillRect(0, 0, 64, 32, Qt::red);
    ASSERT_TRUE(fixtures::writeHeic(path("照片.heic"), stored, heif_orientation_rotate_90_cw));
    // Occupies the natural output name, so the copy has to become "照片 2.jpg"; the check at the end
    // shows that this file kept its bytes.
    file("照片.jpg", "an older photo");

    QStringList lines;
    const Result result = heicToJPG({path("照片.heic")}, [&lines](const QString& l) { lines.append(l); });
    EXPECT_EQ(lines, QStringList{"转换 1/1：照片.heic"});
    ASSERT_EQ(result.done, QStringList{path("照片 2.jpg")});
    const QImage jpg(result.done[0], "JPEG");
    ASSERT_EQ(jpg.size(), QSize(128, 64));
    EXPECT_GT(jpg.pixelColor(120, 32).red(), 200);
    EXPECT_LT(jpg.pixelColor(120, 32).green(), 80);
    // Green tells white from red here: the left side must be white, and red would have almost no
    // green.
    EXPECT_GT(jpg.pixelColor(8, 32).green(), 200);
    EXPECT_EQ(testsupport::readFile(path("照片.jpg")), QByteArray("an older photo"));
    expectNoLeftovers();
}

TEST_F(OfficeTest, HeicToJpgFlattensTransparencyOntoWhite)
{
    QImage clear(40, 30, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would turn
    // the right half black. The lightness check below tells that from white.
    clear.fill(Qt::transparent);
    QPainter(&clear).fillRect(0, 0, 20, 30, Qt::blue);
    const QString png = file("图标.png", encoded(clear, "PNG"));
    const QString webp = file("贴图.webp", encoded(solid(32, 16, Qt::green), "WEBP"));
    const QString junk = file("坏.tif", "II*\0junk");
    // Qt reads an "@2x" name as a picture for a double-density screen; a pixel must stay a pixel.
    const QString retina = file("图标@2x.png", encoded(clear, "PNG"));
    const Result result = heicToJPG({png, webp, junk, retina}, [](const QString&) {});
    // Finished files keep the input order with the failed one left out, so index 1 is the WEBP and
    // indexes 0 and 2 are the two half-transparent pictures.
    ASSERT_EQ(result.done, (QStringList{path("图标.jpg"), path("贴图.jpg"), path("图标@2x.jpg")}));
    EXPECT_EQ(result.failed, (QList<Failure>{{"坏.tif", "读不出这张图"}}));
    for (const QString& written : {result.done[0], result.done[2]}) {
        const QImage jpg(written, "JPEG");
        EXPECT_GT(jpg.pixelColor(35, 15).lightness(), 245) << written.toStdString();
        // The second point catches a picture drawn at half size. Taken as double density, the 40 ×
        // 30 picture would cover only 20 × 15 and its blue part end at column 10, leaving (15, 28)
        // white.
        for (const QPoint blue : {QPoint(5, 15), QPoint(15, 28)}) {
            EXPECT_GT(jpg.pixelColor(blue).blue(), 200) << written.toStdString();
            EXPECT_LT(jpg.pixelColor(blue).red(), 60) << written.toStdString();
        }
    }
    EXPECT_EQ(QImage(result.done[1], "JPEG").size(), QSize(32, 16));
}

TEST_F(OfficeTest, PicturesOverThePixelLimitAreSkippedWithAReason)
{
    QByteArray bmp = encoded(solid(8, 8, Qt::red), "BMP");
    // The header claims 10000 × 10000 pixels.
    const char size[] = {char(0x10), char(0x27), 0, 0, char(0x10), char(0x27), 0, 0};
    // In a BMP the width and height are two little-endian 32-bit numbers from byte 18 on; 0x10
    // 0x27 is 0x2710, or 10000.
    bmp.replace(18, 8, QByteArray(size, 8));
    const QString huge = file("巨.bmp", bmp);
    // The data behind the header is still that of 8 × 8 pixels, yet the reason expected is the
    // size limit and not an unreadable picture, so the claimed size has to be judged first.
    EXPECT_EQ(heicToJPG({huge}, [](const QString&) {}).failed, (QList<Failure>{{"巨.bmp", tooLargeText()}}));
    EXPECT_EQ(imagesToPDF({huge}, [](const QString&) {}).failed,
              (QList<Failure>{{"巨.bmp", tooLargeText()}}));
    expectNoLeftovers();
}

namespace {

// A JPEG with the EXIF orientation tag `orientation`, in an APP1 block right after its start.
QByteArray withOrientation(const QByteArray& jpeg, int orientation)
{
    // Twelve bytes in all: nine fixed ones, the orientation as the low byte of a big-endian short,
    // and two of padding. Lengths are explicit here and below because of the zeros inside.
    const QByteArray entry =
        QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00", 9) + char(orientation) + QByteArray(2, '\0');
    const QByteArray tiff =
        QByteArray("MM\x00\x2a\x00\x00\x00\x08\x00\x01", 10) + entry + QByteArray(4, '\0');
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // The block's length counts its own two bytes but not the marker before it: 6 + 10 + 12 + 4 is
    // 32 bytes of content, so 34 is written, high byte first.
    const int length = int(exif.size()) + 2;
    return jpeg.left(2) + "\xff\xe1" + char(length >> 8) + char(length & 0xff) + exif + jpeg.mid(2);
}

// The picture stored so that, turned as `orientation` says, it shows `upright`.
QImage storedFor(const QImage& upright, int orientation)
{
    // Orientations 5 to 8 swap the sides, so an upright 300 × 200 is stored as 200 × 300.
    const bool turned = orientation >= 5;
    const int w = turned ? upright.height() : upright.width();
    const int h = turned ? upright.width() : upright.height();
    QImage stored(w, h, QImage::Format_RGB32);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            // For the stored pixel in column c and row r, entry orientation - 1 gives the place
            // where it is seen upright. With orientation 6 and a stored size of 200 × 300, stored
            // (0, 0) is seen at (299, 0), the top right corner.
            const QPoint shown[8] = {{c, r}, {w - 1 - c, r}, {w - 1 - c, h - 1 - r}, {c, h - 1 - r},
                                     {r, c}, {h - 1 - r, c}, {h - 1 - r, w - 1 - c}, {r, w - 1 - c}};
            stored.setPixel(c, r, upright.pixel(shown[orientation - 1]));
        }
    }
    return stored;
}

// Colours a JPEG keeps apart: within 60 of each other, channel differences summed.
bool near(const QColor& seen, const QColor& expected)
{
    return std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green()) +
               std::abs(seen.blue() - expected.blue()) <
           60;
}

// The raw data of the first picture on page 1, as qpdf reads it from the file.
QByteArray firstPictureData(const QString& pdf)
{
    const QJsonArray images =
        QJsonDocument::fromJson(fixtures::run("qpdf", {"--json=2", "--json-key=pages", pdf}).out)
            .object()
            .value("pages")
            .toArray()
            .at(0)
            .toObject()
            .value("images")
            .toArray();
    // The reference has the form "12 0 R"; its first field is the object number that --show-object
    // takes.
    const QString object = images.at(0).toObject().value("object").toString().section(' ', 0, 0);
    // Raw means that the stream's filter is not undone, so an embedded JPEG comes out as the bytes
    // of a JPEG file and can be compared with the input.
    return fixtures::run("qpdf", {"--show-object=" + object, "--raw-stream-data", pdf}).out;
}

} // namespace

TEST_F(OfficeTest, ImagesToPdfEmbedsJpegFilesAsTheyAreAndTurnsThemByThePage)
{
    // Shown upright: red top left, green top right, blue bottom left, yellow bottom right.
    QImage upright(300, 200, QImage::Format_RGB32);
    QPainter paint(&upright);
    paint.fillRect(0, 0, 150, 100, Qt::red);
    paint.fillRect(150, 0, 150, 100, Qt::green);
    paint.fillRect(0, 100, 150, 100, Qt::blue);
    paint.fillRect(150, 100, 150, 100, Qt::yellow);
    paint.end();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QByteArray jpeg =
            withOrientation(encoded(storedFor(upright, orientation), "JPEG"), orientation);
        const QString photo = file(QStringLiteral("照片%1.jpg").arg(orientation), jpeg);
        // Qt's reader, turning it as the tag says, sees it upright: the fixture is right.
        QImageReader reader(photo);
        reader.setAutoTransform(true);
        ASSERT_TRUE(near(reader.read().pixelColor(20, 20), Qt::red)) << orientation;

        const Result result = imagesToPDF({photo}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << orientation;
        // Equal bytes, the orientation tag included, prove that the JPEG was not encoded again, so
        // the turning seen below must come from the page.
        EXPECT_EQ(firstPictureData(result.done[0]), jpeg) << orientation;
        // 300 × 200 upright: a landscape page, the picture 806 × 537.33 at (18, 28.83) from the top.
        EXPECT_EQ(fixtures::pageSize(result.done[0], 1), QSizeF(842, 595)) << orientation;
        const QImage page = fixtures::renderPage(result.done[0], 1, 72);
        // The centres of the four quarters: a quarter of 806 × 537.33 from (18, 28.83) gives
        // (219.5, 163.2), three quarters (622.5, 431.8). A wrong turn or a mirroring puts another
        // colour at some of them.
        const QList<QPair<QPoint, QColor>> quarters = {
            {{219, 163}, Qt::red}, {{622, 163}, Qt::green}, {{219, 432}, Qt::blue}, {{622, 432}, Qt::yellow}};
        for (const auto& [at, colour] : quarters)
            EXPECT_TRUE(near(page.pixelColor(at), colour))
                << orientation << " at " << at.x() << "," << at.y();
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0])) << orientation;
        QFile::remove(result.done[0]);
    }
    expectNoLeftovers();
}

namespace {

// A picture with something in every part of it, so that a part that is missing shows.
QImage landscape(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * 7 + y * 13) % 256));
    return image;
}

// A JPEG's bytes up to its picture data: the header, every table and the scan's own header, but no data.
QByteArray headerOnly(const QByteArray& jpeg)
{
    const qsizetype scan = jpeg.indexOf("\xff\xda");
    // The scan header's length is big-endian and counts its own two bytes but not the marker's
    // two. A length of 12 thus ends the cut 14 bytes after the marker begins.
    const int length = (uchar(jpeg[scan + 2]) << 8) | uchar(jpeg[scan + 3]);
    return jpeg.left(scan + 2 + length);
}

} // namespace

TEST_F(OfficeTest, ImagesToPdfRefusesAPictureWhoseDataIsMissingOrDamaged)
{
    // A grey page, or one that stops halfway, is no picture of the file: each of these fails with the
    // reason, whether the JPEG would go in as it is or be decoded first (CMYK), and the whole picture
    // beside them goes in alone.
    const QByteArray whole = encoded(landscape(640, 480), "JPEG");
    // Only the middle third is overwritten, so the start and the end of the file stay intact. The
    // values run from 0 to 250 and never reach 0xff, so the noise cannot form a marker by itself.
    QByteArray scrambled = whole;
    for (qsizetype i = whole.size() / 3; i < 2 * whole.size() / 3; ++i)
        scrambled[i] = char((i * 7919) % 251);
    platform::JpegEncoder cmyk(640, 480, platform::JpegLayout::Cmyk, 90);
    // One row of 640 pixels with four ink bytes each, written 480 times.
    const QByteArray inks(640 * 4, '\x40');
    for (int y = 0; y < 480; ++y)
        cmyk.writeRow(reinterpret_cast<const uchar*>(inks.constData()));
    const QByteArray cmykJpeg = cmyk.finish().value_or(QByteArray());
    // An empty encoding would make the halved CMYK case an empty file, which fails for another
    // reason than the one tested.
    ASSERT_FALSE(cmykJpeg.isEmpty());
    const QByteArray png = encoded(landscape(640, 480), "PNG");
    // One copy has an end marker added after the cut, so looking for a proper ending is not enough
    // to find the damage.
    const QList<QPair<QString, QByteArray>> damaged = {
        {"只有文件头.jpg", headerOnly(whole)},
        {"半张.jpg", whole.left(whole.size() / 2)},
        {"半张补了结尾.jpg", whole.left(whole.size() / 2) + "\xff\xd9"},
        {"中间是乱码.jpg", scrambled},
        {"半张CMYK.jpg", cmykJpeg.left(cmykJpeg.size() / 2)},
        {"半张.png", png.left(png.size() / 2)},
    };
    QStringList files;
    QList<Failure> expected;
    for (const auto& [name, bytes] : damaged) {
        files << file(name, bytes);
        expected.append({name, "这张图读不出来"});
    }
    files << file("完整.jpg", whole);
    const Result result = imagesToPDF(files, [](const QString&) {});
    EXPECT_EQ(result.failed, expected);
    ASSERT_EQ(result.done.size(), 1);
    EXPECT_EQ(fixtures::pageCount(result.done[0]), 1);
    EXPECT_EQ(firstPictureData(result.done[0]), whole);
    expectNoLeftovers();
}

TEST_F(OfficeTest, ImagesToPdfKeepsAPictureWithoutColourGrey)
{
    // A grey picture goes in as one grey channel, whatever depth or form it is stored in; one with colour
    // keeps its three. Judged by pdfimages, and by the page as drawn.
    QImage deep(320, 240, QImage::Format_Grayscale16);
    for (int y = 0; y < deep.height(); ++y) {
        auto* line = reinterpret_cast<quint16*>(deep.scanLine(y));
        // Rises over the full 16-bit range along a row and by 97 per row, wrapping at 65536: at x
        // 319, y 1 the sum 65632 becomes 96. Neighbours mostly differ by less than one 8-bit
        // level, so the depth is really used.
        for (int x = 0; x < deep.width(); ++x)
            line[x] = quint16((x * 65535 / 319 + y * 97) % 65536);
    }
    const QImage eight = deep.convertToFormat(QImage::Format_Grayscale8);
    // The same greys reached through a colour table, so the stored values are indexes and not
    // levels.
    QImage palette = eight.convertToFormat(QImage::Format_Indexed8);
    const struct {
        const char* name;
        QByteArray bytes;
        QString space;
    } cases[] = {
        {"16位灰.png", encoded(deep, "PNG"), "/DeviceGray"},
        {"8位灰.png", encoded(eight, "PNG"), "/DeviceGray"},
        {"调色板灰.png", encoded(palette, "PNG"), "/DeviceGray"},
        {"彩色存的灰.png", encoded(eight.convertToFormat(QImage::Format_RGB32), "PNG"), "/DeviceGray"},
        {"彩色.png", encoded(landscape(320, 240), "PNG"), "/DeviceRGB"},
    };
    for (const auto& c : cases) {
        const QString picture = file(c.name, c.bytes);
        // Makes sure that the picture itself reads back whole, so a failure further on is not the
        // fixture's.
        ASSERT_EQ(QImage(picture).size(), QSize(320, 240)) << c.name;
        const Result result = imagesToPDF({picture}, [](const QString&) {});
        ASSERT_EQ(result.done.size(), 1) << c.name;
        const QList<fixtures::PictureInfo> pictures = fixtures::pagePictures(result.done[0], 1);
        ASSERT_EQ(pictures.size(), 1) << c.name;
        EXPECT_EQ(pictures[0].colourSpace, c.space) << c.name;
        // The middle of the page shows the picture's middle, at its grey level.
        const QImage page = fixtures::renderPage(result.done[0], 1, 72);
        const QColor shown = page.pixelColor(page.width() / 2, page.height() / 2);
        // Pictures are centred, so the page's middle shows pixel (160, 120) of 320 × 240. In the
        // grey cases its 16-bit level is 32870 + 11640 = 44510, far from the wrap, so being a
        // pixel off changes the lightness very little.
        const QColor stored = QImage(picture).convertToFormat(QImage::Format_RGB32).pixelColor(160, 120);
        EXPECT_NEAR(shown.lightness(), stored.lightness(), 12) << c.name;
        QFile::remove(picture);
        QFile::remove(result.done[0]);
    }
    expectNoLeftovers();
}
