#include "OcrBench.h"

#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTurns = 2;
constexpr int kPages = 10;
constexpr int kLinesPerPage = 44;

// Lines of running text; page n starts at line 5n, so no two pages are alike.
QString lineOf(int n)
{
    static const QStringList lines = {
        QStringLiteral("本章讨论文档转换的性能：识别一整页密排文字所需的时间，以及内存的峰值。"),
        QStringLiteral("The recognition engine reads every line of this page in its reading order."),
        QStringLiteral("春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。床前明月光，疑是地上霜。"),
        QStringLiteral("Numbers such as 2024-05-17 and 3.14159 appear between the words as well."),
        QStringLiteral("会议纪要：第三季度销售额同比增长百分之十二，成本下降百分之五。"),
        QStringLiteral("Invoice 4471 was paid on 12 March; the balance of 980.50 is due in April."),
        QStringLiteral("白日依山尽，黄河入海流。欲穷千里目，更上一层楼。独在异乡为异客。"),
        QStringLiteral("A scanned contract keeps its clauses, dates and signatures on every page."),
    };
    return lines[n % lines.size()];
}

// A dense A4 page at 187 dpi, as a scanner or the PDF tools draw one, and the text it shows.
std::pair<QImage, QString> page(int number)
{
    QImage image(1547, 2189, QImage::Format_RGB32);
    image.setDotsPerMeterX(7370);
    image.setDotsPerMeterY(7370);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(29);
    painter.setFont(font);
    painter.setPen(Qt::black);
    QString text;
    for (int i = 0; i < kLinesPerPage; ++i) {
        const QString line = lineOf(5 * number + i);
        painter.drawText(110, 120 + i * 46, line);
        text += line + u'\n';
    }
    return {image, text};
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

double average(const QList<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return values.isEmpty() ? 0 : sum / double(values.size());
}

} // namespace

bool compareRecognition(const QString& folder, double goal)
{
    QStringList pictures;
    QStringList truth;
    for (int n = 0; n < kPages; ++n) {
        const auto [image, text] = page(n);
        pictures << QDir(folder).filePath(QStringLiteral("scan-%1.png").arg(n));
        image.save(pictures.last(), "PNG");
        truth << text;
    }
    const QString list = QDir(folder).filePath(QStringLiteral("scans.txt"));
    fixtures::writeFile(list, (pictures.join(u'\n') + u'\n').toUtf8());
    const QString cliBase = QDir(folder).filePath(QStringLiteral("cli"));

    double ours = 1e300;
    double theirs = 1e300;
    QList<double> oursRight;
    QList<double> theirsRight;
    for (int turn = 0; turn < kTurns; ++turn) {
        QElapsedTimer timer;
        timer.start();
        const OfficeOps::Result result = OfficeOps::ocr(pictures, [](const QString&) {});
        const double oursNow = timer.nsecsElapsed() / 1e9;
        ours = std::min(ours, oursNow);
        if (result.done.size() != kPages) {
            std::printf("text recognition failed: %s\n", qPrintable(result.failed.value(0).why));
            return false;
        }
        oursRight.clear();
        for (int n = 0; n < kPages; ++n) {
            oursRight << 1 - fixtures::errorRate(truth[n], readAll(result.done[n]));
            QFile::remove(result.done[n]);
        }

        timer.restart();
        QProcess cli;
        cli.start(QStringLiteral("tesseract"),
                  {list, cliBase, QStringLiteral("-l"), QStringLiteral("chi_sim+eng"),
                   QStringLiteral("--oem"), QStringLiteral("1"), QStringLiteral("--psm"),
                   QStringLiteral("3")});
        const bool finished = cli.waitForFinished(-1);
        const double theirsNow = timer.nsecsElapsed() / 1e9;
        theirs = std::min(theirs, theirsNow);
        if (!finished || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
            std::printf("tesseract failed: %s\n", cli.readAllStandardError().constData());
            return false;
        }
        std::printf("  turn %d: ours %.3f s, tesseract %.3f s\n", turn + 1, oursNow, theirsNow);
        std::fflush(stdout);
        // The command line parts its pages with form feeds.
        const QStringList pages = readAll(cliBase + QStringLiteral(".txt")).split(u'\f');
        theirsRight.clear();
        for (int n = 0; n < kPages; ++n)
            theirsRight << 1 - fixtures::errorRate(truth[n], pages.value(n));
    }
    const double ratio = ours / theirs;
    const bool ok = ratio <= goal;
    std::printf("%-34s ours %8.3f s   %-10s %8.3f s   ratio %5.2f   goal <= %.1f   %s\n",
                "text recognition, 10 pages", ours, "tesseract", theirs, ratio, goal, ok ? "ok" : "MISSED");
    std::printf("%-34s ours %7.2f %%   tesseract %7.2f %%   (lowest page: %.2f %% and %.2f %%)\n",
                "  characters read right", 100 * average(oursRight), 100 * average(theirsRight),
                100 * *std::min_element(oursRight.begin(), oursRight.end()),
                100 * *std::min_element(theirsRight.begin(), theirsRight.end()));
    return ok;
}
