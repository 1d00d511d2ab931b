// Office tools against the command-line tools of the same libraries, on the same files, in the same
// run: merge, split and encrypt against qpdf (goal: at most 1.5 × its time), PDF to text against
// pdftotext (at most 2 ×) and text recognition against tesseract (at most 1.2 ×, OcrBench.cpp). Each
// measurement is the best of a few rounds; outputs are removed between them. Compression and images to
// PDF have their own benchmark (CompressionBench.cpp).
#include "OcrBench.h"
#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const auto at = [&dir](const QString& name) { return dir.filePath(name); };
    const auto quiet = [](const QString&) {};
    // Names given on the command line (merge, split, encrypt, text, ocr) choose what is measured.
    const QStringList chosen = app.arguments().mid(1);
    const auto wanted = [&chosen](const char* name) {
        return chosen.isEmpty() || chosen.contains(QLatin1String(name));
    };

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

    QStringList ours;
    if (wanted("merge")) {
        // Merge 50 PDFs of 20 pages.
        const double mergeOurs =
            bestSeconds([&] { ours = OfficeOps::pdfMerge(parts, quiet).done; }, [&] { removeAll(ours); });
        const double mergeQpdf = bestSeconds(
            [&] {
                tool("qpdf", QStringList{"--empty", "--pages"} + parts + QStringList{"--", at("q.pdf")});
            },
            [&] { QFile::remove(at("q.pdf")); });
        compare("merge 50 × 20 pages", mergeOurs, mergeQpdf, 1.5, "qpdf");
    }

    if (wanted("split")) {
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
    }

    if (wanted("encrypt")) {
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
    }

    if (wanted("text")) {
        // PDF to text, 300 pages.
        const double textOurs =
            bestSeconds([&] { ours = OfficeOps::pdfToTXT({book}, quiet).done; }, [&] { removeAll(ours); });
        const double textPoppler = bestSeconds(
            [&] {
                tool("pdftotext", {book, at("p.txt")});
            },
            [&] { QFile::remove(at("p.txt")); });
        compare("PDF to text, 300 pages", textOurs, textPoppler, 2.0, "pdftotext");
    }

    if (wanted("ocr"))
        failures += !compareRecognition(dir.path(), 1.2);

    return failures == 0 ? 0 : 2;
}
