// The compression bench's inputs (see CompressionInputs.h).
#include "CompressionInputs.h"

#include "PdfBuilder.h"
#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>

using fixtures::PdfBuilder;

namespace bench {

namespace {

// Holds resource entries without the enclosing brackets, so callers can append their own /XObject,
// /Pattern or /ExtGState entries. A page whose content comes from textLines needs it, since that
// text selects /F1.
const QByteArray kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// Numbers lines from seed * 100, so pages with different seeds differ in their text as long as
// count stays within 100. The ' operator moves down by the 14-point leading before it shows its
// string, so the first baseline lies at top - 14. With top 800 and 55 lines the baselines run from
// 786 down to 30, about as far as a page 842 points high allows.
QByteArray textLines(int count, int seed, double top = 800)
{
    QByteArray content = "BT /F1 10 Tf 14 TL 50 " + QByteArray::number(top) + " Td\n";
    for (int i = 0; i < count; ++i)
        content += "(Line " + QByteArray::number(seed * 100 + i) +
                   ": the quick brown fox jumps over the lazy dog while the text runs on and on) '\n";
    return content + "ET\n";
}

} // namespace

// Paints back to front: sky, sun, four layers of hills, foliage, then grain on every pixel. Hills,
// foliage and grain draw from one generator, so an added or removed draw changes everything after
// it. The width must be at least 40, because the hills advance by width / 40 in whole pixels and a
// step of zero would never end.
QImage scenery(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height * 0.6);
    sky.setColorAt(0, QColor(70, 120, 200));
    sky.setColorAt(1, QColor(220, 200, 170));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    QRadialGradient sun(width * 0.7, height * 0.25, height * 0.12);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    painter.setBrush(sun);
    painter.drawEllipse(QPointF(width * 0.7, height * 0.25), height * 0.12, height * 0.12);
    QRandomGenerator random(seed);
    for (int layer = 0; layer < 4; ++layer) {
        QPainterPath hills;
        hills.moveTo(0, height);
        // The last point falls short of the right edge when the step does not divide the width. At
        // width 1015 the step is 25 and the last point is at 1000, from where the outline slopes
        // to the bottom corner.
        for (int x = 0; x <= width; x += width / 40) {
            // Each layer starts 8 % of the height lower than the one before, at 45, 53, 61 and 69
            // %, so later layers leave the earlier crests visible. The + 1 keeps the random bound
            // above zero for pictures less than 60 pixels high.
            const double y = height * (0.45 + 0.08 * layer) +
                             height * 0.05 * std::sin(x * (0.004 + 0.002 * layer) + layer) +
                             random.bounded(height / 60 + 1);
            hills.lineTo(x, y);
        }
        hills.lineTo(width, height);
        painter.setBrush(QColor(40 + 20 * layer, 90 + 25 * layer, 50 + 10 * layer));
        painter.drawPath(hills);
    }
    for (int i = 0; i < 2500; ++i) {
        const double x = random.bounded(double(width));
        // Keeps the centres in the lower 45 % of the picture, over the hills. Horizontal radii run
        // from 1/300 to 1/100 of the width.
        const double y = height * (0.55 + 0.45 * random.bounded(1.0));
        painter.setBrush(
            QColor(30 + int(random.bounded(60)), 80 + int(random.bounded(90)), 30 + int(random.bounded(40))));
        painter.drawEllipse(QPointF(x, y), width / 300.0 + random.bounded(width / 150.0), height / 300.0 + 1);
    }
    // Painting has to be finished before the loop below writes to the pixels directly.
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One offset from -12 to 12 serves all three channels, so the grain changes brightness
            // and hardly the hue. Without the clamp a channel would wrap, since qRgb keeps only
            // the low eight bits: 250 + 12 = 262 would become 6.
            const int grain = int(random.bounded(25)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                           std::clamp(qBlue(c) + grain, 0, 255));
        }
    }
    return image;
}

