#pragma once

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace testsupport {

// The lines of text drawn inside `area` of a picture on a light ground: the width of the ink of each
// line, from top to bottom, in widths of a Chinese character of `font`. Ink is a pixel darker than
// `ground` (a grey level); a line ends at a band of rows without ink a quarter of the font's size high
// (a full stop sits lower than the characters before it, a row or two apart). Read from the picture, so
// whatever laid the text out, the count is what a person sees.
inline QList<double> inkLineWidths(const QImage& picture, const QRect& area, const QFont& font, int ground = 200)
{
    const QFontMetricsF metrics(font);
    const double character = metrics.horizontalAdvance(QChar(0x4e00));
    const int gap = std::max(2, int(metrics.height() / 4));
    QList<double> lines;
    int left = area.right() + 1;
    int right = -1;
    int empty = 0;
    for (int y = area.top(); y <= area.bottom() + gap; ++y) {
        bool ink = false;
        for (int x = area.left(); y <= area.bottom() && x <= area.right(); ++x) {
            if (qGray(picture.pixel(x, y)) < ground) {
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        empty = ink ? 0 : empty + 1;
        if (empty == gap && right >= 0) {
            lines << (right - left + 1) / character;
            left = area.right() + 1;
            right = -1;
        }
    }
    return lines;
}

// The lines of a label's text as it draws them, drawn black on white.
inline QList<double> inkLineWidths(QLabel* label)
{
    QImage picture(label->size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    label->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return inkLineWidths(picture, picture.rect(), label->font(), 128);
}

} // namespace testsupport
