// Office tools against the command-line tools of the same libraries, on the same files, in the same
// run: merge, split and encrypt against qpdf (goal: at most 1.5 × its time), PDF to text against
// pdftotext (at most 2 ×), and compression of a text PDF with a placed photo and of a large scan
// against Ghostscript's "ebook" setting (goal: no larger, in at most 1.5 × its time; the pictures'
// fidelity to the input is shown beside). Each measurement is the best of a few rounds; outputs are
// removed between them.
#include "PdfFixtures.h"
#include "office/OfficeOps.h"
#include "platform/PopplerPdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRounds = 3;

double bestSeconds(const std::function<void()>& work, const std::function<void()>& cleanUp)
{
    double best = 1e300;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        cleanUp();
    }
    return best;
}

void removeAll(const QStringList& paths)
{
    for (const QString& p : paths) {
        if (QFileInfo(p).isDir())
            QDir(p).removeRecursively();
        else
            QFile::remove(p);
    }
}

bool tool(const QString& program, const QStringList& args)
{
    const fixtures::Run r = fixtures::run(program, args);
    if (r.exitCode != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), r.err.constData());
    return r.exitCode == 0;
}

int failures = 0;

void compare(const char* what, double ours, double theirs, double goal, const char* peer)
{
    const double ratio = ours / theirs;
    const bool ok = ratio <= goal;
    if (!ok)
        ++failures;
    std::printf("%-34s ours %8.3f s   %-10s %8.3f s   ratio %5.2f   goal <= %.1f   %s\n", what, ours, peer,
                theirs, ratio, goal, ok ? "ok" : "MISSED");
}

// A page of running text: 45 lines of about 90 characters.
fixtures::Page textPage(int number)
{
    QStringList lines;
    for (int i = 0; i < 45; ++i)
        lines << QStringLiteral(
                     "Page %1, line %2: the quick brown fox jumps over the lazy dog while the text runs "
                     "on and on")
                     .arg(number)
                     .arg(i);
    return fixtures::linesPage(lines, 10);
}

QByteArray textPdf(int pages)
{
    QList<fixtures::Page> list;
    for (int i = 1; i <= pages; ++i)
        list.append(textPage(i));
    return fixtures::miniPdf(list);
}

// A photograph-like picture: sky, sun, hills, a lake with ripples, foliage, and sensor grain.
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

// A report of 8 text pages; page 2 shows a 4000 × 3000 photo placed at 5 × 3.75 inches, as a camera
// picture dropped into a word processor is stored.
QString textWithPhoto(const QString& dir)
{
    QList<fixtures::Page> pages;
    for (int i = 1; i <= 8; ++i)
        pages.append(textPage(i));
    pages[1].texts = pages[1].texts.mid(0, 12);
    pages[1].images = {{scenery(4000, 3000, 7), QRectF(117, 250, 360, 270)}};
    const QString path = dir + QStringLiteral("/report.pdf");
    fixtures::writeFile(path, fixtures::miniPdf(pages));
    return path;
}

// A scanned document: A4 pages as 300 dpi JPEG pictures of a page with text-like lines and a photo,
// as an office scanner makes them.
QString scannedPdf(const QString& dir, int pages)
{
    QStringList images;
    for (int p = 0; p < pages; ++p) {
        QImage page(2480, 3508, QImage::Format_RGB32);
        page.fill(QColor(250, 248, 240));
        QPainter painter(&page);
        painter.drawImage(QRect(225, 1950, 2030, 1350), scenery(1015, 675, quint32(p + 1)));
        painter.setPen(QPen(QColor(40, 40, 40), 9));
        for (int y = 300; y < 1800; y += 60)
            painter.drawLine(225, y, 225 + (y * 37 % 1800) + 150, y);
        painter.end();
        // The sensor's noise over the whole sheet.
        QRandomGenerator random(quint32(p + 100));
        for (int y = 0; y < page.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(page.scanLine(y));
            for (int x = 0; x < page.width(); ++x) {
                const int grain = int(random.bounded(13)) - 6;
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                               std::clamp(qBlue(c) + grain, 0, 255));
            }
        }
        const QString path = dir + QStringLiteral("/scan-%1.jpg").arg(p);
        page.save(path, "JPEG", 92);
        images << path;
    }
    const OfficeOps::Result result = OfficeOps::imagesToPDF(images, [](const QString&) {});
    removeAll(images);
    return result.done.value(0);
}

// How closely `out` shows the pages of `in`: the peak signal-to-noise ratio of both drawn at 100 dpi,
// in decibels over all pages (higher is closer).
double fidelity(const QString& in, const QString& out)
{
    const auto a = platform::PopplerPdf::open(in).document;
    const auto b = platform::PopplerPdf::open(out).document;
    if (!a || !b || a->pageCount() != b->pageCount())
        return 0;
    double squares = 0;
    qint64 samples = 0;
    for (int p = 0; p < a->pageCount(); ++p) {
        const QImage x = a->render(p, 100.0 / 72.0, OfficeOps::kMaxPixels).image;
        const QImage y = b->render(p, 100.0 / 72.0, OfficeOps::kMaxPixels).image;
        const int w = std::min(x.width(), y.width());
        const int h = std::min(x.height(), y.height());
        for (int row = 0; row < h; ++row) {
            const auto* u = reinterpret_cast<const QRgb*>(x.constScanLine(row));
            const auto* v = reinterpret_cast<const QRgb*>(y.constScanLine(row));
            for (int col = 0; col < w; ++col) {
                for (const int shift : {16, 8, 0}) {
                    const double d = double((u[col] >> shift) & 0xff) - double((v[col] >> shift) & 0xff);
                    squares += d * d;
                }
            }
        }
        samples += 3LL * w * h;
    }
    return samples == 0 ? 0 : 10.0 * std::log10(255.0 * 255.0 / (squares / double(samples)));
}