namespace {

QByteArray photoJpeg(int width, int height, quint32 seed)
{
    return fixtures::jpegOf(scenery(width, height, seed), 92);
}

// Makes one entry of an /XObject dictionary. The trailing space lets callers join several entries
// directly.
QByteArray xobject(const QByteArray& name, int id)
{
    return "/" + name + ' ' + PdfBuilder::ref(id) + ' ';
}

// A picture fills the unit square, so the matrix makes it w by h points with its lower left corner
// at x, y, and q … Q keeps that matrix from what follows. Numbers are written with up to six
// significant digits; sizes must stay in the range where that needs no exponent, which PDF syntax
// does not have.
QByteArray place(const QByteArray& name, double w, double h, double x, double y)
{
    return "q " + QByteArray::number(w) + " 0 0 " + QByteArray::number(h) + ' ' + QByteArray::number(x) +
           ' ' + QByteArray::number(y) + " cm /" + name + " Do Q\n";
}

bool save(const QString& path, const QByteArray& bytes)
{
    return fixtures::writeFile(path, bytes);
}

// Photos placed small and large in a report of text.
QByteArray placedPhotos()
{
    PdfBuilder b;
    // Big is drawn at two sizes: 360 points (5 inches) wide on page 2, which is 800 pixels per
    // inch, and 160 points on page 4, which is 1800. The larger drawing decides how many pixels
    // are needed. Small has 1800 pixels per inch and Flat only 288.
    const int big = b.jpeg(photoJpeg(4000, 3000, 7), {4000, 3000});
    const int small = b.jpeg(photoJpeg(3000, 2000, 8), {3000, 2000});
    const int flat = b.picture(scenery(2000, 1500, 9));
    for (int p = 1; p <= 8; ++p) {
        QByteArray content = textLines(p % 2 ? 50 : 20, p);
        if (p == 2)
            content += place("Big", 360, 270, 117, 200);
        if (p == 4)
            content += place("Small", 120, 80, 50, 300) + place("Big", 160, 120, 300, 300);
        if (p == 6)
            content += place("Flat", 500, 375, 50, 150);
        // Every page lists all three pictures, though only pages 2, 4 and 6 draw one. The
        // resources alone therefore do not tell where a picture is used or how large.
        b.page(content, kFont + " /XObject << " + xobject("Big", big) + xobject("Small", small) +
                            xobject("Flat", flat) + ">>");
    }
    return b.pdf();
}

// One logo on every page of a long letter.
QByteArray onePictureManyPages()
{
    PdfBuilder b;
    // The picture is added once, before the loop, and all 40 pages refer to the same object. At 60
    // points wide its 1600 pixels come to 1920 per inch.
    const int logo = b.picture(fixtures::rings(1600, 1200, 30));
    for (int p = 1; p <= 40; ++p)
        b.page(place("Logo", 60, 45, 500, 780) + textLines(45, p, 760),
               kFont + " /XObject << " + xobject("Logo", logo) + ">>");
    return b.pdf();
}

// Pictures inside form XObjects, a letterhead drawn on every page and a photo drawn through a scaled form.
QByteArray picturesInForms()
{
    PdfBuilder b;
    const int mark = b.jpeg(photoJpeg(2000, 1500, 11), {2000, 1500});
    const int photo = b.jpeg(photoJpeg(3000, 2250, 12), {3000, 2250});
    // This form has no /Matrix and is drawn without a cm, so its units are page points: Mark is
    // 150 points wide, 960 pixels per inch. The pictures must be added before the forms, whose
    // resources refer to them by number.
    const int head = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << " +
                                  xobject("Mark", mark) + ">> >>",
                              place("Mark", 150, 112.5, 400, 700));
    // The size in the form's content is not the size on the page. Photo is drawn 800 units wide,
    // and the form's matrix halves that to 400 points, so its 3000 pixels come to 540 per inch and
    // not 270.
    const int frame = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 800 600] /Matrix [0.5 0 0 0.5 0 0] "
                               "/Resources << /XObject << " +
                                   xobject("Photo", photo) + ">> >>",
                               place("Photo", 800, 600, 0, 0));
    // Pages 3, 6 and 9 also draw the framed photo, moved to 100, 200, where it reaches up to 500.
    // They carry only 10 lines, the last at 540, so that text and photo do not overlap.
    for (int p = 1; p <= 10; ++p)
        b.page("/Head Do " + (p % 3 == 0 ? QByteArray("q 1 0 0 1 100 200 cm /Frame Do Q ") : QByteArray()) +
                   textLines(p % 3 == 0 ? 10 : 40, p, 680),
               kFont + " /XObject << " + xobject("Head", head) + xobject("Frame", frame) + ">>");
    return b.pdf();
}

