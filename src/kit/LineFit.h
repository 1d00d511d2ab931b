#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

class QPaintDevice;

// One line of text from outside fitted to a width once, at a cost that grows with the width and not with
// the text. Colour emoji are what makes text expensive: Qt loads a colour glyph's picture to learn its
// width and again to draw it, and keeps neither, so measuring or drawing a whole text of a thousand
// flags costs a second or more every time. So each emoji is measured once for all (a few new ones per
// fit, for a few milliseconds at most; the rest are taken at the average of those, so the fit depends a
// little on the machine's speed), other text is measured a run at a time, and the walk along the text
// stops as soon as the width is used up. What is shown is then laid out and drawn once, into a picture
// (lineImage()), never again per frame.
// Any thread (the widths of emoji met are shared under a lock; the picture is made on a worker where it
// could take long).
struct LineFit {
    QString shown;     // the leading whole characters that fit, with "…" after them when cut and asked for
    qreal width = 0;   // the width of `shown` (estimated where it holds emoji)
    bool cut = false;  // characters were left out

    // Fits `text` (one line: line breaks count as blanks) into `maxWidth` in `font` (on `device`, when
    // given, for its resolution). With `ellipsis`, a cut text ends in "…" within the width.
    static LineFit fit(const QString& text, const QFont& font, qreal maxWidth, bool ellipsis = true,
                       const QPaintDevice* device = nullptr);

    // Whether a character (grapheme cluster) is drawn from the colour emoji font: a flag, a pictograph, a
    // keycap, a sequence with the emoji variation selector, a skin tone or a tag.
    static bool isEmoji(QStringView cluster);
};

// `text` drawn in one line with `font` and `colour` on a transparent picture `width` wide (logical
// pixels) and `height` high, its baseline centred as QPainter centres a line vertically; for a device
// pixel ratio `dpr`. Any thread.
QImage lineImage(const QString& text, const QFont& font, const QColor& colour, qreal width, qreal height, qreal dpr);
