#include "kit/LineFit.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace {

// Characters of plain text measured together, so that kerning and joining inside a run count.
constexpr int kRun = 32;

// The advances of emoji clusters, measured once each per font. Measuring one costs as much as drawing
// it (a millisecond on a busy machine), so one fit measures at most kNewEmoji clusters it has not met
// before, for at most kMeasuringMs, and takes the average of the others for the rest.
constexpr int kNewEmoji = 32;
constexpr qint64 kMeasuringMs = 8;
constexpr qsizetype kKeptEmoji = 4096;

class EmojiWidths {
public:
    EmojiWidths(const QFont& font, const QFontMetricsF& metrics) : key_(font.key()), metrics_(metrics) {}

    qreal of(QStringView cluster)
    {
        const QString text = cluster.toString();
        {
            const QMutexLocker lock(&mutex());
            const QHash<QString, qreal>& known = table()[key_];
            if (const auto it = known.constFind(text); it != known.constEnd())
                return counted(*it);
        }
        if (budget_ == 0 || (clock_.isValid() && clock_.elapsed() >= kMeasuringMs))
            return count_ > 0 ? sum_ / count_ : metrics_.height();
        if (!clock_.isValid())
            clock_.start();
        --budget_;
        const qreal w = metrics_.horizontalAdvance(text);
        const QMutexLocker lock(&mutex());
        QHash<QString, qreal>& known = table()[key_];
        if (known.size() >= kKeptEmoji)
            known.clear();
        known.insert(text, w);
        return counted(w);
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QHash<QString, QHash<QString, qreal>>& table()
    {
        static QHash<QString, QHash<QString, qreal>> t;
        return t;
    }
    qreal counted(qreal w)
    {
        sum_ += w;
        ++count_;
        return w;
    }

    QString key_;
    const QFontMetricsF& metrics_;
    int budget_ = kNewEmoji;
    QElapsedTimer clock_; // since the first new measurement
    qreal sum_ = 0;
    int count_ = 0;
};

// Walks the text's characters and takes them while their width stays within `limit`.
class Walk {
public:
    Walk(const QString& text, const QFont& font, const QFontMetricsF& metrics)
        : text_(text), metrics_(metrics), emoji_(font, metrics)
    {
    }

    // The end (in UTF-16 units) of the leading characters that fit, and their width; `cut` when some
    // did not.
    struct Result {
        qsizetype end = 0;
        qreal width = 0;
        bool cut = false;
    };
    Result take(qreal limit)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
        Result r;
        QList<qsizetype> run; // ends of the plain characters waiting to be measured, from r.end
        for (qsizetype start = 0, end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary()) {
            const QStringView cluster = QStringView(text_).mid(start, end - start);
            if (!LineFit::isEmoji(cluster)) {
                run << end;
                if (run.size() == kRun && !settle(r, run, limit))
                    return r;
                continue;
            }
            if (!settle(r, run, limit))
                return r;
            const qreal w = emoji_.of(cluster);
            if (r.width + w > limit) {
                r.cut = true;
                return r;
            }
            r.width += w;
            r.end = end;
        }
        settle(r, run, limit);
        return r;
    }

private:
    // Measures the waiting run of plain characters and takes it when it fits; otherwise takes as many of
    // them as fit and reports the cut. False once cut.
    bool settle(Result& r, QList<qsizetype>& run, qreal limit)
    {
        if (run.isEmpty())
            return true;
        const qsizetype from = r.end;
        const qreal whole = metrics_.horizontalAdvance(text_.mid(from, run.last() - from));
        if (r.width + whole <= limit) {
            r.width += whole;
            r.end = run.last();
            run.clear();
            return true;
        }
        const qreal base = r.width;
        for (const qsizetype end : std::as_const(run)) {
            const qreal w = metrics_.horizontalAdvance(text_.mid(from, end - from));
            if (base + w > limit)
                break;
            r.width = base + w;
            r.end = end;
        }
        run.clear();
        r.cut = true;
        return false;
    }

    QString text_;
    const QFontMetricsF& metrics_;
    EmojiWidths emoji_;
};

} // namespace

bool LineFit::isEmoji(QStringView cluster)
{
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        char32_t c = cluster.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < cluster.size() && cluster.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(cluster.at(i), cluster.at(i + 1));
            ++i;
        }
        if (c == 0xFE0F || c == 0x20E3 || (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0xE0020 && c <= 0xE007F))
            return true;
    }
    return false;
}

LineFit LineFit::fit(const QString& text, const QFont& font, qreal maxWidth, bool ellipsis, const QPaintDevice* device)
{
    QString line = text;
    line.replace(u'\n', u' ').replace(u'\r', u' ').replace(QChar::LineSeparator, u' ').replace(QChar::ParagraphSeparator, u' ');
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    Walk walk(line, font, metrics);
    const qreal room = std::max<qreal>(maxWidth, 0);
    Walk::Result r = walk.take(room);
    LineFit fitted;
    fitted.cut = r.cut;
    const QString mark = QStringLiteral("…");
    const qreal markWidth = r.cut && ellipsis ? metrics.horizontalAdvance(mark) : 0;
    if (r.cut && ellipsis && markWidth <= room) {
        r = walk.take(room - markWidth);
        fitted.shown = line.left(r.end) + mark;
        fitted.width = r.width + markWidth;
        return fitted;
    }
    if (r.cut && ellipsis) {
        // Not even the mark fits.
        fitted.shown.clear();
        return fitted;
    }
    fitted.shown = line.left(r.end);
    fitted.width = r.width;
    return fitted;
}

QImage lineImage(const QString& text, const QFont& font, const QColor& colour, qreal width, qreal height, qreal dpr)
{
    const QSize size(std::max(1, int(std::ceil(width * dpr))), std::max(1, int(std::ceil(height * dpr))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(0, 0, width, height), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
               text);
    return image;
}