// A picture drawn small on the page and large as a pattern's cell, another in a stamp's appearance,
// another in a soft mask's group.
QByteArray patternsAndAnnotations()
{
    PdfBuilder b;
    const int cellPhoto = b.jpeg(photoJpeg(2400, 1800, 13), {2400, 1800});
    const int stampPhoto = b.jpeg(photoJpeg(2400, 1800, 14), {2400, 1800});
    const int maskPhoto = b.jpeg(photoJpeg(2400, 1800, 15), {2400, 1800});
    const QByteArray xobjects = "/XObject << " + xobject("Cell", cellPhoto) + ">>";
    // The step equals the cell's box and the matrix puts its origin at 50, 300, the corner of the
    // rectangle the page fills, so exactly one whole cell shows. The photo is 500 points wide here
    // (about 346 pixels per inch) but 40 points where the page draws it directly (4320), so the
    // page's own content understates the pixels needed.
    const int cell =
        b.stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 500 375] /XStep "
                 "500 /YStep 375 /Matrix [1 0 0 1 50 300] /Resources << " +
                     xobjects + " >>",
                 place("Cell", 500, 375, 0, 0));
    b.page(place("Cell", 40, 30, 36, 36) + "q /Pattern cs /P0 scn 50 300 500 375 re f Q " +
               textLines(10, 1, 250),
           kFont + ' ' + xobjects + " /Pattern << /P0 " + PdfBuilder::ref(cell) + " >>");
    // A viewer fits the appearance's 100 × 75 box to the annotation's 500 × 375 /Rect, enlarging
    // it five times. The photo thus has about 346 pixels per inch on the page, not the 1728 its
    // form suggests. It is reached only through /Annots, never from the page's content.
    const int form = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 75] /Resources << /XObject << " +
                                  xobject("Stamp", stampPhoto) + ">> >>",
                              place("Stamp", 100, 75, 0, 0));
    const int stamp = b.add("<< /Type /Annot /Subtype /Stamp /Rect [50 300 550 675] /F 4 /AP << /N " +
                            PdfBuilder::ref(form) + " >> >>");
    b.page(textLines(10, 2, 250), kFont, {595, 842}, "/Annots [" + PdfBuilder::ref(stamp) + "]");
    // As a luminosity mask, the photo's brightness becomes the opacity of the blue rectangle. It
    // is reached only through the graphics state's /SMask, and the q … Q around the fill keeps the
    // mask off the text.
    const int group =
        b.stream("/Type /XObject /Subtype /Form /Group << /S /Transparency /CS /DeviceGray >> /BBox [0 "
                 "0 595 842] /Resources << /XObject << " +
                     xobject("Mask", maskPhoto) + ">> >>",
                 place("Mask", 500, 375, 50, 300));
    b.page("q /GS0 gs 0.2 0.3 0.8 rg 50 300 500 375 re f Q " + textLines(10, 3, 250),
           kFont + " /ExtGState << /GS0 << /SMask << /S /Luminosity /G " + PdfBuilder::ref(group) +
               " >> >> >>");
    return b.pdf();
}

// Pages of inline images in their content.
QByteArray inlineImages()
{
    PdfBuilder b;
    for (int p = 1; p <= 10; ++p) {
        QByteArray content = textLines(5, p, 800);
        for (int i = 0; i < 4; ++i) {
            // The samples are deflated first and hex coded last, so /F names the filters in
            // decoding order, /AHx before /Fl. The > ends the hex data. Hex digits cannot spell
            // EI, so the data cannot be mistaken for the end of the picture. The seeds p * 4 + i
            // run from 4 to 43 without repeating.
            const QByteArray data =
                fixtures::flate(fixtures::rgbSamples(scenery(400, 300, quint32(p * 4 + i)))).toHex() + '>';
            content += "q 100 0 0 75 " + QByteArray::number(50 + 120 * i) +
                       " 500 cm BI /W 400 /H 300 /BPC 8 /CS /RGB /F [/AHx /Fl] ID\n" + data + "\nEI Q\n";
        }
        b.page(content, kFont);
    }
    return b.pdf();
}

