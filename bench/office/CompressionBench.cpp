// Compression against Ghostscript's "ebook" setting, and images to PDF against img2pdf, in the same run on
// files made for the purpose: one of every kind the tools meet. Each tool runs as a process of its own, so
// its CPU time and peak memory are the whole process's; each figure is the best of a few rounds, ours and
// the peer's taken in turns.
//
// Needs gs, img2pdf, opj_compress (libopenjp2-tools), tiffcp and tiff2pdf (libtiff-tools) and GNU time.
//
// Goals: compression no larger than Ghostscript's output on every kind, no page visibly worse (the worst
// 16 × 16 block of a page no further from the input than Ghostscript's worst, give or take the grey level
// the renderer's own scaling moves it), at most 1.5 × its CPU time and 1 × its wall time, and 256 MB at
// most; a hostile file (content bombs) done within 60 s and 256 MB, its size printed but not held to
// Ghostscript's, which reads it whole; images to PDF within 1.5 × img2pdf's time and 1.05 × its size.
//
// Run: build/compression_bench [kind …]   (all kinds when none is named; the names are printed)
//      build/compression_bench --make KIND PATH [REFERENCE]   (writes that kind's input only, and what it
//      is compared with where the renderer cannot show it)
#include "CompressionInputs.h"
#include "PdfBuilder.h"
#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <functional>

using bench::Kind;
using bench::scenery;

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
    // Both outputs are compared with what the input is meant to look like.
    const QString reference = dir + QStringLiteral("/reference.pdf");
    const QString looked = kind.reference && kind.reference(dir, reference) ? reference : input;
    const double ourLook = !kind.hostile && shown != looked ? worstPage(looked, shown, pages) : 0;
    const double gsLook = !kind.hostile ? worstPage(looked, theirs, pages) : 0;
    QFile::remove(reference);
    // The renderer scales pictures of different sizes a fraction of a pixel apart, which moves the worst
    // block by about a grey level either way: within one of Ghostscript's worst is not visibly worse.
    const bool ok = kind.hostile ? us.ok && us.wall <= 60 && us.peakMB <= 256
                                 : us.ok && ourSize <= gsSize && us.cpu <= 1.5 * gs.cpu &&
                                       us.wall <= gs.wall && us.peakMB <= 256 && ourLook <= gsLook + 1.0;
    if (!ok)
        ++failures;
    std::printf("%-26s %8.0f %8.0f %5.2f | %7.2f %7.2f %5.2f | %7.2f %7.2f %5.2f | %5.0f %5.0f | %5.1f "
                "%5.1f%s | %s\n",
                qPrintable(kind.name), ourSize, gsSize, ourSize / gsSize, us.cpu, gs.cpu, us.cpu / gs.cpu,
                us.wall, gs.wall, us.wall / gs.wall, us.peakMB, gs.peakMB, ourLook, gsLook,
                refused ? " (kept)" : "", ok ? (kind.hostile ? "ok (60 s, 256 MB)" : "ok") : "MISSED");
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
    if (args.value(0) == "--make" && (args.size() == 3 || args.size() == 4)) {
        for (const Kind& kind : bench::compressionKinds()) {
            if (kind.name != args[1])
                continue;
            const QString dir = QFileInfo(args[2]).absolutePath();
            const bool reference = args.size() < 4 || (kind.reference && kind.reference(dir, args[3]));
            return kind.make(dir, args[2]) && reference ? 0 : 1;
        }
        return 2;
    }
    self = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    std::printf("compression against gs -dPDFSETTINGS=/ebook; ratios are ours / gs; peak memory of the whole "
                "process; look = worst 16x16 block vs the input (grey levels)\n");
    std::printf("%-26s %8s %8s %5s | %7s %7s %5s | %7s %7s %5s | %5s %5s | %5s %5s | %s\n", "kind", "KB ours",
                "KB gs", "size", "CPU us", "CPU gs", "CPU", "wall us", "wall gs", "wall", "MB us", "MB gs",
                "look", "gs", "goals");
    for (const Kind& kind : bench::compressionKinds()) {
        if (args.isEmpty() || args.contains(kind.name))
            compareCompression(kind, dir.path());
    }
    if (args.isEmpty() || args.contains("images-to-pdf"))
        compareImagesToPdf(dir.path());
    return failures == 0 ? 0 : 2;
}
