// Compression against Ghostscript's "ebook" setting, and images to PDF against img2pdf, in the same run on
// files made for the purpose: one of every kind the tools meet. Each tool runs as a process of its own, so
// its CPU time and peak memory are the whole process's; each figure is the best of a few rounds, ours and
// the peer's taken in turns.
//
// Needs gs, img2pdf, opj_compress (libopenjp2-tools) and GNU time.
//
// Goals: compression no larger than Ghostscript's output on every kind, no page visibly worse (the worst
// 16 × 16 block of a page no further from the input than Ghostscript's worst, give or take the grey level
// the renderer's own scaling moves it), at most 1.5 × its CPU time
// and 1 × its wall time, and 256 MB at most; images to PDF within 1.5 × img2pdf's time and 1.05 × its size.
//
// Run: build/compression_bench [kind …]   (all kinds when none is named; the names are printed)
//      build/compression_bench --make KIND PATH   (writes that kind's input only)
#include "PdfBuilder.h"
#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>

using fixtures::PdfBuilder;

namespace {

// --- running a tool as a process of its own --------------------------------------------------------

struct Usage {
    double wall = 1e300;
    double cpu = 1e300;
    double peakMB = 0;
    bool ok = false;
};

// GNU time measures the command: a process this one starts itself would be charged with this process's
// memory as its peak (the kernel counts the memory a child starts with).
Usage runOnce(const QStringList& command)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("usage"));
    QElapsedTimer timer;
    timer.start();
    const fixtures::Run r = fixtures::run(QStringLiteral("/usr/bin/time"),
                                          QStringList{"-f", "%e %U %S %M", "-o", report} + command);
    Usage u;
    QFile file(report);
    // A command that ends with a status other than 0 gets a line saying so before the figures.
    const QList<QByteArray> fields = file.open(QIODevice::ReadOnly)
                                         ? file.readAll().trimmed().split('\n').last().split(' ')
                                         : QList<QByteArray>();
    if (fields.size() != 4)
        return u;
    u.wall = timer.nsecsElapsed() / 1e9;
    u.cpu = fields[1].toDouble() + fields[2].toDouble();
    u.peakMB = fields[3].toDouble() / 1024.0;
    u.ok = r.exitCode == 0 || r.exitCode == 3;
    return u;
}

// Best time of each kind over the rounds; the largest peak memory seen.
void keepBest(Usage& best, const Usage& u)
{
    best.wall = std::min(best.wall, u.wall);
    best.cpu = std::min(best.cpu, u.cpu);
    best.peakMB = std::max(best.peakMB, u.peakMB);
    best.ok = u.ok;
}

QString self;

// --- what the tools are given ------------------------------------------------------------------------

const QByteArray kFont = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

QByteArray textLines(int count, int seed, double top = 800)
{
    QByteArray content = "BT /F1 10 Tf 14 TL 50 " + QByteArray::number(top) + " Td\n";
    for (int i = 0; i < count; ++i)
        content += "(Line " + QByteArray::number(seed * 100 + i) +
                   ": the quick brown fox jumps over the lazy dog while the text runs on and on) '\n";
    return content + "ET\n";
}

// A photograph-like picture: sky, sun, hills, foliage, and sensor grain.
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
        for (int x = 0; x <= width; x += width / 40) {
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
        const double y = height * (0.55 + 0.45 * random.bounded(1.0));
        painter.setBrush(
            QColor(30 + int(random.bounded(60)), 80 + int(random.bounded(90)), 30 + int(random.bounded(40))));
        painter.drawEllipse(QPointF(x, y), width / 300.0 + random.bounded(width / 150.0), height / 300.0 + 1);
    }
    painter.end();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(25)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                           std::clamp(qBlue(c) + grain, 0, 255));
        }
    }
    return image;
}

QByteArray photoJpeg(int width, int height, quint32 seed)
{
    return fixtures::jpegOf(scenery(width, height, seed), 92);
}