// One picture of 1200 × 900 in every colour space, each drawn 250 points wide on a page of its own.
QByteArray colourSpaces()
{
    PdfBuilder b;
    const QImage picture = scenery(1200, 900, 21);
    // Each entry's build adds the same picture to the document in its own way and returns the
    // object to draw, so a new entry in colourPictures gets its page without a change here.
    for (const fixtures::ColourPicture& c : fixtures::colourPictures()) {
        const int id = c.build(b, picture);
        b.page(place("Im", 250, 187.5, 100, 400) + textLines(10, 1, 300),
               kFont + " /XObject << " + xobject("Im", id) + ">>");
    }
    return b.pdf();
}

// A scan of `pages` A4 pages at 300 dpi: text-like lines and a photo on paper with the sensor's noise.
QImage scanPage(int seed)
{
    // 2480 × 3508 pixels are A4 at 300 dpi; callers that write /Width and /Height themselves
    // repeat these numbers. Callers use the seeds 0–19, 40–44 and 60–64, so no two kinds share a
    // page.
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(QColor(250, 248, 240));
    QPainter painter(&page);
    // The photo is painted at half size and enlarged twofold, so it holds less detail than the
    // scan's resolution suggests.
    painter.drawImage(QRect(225, 1950, 2030, 1350), scenery(1015, 675, quint32(seed + 1)));
    painter.setPen(QPen(QColor(40, 40, 40), 9));
    for (int y = 300; y < 1800; y += 60)
        painter.drawLine(225, y, 225 + (y * 37 % 1800) + 150, y);
    painter.end();
    // The noise comes after all painting, so it covers paper, lines and photo alike, by -6 to 6
    // per pixel.
    QRandomGenerator random(quint32(seed + 100));
    for (int y = 0; y < page.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            const int grain = int(random.bounded(13)) - 6;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                           std::clamp(qBlue(c) + grain, 0, 255));
        }
    }
    return page;
}

// A 20-page JPEG scan, as images to PDF makes it of a scanner's pictures.
bool jpegScan(const QString& dir, const QString& out)
{
    QStringList pictures;
    for (int p = 0; p < 20; ++p) {
        pictures << dir + QStringLiteral("/scan-%1.jpg").arg(p);
        scanPage(p).save(pictures.last(), "JPEG", 92);
    }
    // The JPEG files must exist until the conversion returns; they are removed then, whether it
    // succeeded or not.
    const OfficeOps::Result r = OfficeOps::imagesToPDF(pictures, [](const QString&) {});
    for (const QString& p : pictures)
        QFile::remove(p);
    // Succeeds only if the conversion reported a file and that file could be moved. QFile::rename
    // does not replace an existing file, so out must not exist yet.
    return !r.done.isEmpty() && QFile::rename(r.done.first(), out);
}

// A 5-page scan whose pictures are JPEG 2000 (opj_compress).
bool jpxScan(const QString& dir, const QString& out)
{
    PdfBuilder b;
    for (int p = 0; p < 5; ++p) {
        const QString ppm = dir + QStringLiteral("/jpx.ppm");
        const QString jp2 = dir + QStringLiteral("/jpx.jp2");
        scanPage(p + 40).convertToFormat(QImage::Format_RGB888).save(ppm, "PPM");
        if (fixtures::run("opj_compress", {"-i", ppm, "-o", jp2, "-r", "20"}).exitCode != 0)
            return false;
        QFile in(jp2);
        in.open(QIODevice::ReadOnly);
        // The compressed file goes into the stream as it is, so /Width and /Height must be those
        // of scanPage.
        const int id =
            b.stream("/Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Filter /JPXDecode",
                     in.readAll());
        b.page(place("Scan", 595, 842, 0, 0), "/XObject << " + xobject("Scan", id) + ">>");
        QFile::remove(ppm);
        QFile::remove(jp2);
    }
    return save(out, b.pdf());
}

