// Office tools against the command-line tools of the same libraries, on the same files, in the same
// run: merge, split and encrypt against qpdf, PDF to text against pdftotext. Each case runs ours and
// theirs in turns, five times (the order swapped every time), and compares the medians of the wall
// times. Ours run in this program, as the tools run in the desktop program; theirs are started for each
// run. Both give freed memory back to the system on the same terms, generously (MALLOC_TOP_PAD_ for the
// tools started, mallopt here): on a virtual machine, where every shrink of the heap stops every core the
// program ran on, giving memory back as they go is otherwise most of the time of both, and more of a
// program with several threads, which says nothing about the work. Goals: merge of large files, split
// and encrypt at most 1.0 × qpdf, merge of 2,000 one-page files at most 0.5 ×, PDF to text at most 2 ×
// pdftotext, text recognition at most 1.2 × tesseract (OcrBench.cpp). Names given on the command line
// (merge, split, encrypt, text, ocr) choose what is measured. Compression and images to PDF have their
// own benchmark (CompressionBench.cpp).
#include "OcrBench.h"
#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kRounds = 5;

// The processor time (user and system) of this program and of the programs it started that have ended.
double cpuSeconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct Times {
    double wall = 0;
    double cpu = 0;
};

Times seconds(const std::function<void()>& work)
{
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    work();
    return {double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool tool(const QString& program, const QStringList& args)
{
    const fixtures::Run r = fixtures::run(program, args);
    if (r.exitCode != 0 && r.exitCode != 3) // qpdf's 3: done, with warnings
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), r.err.constData());
    return r.exitCode == 0 || r.exitCode == 3;
}

int missed = 0;

// Runs ours and theirs in turns, each followed by its clean-up, and prints the medians of both and their
// ratio: of the wall time, which the goal is about, and of the processor time, which other work on the
// machine disturbs less.
void compare(const char* what, const std::function<void()>& ours, const std::function<void()>& theirs,
             const std::function<void()>& cleanUp, double goal, const char* peer)
{
    std::vector<double> mine, peers, mineCpu, peersCpu;
    QStringList ratios;
    for (int round = 0; round < kRounds; ++round) {
        Times a;
        Times b;
        if (round % 2 == 0) {
            a = seconds(ours);
            cleanUp();
            b = seconds(theirs);
            cleanUp();
        } else {
            b = seconds(theirs);
            cleanUp();
            a = seconds(ours);
            cleanUp();
        }
        mine.push_back(a.wall);
        peers.push_back(b.wall);
        mineCpu.push_back(a.cpu);
        peersCpu.push_back(b.cpu);
        ratios << QString::number(a.wall / b.wall, 'f', 2);
    }
    const double ratio = median(mine) / median(peers);
    const bool ok = ratio <= goal;
    missed += ok ? 0 : 1;
    std::printf("%-30s ours %7.3f s  %-9s %7.3f s  ratio %5.2f (runs %s)  goal <= %.1f  %-6s  "
                "cpu %6.3f / %6.3f s = %4.2f\n",
                what, median(mine), peer, median(peers), ratio, qPrintable(ratios.join(u' ')), goal,
                ok ? "ok" : "MISSED", median(mineCpu), median(peersCpu), median(mineCpu) / median(peersCpu));
    std::fflush(stdout);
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

// A large document as office programs write them: pages of text, most with a photo of their own.
QByteArray largePdf()
{
    QList<fixtures::Page> list;
    for (int i = 1; i <= 60; ++i) {
        fixtures::Page page = textPage(i);
        page.images.append({fixtures::photo(420, 300, quint32(i)), QRectF(72, 72, 420, 300)});
        list.append(page);
    }
    return fixtures::miniPdf(list);
}

QStringList copies(const QString& folder, const char* stem, int count, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << folder + QStringLiteral("/%1-%2.pdf").arg(QLatin1String(stem)).arg(i, 4, 10, QLatin1Char('0'));
        fixtures::writeFile(paths.last(), bytes);
    }
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    constexpr int kTopPad = 64 << 20;
    mallopt(M_TOP_PAD, kTopPad); // NOLINT(concurrency-mt-unsafe): before any other thread starts
    qputenv("MALLOC_TOP_PAD_", QByteArray::number(kTopPad));
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const auto at = [&dir](const QString& name) { return dir.filePath(name); };
    const QStringList chosen = app.arguments().mid(1);
    const auto wanted = [&chosen](const char* name) {
        return chosen.isEmpty() || chosen.contains(QLatin1String(name));
    };

    std::printf("making the files…\n");
    const QByteArray large = largePdf();
    const QStringList tenLarge = copies(at("large"), "large", 10, large);
    const QStringList twoBooks = copies(at("books"), "book", 2, textPdf(1000));
    const QStringList onePagers = copies(at("pages"), "page", 2000, textPdf(1));
    const QString& big = twoBooks.first();
    const QString text = at("text.pdf");
    fixtures::writeFile(text, textPdf(300));
    std::printf("large file %.1f MB, 1,000-page file %.1f MB\n\n", double(large.size()) / 1e6,
                double(QFileInfo(big).size()) / 1e6);

    const QString theirs = at("q.pdf");
    // Our outputs land beside the first input under names of their own; everything new there goes.
    const QStringList folders = {at("large"), at("books"), at("pages"), dir.path()};
    QSet<QString> inputs;
    for (const QString& folder : folders)
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            inputs.insert(folder + u'/' + name);
    const auto cleanUp = [&] {
        for (const QString& folder : folders)
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                if (!inputs.contains(folder + u'/' + name))
                    QFile::remove(folder + u'/' + name);
    };
    const auto ours = [&](const QString& toolId, const QStringList& files, const QString& option = {}) {
        return [=] {
            const OfficeOps::Result result = OfficeOps::perform(toolId, files, {option, option}, [](const QString&) {});
            if (result.done.isEmpty() || !result.failed.isEmpty())
                std::fprintf(stderr, "%s failed\n", qPrintable(toolId));
        };
    };
    const auto qpdfMerge = [&](const QStringList& files) {
        return [&, files] { tool("qpdf", QStringList{"--empty", "--pages"} + files + QStringList{"--", theirs}); };
    };

    if (wanted("merge")) {
        compare("merge 10 × large file", ours("merge", tenLarge), qpdfMerge(tenLarge), cleanUp, 1.0, "qpdf");
        compare("merge 2 × 1,000 pages", ours("merge", twoBooks), qpdfMerge(twoBooks), cleanUp, 1.0, "qpdf");
        compare("merge 2,000 × 1 page", ours("merge", onePagers), qpdfMerge(onePagers), cleanUp, 0.5, "qpdf");
    }
    if (wanted("split"))
        compare("split 500 of 1,000 pages", ours("split", {big}, "1-500"),
                [&] { tool("qpdf", {"--empty", "--pages", big, "1-500", "--", theirs}); }, cleanUp, 1.0, "qpdf");
    if (wanted("encrypt"))
        compare("encrypt 1,000 pages (AES-256)", ours("encrypt", {big}, "secret"),
                [&] { tool("qpdf", {"--encrypt", "secret", "secret", "256", "--", big, theirs}); }, cleanUp,
                1.0, "qpdf");
    if (wanted("text"))
        compare("PDF to text, 300 pages", ours("pdf2txt", {text}), [&] { tool("pdftotext", {text, theirs}); },
                cleanUp, 2.0, "pdftotext");
    if (wanted("ocr"))
        missed += compareRecognition(dir.path(), 1.2) ? 0 : 1;

    return missed == 0 ? 0 : 2;
}