QByteArray xobject(const QByteArray& name, int id)
{
    return "/" + name + ' ' + PdfBuilder::ref(id) + ' ';
}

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
        b.page(content, kFont + " /XObject << " + xobject("Big", big) + xobject("Small", small) +
                            xobject("Flat", flat) + ">>");
    }
    return b.pdf();
}

// One logo on every page of a long letter.
QByteArray onePictureManyPages()
{
    PdfBuilder b;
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
    const int head = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << " +
                                  xobject("Mark", mark) + ">> >>",
                              place("Mark", 150, 112.5, 400, 700));
    const int frame = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 800 600] /Matrix [0.5 0 0 0.5 0 0] "
                               "/Resources << /XObject << " +
                                   xobject("Photo", photo) + ">> >>",
                               place("Photo", 800, 600, 0, 0));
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
    const int cell =
        b.stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 500 375] /XStep "
                 "500 /YStep 375 /Matrix [1 0 0 1 50 300] /Resources << " +
                     xobjects + " >>",
                 place("Cell", 500, 375, 0, 0));
    b.page(place("Cell", 40, 30, 36, 36) + "q /Pattern cs /P0 scn 50 300 500 375 re f Q " +
               textLines(10, 1, 250),
           kFont + ' ' + xobjects + " /Pattern << /P0 " + PdfBuilder::ref(cell) + " >>");
    const int form = b.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 75] /Resources << /XObject << " +
                                  xobject("Stamp", stampPhoto) + ">> >>",
                              place("Stamp", 100, 75, 0, 0));
    const int stamp = b.add("<< /Type /Annot /Subtype /Stamp /Rect [50 300 550 675] /F 4 /AP << /N " +
                            PdfBuilder::ref(form) + " >> >>");
    b.page(textLines(10, 2, 250), kFont, {595, 842}, "/Annots [" + PdfBuilder::ref(stamp) + "]");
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
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(QColor(250, 248, 240));
    QPainter painter(&page);
    painter.drawImage(QRect(225, 1950, 2030, 1350), scenery(1015, 675, quint32(seed + 1)));
    painter.setPen(QPen(QColor(40, 40, 40), 9));
    for (int y = 300; y < 1800; y += 60)
        painter.drawLine(225, y, 225 + (y * 37 % 1800) + 150, y);
    painter.end();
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
    const OfficeOps::Result r = OfficeOps::imagesToPDF(pictures, [](const QString&) {});
    for (const QString& p : pictures)
        QFile::remove(p);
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
        for (int y = 0; y < page.height(); ++y)
            bits.append(reinterpret_cast<const char*>(page.constScanLine(y)), (page.width() + 7) / 8);
        const int id =
            b.stream("/Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode",
                     fixtures::flate(bits));
        b.page(place("Scan", 595, 842, 0, 0), "/XObject << " + xobject("Scan", id) + ">>");
    }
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
    QRandomGenerator random(5);
    for (int p = 1; p <= 10; ++p) {
        QByteArray content = "0.5 w\n";
        for (int series = 0; series < 12; ++series) {
            content += QByteArray::number(random.bounded(1.0), 'f', 2) + ' ' +
                       QByteArray::number(random.bounded(1.0), 'f', 2) + " 0.6 RG 50 " +
                       QByteArray::number(100 + series * 50) + " m\n";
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
    const int one = b.jpeg(photo, {1600, 1200});
    const int two = b.jpeg(photo, {1600, 1200});
    const int bomb =
        b.stream("/Filter /FlateDecode", fixtures::inflatingTo("q 100 0 0 75 36 36 cm /Im Do Q\n",
                                                               "q 1 0 0 1 0 0 cm Q\n", 1LL << 30));
    b.pageOf(bomb, "/XObject << " + xobject("Im", one) + ">>");
    b.page(place("Im", 100, 75, 36, 36) + textLines(40, 1, 700),
           kFont + " /XObject << " + xobject("Im", two) + ">>");
    return b.pdf();
}

// --- judging ----------------------------------------------------------------------------------------

// How far the worst page of `out` looks from `in`: the largest worst-block difference over up to six
// pages spread through the document, drawn at 100 dpi.
double worstPage(const QString& in, const QString& out, int pages)
{
    double worst = 0;
    const int step = std::max(1, pages / 6);
    for (int p = 1; p <= pages; p += step)
        worst = std::max(worst, fixtures::worstBlockDifference(fixtures::renderGrey(in, p, 100),
                                                               fixtures::renderGrey(out, p, 100)));
    return worst;
}

int failures = 0;

struct Kind {
    QString name;
    std::function<bool(const QString& dir, const QString& path)> make;
    int rounds = 3;
    bool look = true; // drawn to compare; not for a file no renderer should be asked to read whole
};

void compareCompression(const Kind& kind, const QString& dir)
{
    const QString input = dir + u'/' + kind.name + QStringLiteral(".pdf");
    if (!kind.make(dir, input)) {
        std::printf("%-26s could not be made\n", qPrintable(kind.name));
        ++failures;
        return;
    }
    const QString ours = dir + QStringLiteral("/ours.pdf");
    const QString theirs = dir + QStringLiteral("/gs.pdf");
    Usage us;
    Usage gs;
    for (int round = 0; round < kind.rounds; ++round) {
        QFile::remove(ours);
        keepBest(us, runOnce({self, "--compress", input, ours}));
        QFile::remove(theirs);
        keepBest(gs, runOnce({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                              "-dPDFSETTINGS=/ebook", "-o", theirs, input}));
    }
    const bool refused = !QFileInfo::exists(ours);
    const QString shown = refused ? input : ours;
    const double ourSize = QFileInfo(shown).size() / 1024.0;
    const double gsSize = QFileInfo(theirs).size() / 1024.0;
    const int pages = fixtures::pageCount(input);
    const double ourLook = kind.look && !refused ? worstPage(input, ours, pages) : 0;
    const double gsLook = kind.look ? worstPage(input, theirs, pages) : 0;
    // The renderer scales pictures of different sizes a fraction of a pixel apart, which moves the worst
    // block by about a grey level either way: within one of Ghostscript's worst is not visibly worse.
    const bool ok = us.ok && ourSize <= gsSize && us.cpu <= 1.5 * gs.cpu && us.wall <= gs.wall &&
                    us.peakMB <= 256 && ourLook <= gsLook + 1.0;
    if (!ok)
        ++failures;
    std::printf("%-26s %8.0f %8.0f %5.2f | %7.2f %7.2f %5.2f | %7.2f %7.2f %5.2f | %5.0f %5.0f | %5.1f "
                "%5.1f%s | %s\n",
                qPrintable(kind.name), ourSize, gsSize, ourSize / gsSize, us.cpu, gs.cpu, us.cpu / gs.cpu,
                us.wall, gs.wall, us.wall / gs.wall, us.peakMB, gs.peakMB, ourLook, gsLook,
                refused ? " (kept)" : "", ok ? "ok" : "MISSED");
    std::fflush(stdout);
    QFile::remove(ours);
    QFile::remove(theirs);
    QFile::remove(input);
}

// Camera photos: 4000 × 3000 JPEGs, some to be turned by their EXIF tag; ten made, each used five times.
void compareImagesToPdf(const QString& dir)
{
    QStringList photos;
    for (int i = 0; i < 10; ++i) {
        const QString made = dir + QStringLiteral("/photo-%1.jpg").arg(i);
        scenery(4000, 3000, quint32(50 + i)).save(made, "JPEG", 92);
        photos << made;
    }
    QStringList all;
    for (int copy = 0; copy < 5; ++copy) {
        for (int i = 0; i < 10; ++i) {
            const QString name = dir + QStringLiteral("/camera-%1-%2.jpg").arg(copy).arg(i);
            QFile::copy(photos[i], name);
            all << name;
        }
    }
    const QString ours = dir + QStringLiteral("/ours-images.pdf");
    const QString theirs = dir + QStringLiteral("/img2pdf.pdf");
    Usage us;
    Usage peer;
    for (int round = 0; round < 3; ++round) {
        QFile::remove(ours);
        keepBest(us, runOnce(QStringList{self, "--images", ours} + all));
        QFile::remove(theirs);
        keepBest(peer, runOnce(QStringList{"img2pdf", "-o", theirs} + all));
    }
    const double ourSize = QFileInfo(ours).size() / 1048576.0;
    const double peerSize = QFileInfo(theirs).size() / 1048576.0;
    const bool ok = us.ok && us.wall <= 1.5 * peer.wall && ourSize <= 1.05 * peerSize;
    if (!ok)
        ++failures;
    std::printf("\nimages to PDF, 50 camera photos of 4000 × 3000\n");
    std::printf("  size   ours %7.1f MB  img2pdf %7.1f MB  ratio %5.2f (goal <= 1.05)\n", ourSize, peerSize,
                ourSize / peerSize);
    std::printf("  wall   ours %7.2f s   img2pdf %7.2f s   ratio %5.2f (goal <= 1.5)\n", us.wall, peer.wall,
                us.wall / peer.wall);
    std::printf("  CPU    ours %7.2f s   img2pdf %7.2f s   ratio %5.2f\n", us.cpu, peer.cpu,
                us.cpu / peer.cpu);
    std::printf("  peak   ours %7.0f MB  img2pdf %7.0f MB   %s\n", us.peakMB, peer.peakMB,
                ok ? "ok" : "MISSED");
}

// --- the tools themselves, as the bench's own child processes ---------------------------------------

int compressOne(const QString& input, const QString& output)
{
    const OfficeOps::Result r = OfficeOps::pdfCompress({input}, [](const QString&) {});
    if (r.done.isEmpty())
        return 3;
    return QFile::rename(r.done.first(), output) ? 0 : 1;
}

int imagesToPdf(const QString& output, const QStringList& inputs)
{
    const OfficeOps::Result r = OfficeOps::imagesToPDF(inputs, [](const QString&) {});
    return !r.done.isEmpty() && QFile::rename(r.done.first(), output) ? 0 : 1;
}

QList<Kind> kinds()
{
    const auto made = [](QByteArray (*make)()) {
        return [make](const QString&, const QString& path) { return save(path, make()); };
    };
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
             const QString photos = dir + QStringLiteral("/photos-for-gs.pdf");
             save(photos, placedPhotos());
             const bool ok = fixtures::run("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                                  "-sDEVICE=pdfwrite", "-o", path, photos})
                                 .exitCode == 0;
             QFile::remove(photos);
             return ok;
         }},
        {"book-316-pages", made(book), 1},
        {"content-bomb-1GiB", made(contentBomb), 1, false},
    };
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.value(0) == "--compress" && args.size() == 3) {
        QCoreApplication app(argc, argv);
        return compressOne(args[1], args[2]);
    }
    if (args.value(0) == "--images" && args.size() >= 3) {
        QCoreApplication app(argc, argv);
        return imagesToPdf(args[1], args.mid(2));
    }
    QGuiApplication app(argc, argv);
    // --make KIND PATH: only writes that kind's input, for looking at it or profiling.
    if (args.value(0) == "--make" && args.size() == 3) {
        for (const Kind& kind : kinds())
            if (kind.name == args[1])
                return kind.make(QFileInfo(args[2]).absolutePath(), args[2]) ? 0 : 1;
        return 2;
    }
    self = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    std::printf("compression against gs -dPDFSETTINGS=/ebook; ratios are ours / gs; peak memory of the whole "
                "process; look = worst 16x16 block vs the input (grey levels)\n");
    std::printf("%-26s %8s %8s %5s | %7s %7s %5s | %7s %7s %5s | %5s %5s | %5s %5s | %s\n", "kind", "KB ours",
                "KB gs", "size", "CPU us", "CPU gs", "CPU", "wall us", "wall gs", "wall", "MB us", "MB gs",
                "look", "gs", "goals");
    for (const Kind& kind : kinds()) {
        if (args.isEmpty() || args.contains(kind.name))
            compareCompression(kind, dir.path());
    }
    if (args.isEmpty() || args.contains("images-to-pdf"))
        compareImagesToPdf(dir.path());
    return failures == 0 ? 0 : 2;
}