// A 5-page black-and-white scan coded for fax, as Ghostscript writes one-bit pictures.
bool faxScan(const QString& dir, const QString& out)
{
    PdfBuilder b;
    for (int p = 0; p < 5; ++p) {
        QImage page(2480, 3508, QImage::Format_Mono);
        page.fill(1);
        QPainter painter(&page);
        painter.setPen(QPen(Qt::color0, 5));
        QRandomGenerator random{quint32(p)};
        for (int y = 300; y < 3200; y += 70)
            for (int x = 225; x < 2200; x += 40 + int(random.bounded(60)))
                painter.drawLine(x, y, x + 20 + int(random.bounded(30)), y + int(random.bounded(20)));
        painter.end();
        QByteArray bits;
        // Qt pads each row to a multiple of four bytes, while PDF rows end at the next whole byte.
        // A row of 2480 bits is 310 bytes in the PDF and 312 in the image; copying the padding
        // would shift each row further.
        for (int y = 0; y < page.height(); ++y)
            bits.append(reinterpret_cast<const char*>(page.constScanLine(y)), (page.width() + 7) / 8);
        const int id =
            b.stream("/Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode",
                     fixtures::flate(bits));
        b.page(place("Scan", 595, 842, 0, 0), "/XObject << " + xobject("Scan", id) + ">>");
    }
    // The pages are first written with Flate pictures into a passing file; Ghostscript then
    // rewrites that as out, and its exit code decides the result.
    const QString flat = dir + QStringLiteral("/fax-flate.pdf");
    save(flat, b.pdf());
    const bool ok =
        fixtures::run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", out, flat})
            .exitCode == 0;
    QFile::remove(flat);
    return ok;
}

// Charts and drawings of paths only, without text.
QByteArray vectorDrawing()
{
    PdfBuilder b;
    // One generator runs through all the pages, so their curves and squares differ.
    QRandomGenerator random(5);
    for (int p = 1; p <= 10; ++p) {
        QByteArray content = "0.5 w\n";
        for (int series = 0; series < 12; ++series) {
            content += QByteArray::number(random.bounded(1.0), 'f', 2) + ' ' +
                       QByteArray::number(random.bounded(1.0), 'f', 2) + " 0.6 RG 50 " +
                       QByteArray::number(100 + series * 50) + " m\n";
            // A curve swings 20 either way plus up to 8 upwards, and the base lines are 50 apart,
            // so neighbouring curves do not meet. The highest reaches at most 678, below the
            // squares that start at 700. The fixed 'f' format keeps exponents, which PDF does not
            // accept, out of the numbers.
            for (int x = 50; x <= 545; x += 3)
                content +=
                    QByteArray::number(x) + ' ' +
                    QByteArray::number(
                        100 + series * 50 + 20 * std::sin(x * 0.05 + series) + random.bounded(8.0), 'f', 2) +
                    " l\n";
            content += "S\n";
        }
        for (int i = 0; i < 200; ++i)
            content += QByteArray::number(random.bounded(1.0), 'f', 2) + " 0.4 0.3 rg " +
                       QByteArray::number(50 + random.bounded(495.0), 'f', 1) + ' ' +
                       QByteArray::number(700 + random.bounded(100.0), 'f', 1) + " 6 6 re f\n";
        b.page(content, {});
    }
    return b.pdf();
}

QByteArray textOnly(int pages)
{
    PdfBuilder b;
    for (int p = 1; p <= pages; ++p)
        b.page(textLines(55, p), kFont);
    return b.pdf();
}

// A 316-page book: text, and a photo every 20 pages.
QByteArray book()
{
    PdfBuilder b;
    const int photo = b.jpeg(photoJpeg(1600, 1200, 31), {1600, 1200});
    for (int p = 1; p <= 316; ++p) {
        // Pages 20, 40 and so on to 300 show the photo, 15 in all, but every page lists it in its
        // resources.
        const bool pictured = p % 20 == 0;
        b.page((pictured ? place("Photo", 300, 225, 150, 300) : QByteArray()) +
                   textLines(pictured ? 20 : 55, p),
               kFont + " /XObject << " + xobject("Photo", photo) + ">>");
    }
    return b.pdf();
}