// Compression of `input` by us and by Ghostscript's ebook setting: best times, sizes and fidelity.
void compareCompression(const char* what, const QString& input, const QString& dir)
{
    const qint64 inputSize = QFileInfo(input).size();
    QString ours;
    const double oursSeconds = bestSeconds(
        [&] {
            const OfficeOps::Result r = OfficeOps::pdfCompress({input}, [](const QString&) {});
            ours = r.done.value(0);
        },
        [&] {
            QFile::remove(dir + QStringLiteral("/ours.pdf"));
            if (!ours.isEmpty())
                QFile::rename(ours, dir + QStringLiteral("/ours.pdf"));
        });
    const QString gsOut = dir + QStringLiteral("/gs.pdf");
    const double gsSeconds = bestSeconds(
        [&] {
            QFile::remove(gsOut);
            tool("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/ebook",
                        "-o", gsOut, input});
        },
        [] {});
    const QString oursOut = dir + QStringLiteral("/ours.pdf");
    const qint64 oursSize = QFileInfo::exists(oursOut) ? QFileInfo(oursOut).size() : inputSize;
    const qint64 gsSize = QFileInfo(gsOut).size();
    std::printf("%s (input %.0f KB)\n", what, inputSize / 1024.0);
    std::printf("    %-10s %8.0f KB   %7.3f s   %5.1f dB\n", "ours", oursSize / 1024.0, oursSeconds,
                fidelity(input, oursOut));
    std::printf("    %-10s %8.0f KB   %7.3f s   %5.1f dB\n", "gs ebook", gsSize / 1024.0, gsSeconds,
                fidelity(input, gsOut));
    const double sizeRatio = double(oursSize) / double(std::max<qint64>(gsSize, 1));
    const double timeRatio = oursSeconds / gsSeconds;
    const bool ok = sizeRatio <= 1.0 && timeRatio <= 1.5;
    if (!ok)
        ++failures;
    std::printf("    size ratio %.2f (goal <= 1.0)   time ratio %.2f (goal <= 1.5)   %s\n", sizeRatio,
                timeRatio, ok ? "ok" : "MISSED");
    QFile::remove(oursOut);
    QFile::remove(gsOut);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const auto at = [&dir](const QString& name) { return dir.filePath(name); };
    const auto quiet = [](const QString&) {};

    std::printf("making the files…\n");
    QStringList parts;
    const QByteArray part = textPdf(20);
    for (int i = 0; i < 50; ++i) {
        parts << at(QStringLiteral("part-%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
        fixtures::writeFile(parts.last(), part);
    }
    const QString big = at(QStringLiteral("big.pdf"));
    fixtures::writeFile(big, textPdf(1000));
    const QString book = at(QStringLiteral("book.pdf"));
    fixtures::writeFile(book, textPdf(300));

    // Merge 50 PDFs of 20 pages.
    QStringList ours;
    const double mergeOurs =
        bestSeconds([&] { ours = OfficeOps::pdfMerge(parts, quiet).done; }, [&] { removeAll(ours); });
    const double mergeQpdf = bestSeconds(
        [&] {
            tool("qpdf", QStringList{"--empty", "--pages"} + parts + QStringList{"--", at("q.pdf")});
        },
        [&] { QFile::remove(at("q.pdf")); });
    compare("merge 50 × 20 pages", mergeOurs, mergeQpdf, 1.5, "qpdf");

    // Split half of a 1,000-page PDF.
    const double splitOurs = bestSeconds(
        [&] {
            ours = OfficeOps::pdfSplit({big}, {QStringLiteral("1-500"), {}}, quiet).done;
        },
        [&] { removeAll(ours); });
    const double splitQpdf = bestSeconds(
        [&] {
            tool("qpdf", {"--empty", "--pages", big, "1-500", "--", at("q.pdf")});
        },
        [&] { QFile::remove(at("q.pdf")); });
    compare("split 500 of 1,000 pages", splitOurs, splitQpdf, 1.5, "qpdf");

    // Encrypt a 1,000-page PDF.
    const double encryptOurs = bestSeconds(
        [&] {
            ours = OfficeOps::pdfPassword({big}, {{}, QStringLiteral("secret")}, true, quiet).done;
        },
        [&] { removeAll(ours); });
    const double encryptQpdf = bestSeconds(
        [&] {
            tool("qpdf", {"--encrypt", "secret", "secret", "256", "--", big, at("q.pdf")});
        },
        [&] { QFile::remove(at("q.pdf")); });
    compare("encrypt 1,000 pages (AES-256)", encryptOurs, encryptQpdf, 1.5, "qpdf");

    // PDF to text, 300 pages.
    const double textOurs =
        bestSeconds([&] { ours = OfficeOps::pdfToTXT({book}, quiet).done; }, [&] { removeAll(ours); });
    const double textPoppler = bestSeconds(
        [&] {
            tool("pdftotext", {book, at("p.txt")});
        },
        [&] { QFile::remove(at("p.txt")); });
    compare("PDF to text, 300 pages", textOurs, textPoppler, 2.0, "pdftotext");

    // Compression against Ghostscript's ebook setting.
    std::printf("making the documents to compress…\n");
    const QString report = textWithPhoto(dir.path());
    const QString scan = scannedPdf(dir.path(), 20);
    if (scan.isEmpty()) {
        std::printf("compress: could not make the scanned document\n");
        return 1;
    }
    compareCompression("compress a text PDF with a placed photo", report, dir.path());
    compareCompression("compress a 20-page 300 dpi scan", scan, dir.path());
    return failures == 0 ? 0 : 2;
}
