#pragma once

#include "OfficeTest.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

// What a converted document shows on its pages, as poppler's pdftotext reads it back.
namespace fixtures {

// A word as pdftotext -bbox places it, in points from the page's top-left corner.
struct Word {
    QString text;
    int page = 0; // 1-based
    QRectF box;
};

QList<Word> wordsOf(const QString& pdf);
std::optional<Word> findWord(const QList<Word>& words, const QString& text);
// The text of the whole PDF in the order it is drawn (pdftotext -raw).
QString rawText(const QString& pdf);
// The lines of one page as pdftotext -layout sets them, blanks between words made single.
QStringList layoutLines(const QString& pdf, int page);
QString withoutBlanks(QString text);
// Whether a dark line runs across most of `width` points to the right of `left`, in the band of
// `band` points above `top` (page coordinates in points; `page` drawn at 144 dpi, renderPage).
bool ruledAbove(const QImage& page, double left, double top, double width, double band = 6);

// Tests that convert documents with the document tool.
class ConvertingTest : public OfficeTest {
protected:
    // Converts a document; gives the PDF written, or an empty text.
    QString convert(const QString& name, const QByteArray& bytes);
};

} // namespace fixtures