// A page whose content inflates to 1 GiB, with a picture, and an ordinary page.
QByteArray contentBomb()
{
    PdfBuilder b;
    const QByteArray photo = photoJpeg(1600, 1200, 41);
    // The same JPEG is added once for each page, so the ordinary page's picture does not hang on
    // what becomes of the other page's.
    const int one = b.jpeg(photo, {1600, 1200});
    const int two = b.jpeg(photo, {1600, 1200});
    // The filler only saves the state, applies an identity matrix and restores it, so however
    // often it repeats the page shows just the one picture.
    const int bomb =
        b.stream("/Filter /FlateDecode", fixtures::inflatingTo("q 100 0 0 75 36 36 cm /Im Do Q\n",
                                                               "q 1 0 0 1 0 0 cm Q\n", 1LL << 30));
    b.pageOf(bomb, "/XObject << " + xobject("Im", one) + ">>");
    b.page(place("Im", 100, 75, 36, 36) + textLines(40, 1, 700),
           kFont + " /XObject << " + xobject("Im", two) + ">>");
    return b.pdf();
}

// A page whose content is seven streams that each inflate to 200 MiB, under the limit of a page each, far
// over it together, with a picture; and an ordinary page.
QByteArray contentBombInStreams()
{
    PdfBuilder b;
    const QByteArray photo = photoJpeg(1600, 1200, 42);
    const int one = b.jpeg(photo, {1600, 1200});
    const int two = b.jpeg(photo, {1600, 1200});
    QByteArray contents;
    // Seven times 200 MiB makes 1400 MiB. A reader joins the streams of a /Contents array into one
    // content, so a limit checked per stream would not see the total. Only the first stream draws
    // the picture; the others leave the page unchanged.
    for (int i = 0; i < 7; ++i)
        contents += PdfBuilder::ref(b.stream(
                        "/Filter /FlateDecode",
                        fixtures::inflatingTo(i == 0 ? place("Im", 100, 75, 36, 36) : QByteArray("q Q\n"),
                                              "q 1 0 0 1 0 0 cm Q\n", 200LL << 20))) +
                    ' ';
    b.pageOf(b.add('[' + contents + ']'), "/XObject << " + xobject("Im", one) + ">>");
    b.page(place("Im", 100, 75, 36, 36) + textLines(40, 1, 700),
           kFont + " /XObject << " + xobject("Im", two) + ">>");
    return b.pdf();
}

// A photo printed in two spot inks (a duotone): a picture of two colourants, mixed in CMYK by a PostScript
// calculator.
QByteArray twoInkPicture()
{
    PdfBuilder b;
    const QImage photo = scenery(2000, 1500, 61);
    QByteArray samples;
    samples.reserve(2000 * 1500 * 2);
    for (int y = 0; y < photo.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(photo.constScanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            // Two bytes per pixel, one for each ink in the order of the colour space's names. Inks
            // are the reverse of light, so white paper gets 0 and 0.
            samples += char(255 - qGray(line[x]));
            samples += char(255 - qBlue(line[x]));
        }
    }
    // Takes Gold g and Navy n and leaves C = n, M = 0.8n + 0.2g, Y = 0.8g and K = 0.3n. For g =
    // 0.5 and n = 1 that is 1, 0.9, 0.4 and 0.3. The unmultiplied n at the bottom of the stack is
    // the cyan, and no result can exceed 1.
    const int tint = b.stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                              "{ exch 1 index 0.8 mul 1 index 0.2 mul add exch 0.8 mul 2 index 0.3 mul }");
    const int im = b.stream("/Type /XObject /Subtype /Image /Width 2000 /Height 1500 /ColorSpace [/DeviceN "
                            "[/Gold /Navy] /DeviceCMYK " +
                                PdfBuilder::ref(tint) + "] /BitsPerComponent 8 /Filter /FlateDecode",
                            fixtures::flate(samples));
    b.page(place("Im", 480, 360, 57, 300) + textLines(10, 1, 250),
           kFont + " /XObject << " + xobject("Im", im) + ">>");
    return b.pdf();
}

