/*
 * Reads converted PDFs back through the pdftotext command and parses or tidies its output for
 * tests to compare. convert supplies such a PDF by running the document converter on bytes saved
 * in the working folder. ruledAbove looks at the pixels of a rendered page instead, for lines that
 * text output cannot show.
 */
#include "PageWords.h"

#include "PdfFixtures.h"
#include "documents/OfficeOps.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace fixtures {

QList<Word> wordsOf(const QString& pdf)
{
    const QString xml = QString::fromUtf8(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}).out);
    // One pattern matches both page openings and words, so walking the matches in order is enough
    // to number the pages: a word met after the second "<page " gets page 2.
    static const QRegularExpression word(
        QStringLiteral("<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                       "yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    QList<Word> out;
    int page = 0;
    for (auto it = word.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        QString text = m.captured(5);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        out.append({text, page,
                    QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

std::optional<Word> findWord(const QList<Word>& words, const QString& text)
{
    for (const Word& w : words) {
        if (w.text == text)
            return w;
    }
    return std::nullopt;
}

QString rawText(const QString& pdf)
{
    return QString::fromUtf8(
        run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}).out);
}

QStringList layoutLines(const QString& pdf, int page)
{
    QStringList lines =
        QString::fromUtf8(run(QStringLiteral("pdftotext"),
                              {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                               QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")})
                              .out)
            .split(u'\n');
    // simplified also strips the form feed that pdftotext puts after a page, so that line turns
    // empty and is dropped below with the blank ones.
    for (QString& line : lines)
        line = line.simplified();
    lines.removeAll(QString());
    return lines;
}

QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

QString ConvertingTest::convert(const QString& name, const QByteArray& bytes)
{
    const OfficeOps::Result result = OfficeOps::docToPDF({file(name, bytes)}, [](const QString&) {});
    // A failed conversion is recorded without stopping the test, so callers have to check for the
    // empty path.
    EXPECT_TRUE(result.failed.isEmpty()) << result.failed.value(0).why.toStdString();
    return result.done.value(0);
}

bool ruledAbove(const QImage& page, double left, double top, double width, double band)
{
    // Pixels per point at 144 dpi. With top 100, band 6 and width 200, rows 188 to 199 are
    // searched for one with more than 360 of its 400 pixels dark.
    const double scale = 2;
    for (int y = int((top - band) * scale); y < int(top * scale); ++y) {
        int dark = 0;
        for (int x = int(left * scale); x < int((left + width) * scale); ++x)
            dark += page.pixelColor(x, y).lightness() < 128 ? 1 : 0;
        if (dark > 0.9 * width * scale)
            return true;
    }
    return false;
}

} // namespace fixtures
