// Tables and RTF in linear time. A table of 5,000, 10,000 and 20,000 rows of three cells, in ODT, DOCX
// and RTF, to PDF: the CPU time of each doubling of the rows, which other programs' load on the
// machine leaves alone (goal: at most 2.2 ×); the 10,000 rows against LibreOffice's headless
// conversion of the same files, the two measured in turns (goal: at most 0.2 × its time); and how fast
// RTF reads (goal: at least 2 MB per second): 20 MB of formatted Chinese and English paragraphs, and
// the 20,000-row table. Each of our measurements runs in a fresh copy of this program; times are the
// best of a few rounds.
// Run: build/table_bench [ROUNDS]
#include "ChildRun.h"
#include "DocFixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const int kRows[] = {5000, 10000, 20000};
const QString kFormats[] = {QStringLiteral("odt"), QStringLiteral("docx"), QStringLiteral("rtf")};
constexpr int kLibreOfficeRows = 10000;

// About `megabytes` MB of RTF as Word writes it on a Chinese system: GBK bytes in a Chinese font,
// English in a Western one, bold and coloured runs, a paragraph per line.
QByteArray largeRtf(int megabytes)
{
    QStringEncoder gbk("GB18030");
    const auto hex = [&](const QString& text) {
        QByteArray out;
        for (const char c : QByteArray(gbk.encode(text))) {
            if (static_cast<unsigned char>(c) < 0x80)
                out += c;
            else
                out += "\\'" + QByteArray::number(static_cast<unsigned char>(c), 16);
        }
        return out;
    };
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}"
                     "{\\f1\\fswiss\\fcharset0 Arial;}}{\\colortbl;\\red192\\green0\\blue0;}\n";
    const QByteArray body =
        hex(QStringLiteral("这是一段用于测试的正文，包含中文与英文单词，长度足以折成好几行。"));
    for (int i = 0; rtf.size() < megabytes * 1024 * 1024; ++i) {
        rtf += "\\pard\\plain\\f0\\fs21 {\\b " + hex(QStringLiteral("第 %1 段。").arg(i)) + "}" + body +
               "{\\f1 The quarterly figures show steady growth in every region.}{\\cf1 " +
               hex(QStringLiteral("结尾")) + "}\\par\n";
    }
    return rtf + "}";
}

// LibreOffice's conversion of `input` to PDF, once, however long it takes; -1 when it wrote none.
double libreOfficeOnce(const QString& input, const QString& outDir)
{
    QElapsedTimer timer;
    timer.start();
    QProcess soffice;
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("-env:UserInstallation=file://") + outDir + QStringLiteral("/lo-profile"),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                   QStringLiteral("--outdir"), outDir, input});
    soffice.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const QString pdf = outDir + u'/' + QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
    const bool written = fixtures::pageCount(pdf) > 0;
    QFile::remove(pdf);
    return written ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const auto child = bench::childMain(args))
        return *child;
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each result as it comes
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;

    QTemporaryDir dir;
    int failures = 0;
    // Each round converts every file once, so a change of the machine's load meets all sizes alike.
    QHash<QString, bench::Measure> best;
    for (const QString& format : kFormats) {
        for (const int rows : kRows)
            fixtures::writeFile(dir.filePath(QStringLiteral("t%1.%2").arg(rows).arg(format)),
                                fixtures::tableDocument(format, rows));
    }
    for (int round = 0; round < rounds; ++round) {
        for (const QString& format : kFormats) {
            for (const int rows : kRows) {
                const QString path = dir.filePath(QStringLiteral("t%1.%2").arg(rows).arg(format));
                const bench::Measure m = bench::inChild(QStringLiteral("doc2pdf"), path);
                best[path] = best.contains(path) ? best[path].better(m) : m;
            }
        }
    }
    for (const QString& format : kFormats) {
        std::printf("table to PDF, %-4s", qPrintable(format));
        double before = 0, worst = 0;
        for (const int rows : kRows) {
            const bench::Measure m = best.value(dir.filePath(QStringLiteral("t%1.%2").arg(rows).arg(format)));
            if (!m.ok) {
                ++failures;
                std::printf("   %5d rows: failed", rows);
                continue;
            }
            std::printf("   %5d rows %6.2f s CPU (%d pages)", rows, m.cpuSeconds, m.pages);
            if (before > 0) {
                const double ratio = m.cpuSeconds / before;
                worst = std::max(worst, ratio);
                std::printf(" x%.2f", ratio);
            }
            before = m.cpuSeconds;
        }
        failures += worst > 2.2;
        std::printf("   goal per doubling <= 2.2   %s\n", worst <= 2.2 ? "ok" : "MISSED");
    }

    if (!fixtures::hasTool(QStringLiteral("soffice"))) {
        std::printf("LibreOffice (soffice) is not installed: its time is not measured\n");
    } else {
        const QString lo = dir.filePath(QStringLiteral("lo"));
        const QString warmUp = dir.filePath(QStringLiteral("warm-up.rtf"));
        fixtures::writeFile(warmUp, fixtures::tableDocument(QStringLiteral("rtf"), 10));
        libreOfficeOnce(warmUp, lo); // makes its profile
        for (const QString& format : kFormats) {
            const QString path = dir.filePath(QStringLiteral("t%1.%2").arg(kLibreOfficeRows).arg(format));
            double ours = 1e300, theirs = 1e300;
            for (int round = 0; round < rounds; ++round) { // in turns, so both meet the same load
                const bench::Measure m = bench::inChild(QStringLiteral("doc2pdf"), path);
                const double lo1 = libreOfficeOnce(path, lo);
                if (m.ok)
                    ours = std::min(ours, m.seconds);
                if (lo1 > 0)
                    theirs = std::min(theirs, lo1);
            }
            if (ours > 1e299 || theirs > 1e299) {
                ++failures;
                std::printf("%d table rows, %-4s: could not be measured\n", kLibreOfficeRows,
                            qPrintable(format));
                continue;
            }
            const double ratio = ours / theirs;
            failures += ratio > 0.2;
            std::printf(
                "%d table rows, %-4s: ours %7.2f s   LibreOffice %7.2f s   ratio %5.3f   goal <= 0.2   %s\n",
                kLibreOfficeRows, qPrintable(format), ours, theirs, ratio, ratio <= 0.2 ? "ok" : "MISSED");
        }
    }

    const QString large = dir.filePath(QStringLiteral("large.rtf"));
    fixtures::writeFile(large, largeRtf(20));
    const QString table = dir.filePath(QStringLiteral("t%1.rtf").arg(kRows[2]));
    for (const auto& [what, rtf] :
         {std::pair{"RTF reading, paragraphs", large}, std::pair{"RTF reading, table", table}}) {
        const double megabytes = QFileInfo(rtf).size() / 1e6;
        const bench::Measure read = bench::bestInChild(QStringLiteral("read"), rtf, rounds);
        if (!read.ok) {
            ++failures;
            std::printf("%s: failed\n", what);
            continue;
        }
        const double rate = megabytes / read.seconds;
        failures += rate < 2;
        std::printf("%-24s %5.1f MB: %6.2f s, %6.2f MB/s   goal >= 2 MB/s   %s   peak %ld MiB\n", what,
                    megabytes, read.seconds, rate, rate >= 2 ? "ok" : "MISSED", read.peakKiB / 1024);
    }
    return failures == 0 ? 0 : 1;
}