// A 5-page grey scan at 300 dpi as tiff2pdf makes it of a scanner's TIFF: JPEG pictures marked
// /ColorTransform 1.
bool tiff2pdfScan(const QString& dir, const QString& out)
{
    QStringList pages;
    for (int p = 0; p < 5; ++p) {
        QImage page = scanPage(p + 60).convertToFormat(QImage::Format_Grayscale8);
        // 11811 dots per metre are 300 dpi. The TIFF carries this resolution, from which tiff2pdf
        // works out the page size.
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        pages << dir + QStringLiteral("/scan-%1.tif").arg(p);
        if (!page.save(pages.last(), "TIFF"))
            return false;
    }
    const QString all = dir + QStringLiteral("/scan.tif");
    // tiffcp takes its output as the last argument and joins the pages into one file; tiff2pdf
    // runs only if that worked.
    const bool ok = fixtures::run("tiffcp", pages + QStringList{all}).exitCode == 0 &&
                    fixtures::run("tiff2pdf", {"-j", "-q", "85", "-o", out, all}).exitCode == 0;
    for (const QString& p : pages + QStringList{all})
        QFile::remove(p);
    return ok;
}

// Pages of indexed pictures inline in their content, their colour spaces in the short names inline pictures
// may use ([/I /RGB …]).
QByteArray inlineIndexed()
{
    QByteArray cube;
    // The palette has 6 reds, 7 greens and 6 blues, 252 entries with the highest index 251, as the
    // colour space states. Red changes every 42 entries, green every 6 and blue with each.
    for (int i = 0; i < 252; ++i)
        for (const int level : {i / 42 * 51, i / 6 % 7 * 42, i % 6 * 51})
            cube += char(level);
    PdfBuilder b;
    for (int p = 1; p <= 10; ++p) {
        QByteArray content = textLines(5, p, 800);
        for (int i = 0; i < 4; ++i) {
            const QImage picture = scenery(400, 300, quint32(p * 4 + i + 70));
            QByteArray indices;
            for (int y = 0; y < picture.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                for (int x = 0; x < picture.width(); ++x) {
                    const QRgb c = line[x];
                    // Rounds each channel to its nearest level and must mirror the palette's
                    // order. The colour 100, 150, 200 gives levels 2, 4 and 4, so index 2 * 42 + 4
                    // * 6 + 4 = 112, which the palette holds as 102, 168, 204.
                    indices +=
                        char((qRed(c) + 25) / 51 * 42 + (qGreen(c) + 21) / 42 * 6 + (qBlue(c) + 25) / 51);
                }
            }
            content += "q 100 0 0 75 " + QByteArray::number(50 + 120 * i) +
                       " 500 cm BI /W 400 /H 300 /BPC 8 /CS [/I /RGB 251 <" + cube.toHex() +
                       ">] /F [/AHx /Fl] ID\n" + fixtures::flate(indices).toHex() + ">\nEI Q\n";
        }
        b.page(content, kFont);
    }
    return b.pdf();
}

// The photos of the JPEG 2000 kind with transparency: a cut-out shape, opaque inside, half seen through
// around it.
QImage cutOut(int seed)
{
    // ARGB32 keeps colours unmultiplied by alpha, so alpha can be set without touching them, and
    // even fully transparent pixels keep their scenery.
    QImage picture = scenery(2000, 1500, quint32(seed)).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // r is 1 on an ellipse reaching 900 pixels sideways and 650 up and down from the
            // centre. At x = 1810, y = 750 it is 0.9, inside the half-transparent ring from 0.8 to
            // 1.
            const double r = std::hypot((x - 1000) / 900.0, (y - 750) / 650.0);
            const int alpha = r < 0.8 ? 255 : (r < 1 ? 128 : 0);
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), alpha);
        }
    }
    return picture;
}

// Fills the whole page before the picture, so lost or wrong transparency changes what is seen.
const QByteArray kColouredGround = "0.85 0.3 0.2 rg 0 0 595 842 re f\n";

