// Document conversions: document to PDF against LibreOffice's headless conversion of the same files
// (goal: at most 0.5 × its time): a 51-page DOCX, 6 MB of text in one paragraph, and a web page nested
// 20,000 elements deep. Each of our measurements runs in a fresh copy of this program (ChildRun.h), so
// the peak memory is that conversion's own; times are the best of a few rounds. Text recognition is
// measured by the office benchmark (OcrBench.h).
#include "ChildRun.h"
#include "DocFixtures.h"
#include "documents/OfficeOps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int kRounds = 3;

// 51 A4 pages of paragraphs with some bold and coloured runs.
QByteArray fiftyPageDocx()
{
    QString body;
    for (int i = 0; i < 828; ++i) {
        body +=
            QStringLiteral("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>第 %1 段。</w:t></w:r><w:r><w:t>")
                .arg(i + 1) +
            QStringLiteral("这是一段用于测试的正文，包含中文与 English words，长度足以折成好几行。")
                .repeated(3) +
            QStringLiteral(
                "</w:t></w:r><w:r><w:rPr><w:color w:val=\"C00000\"/></w:rPr><w:t>结尾。</w:t></w:r></w:p>");
    }
    return fixtures::docx(body);
}

// 6 MB of text without a line break.
QByteArray oneParagraphOfSixMegabytes()
{
    const QByteArray piece =
        QStringLiteral(
            "这是一段没有换行的普通文本，The plain text file goes on and on without a break. 12345 ")
            .toUtf8();
    QByteArray text;
    text.reserve(6 * 1024 * 1024 + piece.size());
    while (text.size() < 6 * 1024 * 1024)
        text += piece;
    return text;
}

QByteArray deeplyNestedPage(int depth)
{
    return "<html><body>" + QByteArray("<div>").repeated(depth) + QStringLiteral("深处的一句话").toUtf8() +
           QByteArray("</div>").repeated(depth) + "</body></html>";
}

// LibreOffice's conversion of `input` to PDF, best of a few rounds after one that sets its profile up.
double libreOfficeSeconds(const QString& input, const QString& outDir)
{
    fixtures::convertWithLibreOffice(input, outDir);
    double best = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString pdf = fixtures::convertWithLibreOffice(input, outDir);
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (fixtures::pageCount(pdf) < 1)
            return -1;
        QFile::remove(pdf);
        best = std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const auto child = bench::childMain(args))
        return *child;

    QTemporaryDir dir;
    const QString docx = dir.filePath(QStringLiteral("fifty-one.docx"));
    fixtures::writeFile(docx, fiftyPageDocx());
    const QString text = dir.filePath(QStringLiteral("six.txt"));
    fixtures::writeFile(text, oneParagraphOfSixMegabytes());
    const QString deep = dir.filePath(QStringLiteral("deep.html"));
    fixtures::writeFile(deep, deeplyNestedPage(20000));

    int failures = 0;
    const QString lo = dir.filePath(QStringLiteral("lo"));
    for (const auto& [what, input] : {std::pair{"document to PDF, 51-page DOCX", docx},
                                      std::pair{"document to PDF, 6 MB paragraph", text},
                                      std::pair{"document to PDF, 20,000-deep HTML", deep}}) {
        const bench::Measure m = bench::bestInChild(QStringLiteral("doc2pdf"), input, kRounds);
        const double theirs = libreOfficeSeconds(input, lo);
        if (!m.ok || theirs <= 0) {
            ++failures;
            std::printf("%-34s could not be measured\n", what);
            continue;
        }
        const double ratio = m.seconds / theirs;
        failures += ratio > 0.5;
        std::printf(
            "%-34s ours %7.3f s   LibreOffice %7.3f s   ratio %5.2f   goal <= 0.5   %s   peak %ld MiB   "
            "%d pages\n",
            what, m.seconds, theirs, ratio, ratio <= 0.5 ? "ok" : "MISSED", m.peakKiB / 1024, m.pages);
    }
    return failures == 0 ? 0 : 1;
}