// Three pages of photos stored as JPEG 2000 with their own transparency (/SMaskInData 1), as opj_compress
// makes them of PNG files with alpha, drawn over a coloured ground.
bool jpxTransparent(const QString& dir, const QString& out)
{
    PdfBuilder b;
    for (int p = 0; p < 3; ++p) {
        const QString png = dir + QStringLiteral("/cut.png");
        const QString jp2 = dir + QStringLiteral("/cut.jp2");
        if (!cutOut(80 + p).save(png, "PNG") ||
            fixtures::run("opj_compress", {"-i", png, "-o", jp2, "-r", "20"}).exitCode != 0)
            return false;
        QFile in(jp2);
        in.open(QIODevice::ReadOnly);
        // No /ColorSpace is given, so the colours are those the JPEG 2000 data declares.
        // /SMaskInData 1 makes the alpha in that data the picture's soft mask.
        const int id = b.stream("/Type /XObject /Subtype /Image /Width 2000 /Height 1500 /Filter /JPXDecode "
                                "/SMaskInData 1",
                                in.readAll());
        b.page(kColouredGround + place("Im", 480, 360, 57, 300), "/XObject << " + xobject("Im", id) + ">>");
        QFile::remove(png);
        QFile::remove(jp2);
    }
    return save(out, b.pdf());
}

// The same pages with their pictures stored plainly, each with a soft mask, which the renderer shows.
bool jpxTransparentPlainly(const QString&, const QString& out)
{
    // The seeds, the ground and the placement must stay the same as in jpxTransparent, or the
    // comparison would show differences that compression did not cause.
    PdfBuilder b;
    for (int p = 0; p < 3; ++p) {
        const QImage picture = cutOut(80 + p);
        QByteArray alpha;
        for (int y = 0; y < picture.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                alpha += char(qAlpha(line[x]));
        }
        // The alpha becomes a grey picture of the same size, 255 for opaque and 0 for clear, and
        // the colour picture names it as its /SMask.
        const int mask = b.stream("/Type /XObject /Subtype /Image /Width 2000 /Height 1500 /ColorSpace "
                                  "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                  fixtures::flate(alpha));
        const int id = b.picture(picture, "/SMask " + PdfBuilder::ref(mask));
        b.page(kColouredGround + place("Im", 480, 360, 57, 300), "/XObject << " + xobject("Im", id) + ">>");
    }
    return save(out, b.pdf());
}

} // namespace

QList<Kind> compressionKinds()
{
    // Turns a function that returns a PDF's bytes into one that writes them to a path, ignoring
    // the working directory. The document is built only when the entry is called, so listing the
    // kinds costs little.
    const auto made = [](QByteArray (*make)()) {
        return [make](const QString&, const QString& path) { return save(path, make()); };
    };
    // The fields are given by position: name, make, rounds, hostile, reference. An entry that
    // needs a later field must spell out those before it, as jpx-with-transparency repeats the
    // defaults 3 and false to reach its reference.
    return {
        {"placed-photos", made(placedPhotos)},
        {"one-picture-many-pages", made(onePictureManyPages)},
        {"pictures-in-forms", made(picturesInForms)},
        {"patterns-annotations", made(patternsAndAnnotations)},
        {"inline-images", made(inlineImages)},
        {"colour-spaces", made(colourSpaces)},
        {"jpeg-scan-20-pages", jpegScan},
        {"jpx-scan", jpxScan},
        {"fax-scan", faxScan},
        {"vector-only", made(vectorDrawing)},
        {"text-only", [](const QString&, const QString& path) { return save(path, textOnly(100)); }},
        {"ghostscript-output",
         [](const QString& dir, const QString& path) {
             // The input is the same document as placed-photos, passed through Ghostscript, so the
             // two kinds differ only in how the file is written.
             const QString photos = dir + QStringLiteral("/photos-for-gs.pdf");
             save(photos, placedPhotos());
             const bool ok = fixtures::run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                                  "-sDEVICE=pdfwrite", "-o", path, photos})
                                 .exitCode == 0;
             QFile::remove(photos);
             return ok;
         }},
        {"two-ink-picture", made(twoInkPicture)},
        {"tiff2pdf-grey-scan", tiff2pdfScan},
        {"inline-indexed", made(inlineIndexed)},
        {"jpx-with-transparency", jpxTransparent, 3, false, jpxTransparentPlainly},
        {"book-316-pages", made(book), 1},
        {"content-bomb-1GiB", made(contentBomb), 1, true},
        {"content-bomb-7-streams", made(contentBombInStreams), 1, true},
    };
}

} // namespace bench
