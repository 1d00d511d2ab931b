/*
 * Shows the end of the chat as rows over a plate that fades towards the top. New lines are cut to
 * a tail and compared with the old one, so an unchanged tail asks for no repaint. Painting works
 * out which rows fit, takes each row's picture from the last paint or draws it with its shadow,
 * and makes older rows fainter.
 */
#include "bar/ChatLogView.h"

#include "bar/BarGeometry.h"
#include "floor/Canvas.h"
#include "floor/TextShadow.h"
#include "kit/LineFit.h"
#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Room around a row's text for the shadow's blur (radius 3) and its one-pixel lift.
constexpr qreal kMargin = 4;
// Half of this, in device pixels, goes to the shadow: 1.5 at a ratio of 1, 3 at a ratio of 2.
constexpr qreal kShadowBlur = 3;

} // namespace

ChatLogView::ChatLogView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChatLogView::setLines(const QList<DeskNet::ChatLine>& lines)
{
    // The tallest log shows 8 rows; a longer tail would never be painted.
    const qsizetype keep = std::max<qsizetype>(1, qsizetype(std::floor(std::max(height(), 15) / 15.0)) + 8);
    // Rows that fit now plus 8 spare, so a log that grows has lines to show: a height of 100 keeps
    // 6 + 8 = 14.
    QList<DeskNet::ChatLine> tail = lines.size() > keep ? lines.mid(lines.size() - keep) : lines;
    if (tail == lines_)
        return;
    lines_ = std::move(tail);
    update();
}

QImage ChatLogView::rowPicture(const DeskNet::ChatLine& line, qreal width, qreal dpr)
{
    // Counts pictures drawn, so it stands still while paints reuse them.
    ++rowsMade_;
    const QFont nameFont = platform::systemFont(11, QFont::DemiBold);
    const QFont textFont = platform::systemFont(11);
    // A row 200 wide becomes 208 × 23, or 416 × 46 pixels at a ratio of 2.
    const QSizeF logical(width + 2 * kMargin, BarGeometry::kLogLineHeight + 2 * kMargin);
    QImage text = Canvas::make(
        QSize(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr))), dpr, this);
    {
        // This painter ends with the block, before the image is read for its shadow.
        QPainter p(&text);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF row(kMargin, kMargin, width, BarGeometry::kLogLineHeight);
        qreal x = row.left();
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        // Measured only as far as the row shows them (a line of a thousand emoji costs no more than the
        // few that fit).
        if (!line.name.isEmpty()) {
            const LineFit name = LineFit::fit(line.name + u' ', nameFont, row.width());
            p.setFont(nameFont);
            p.setPen(Gong::bright());
            p.drawText(QRectF(x, row.top(), row.width(), row.height()), flags, name.shown);
            x += name.width;
        }
        // A long name may fill the row; the message is then left out.
        const qreal room = row.right() - x;
        if (room > 0) {
            const LineFit text = LineFit::fit(line.text, textFont, room);
            p.setFont(textFont);
            p.setPen(Qt::white);
            p.drawText(QRectF(x, row.top(), room, row.height()), flags, text.shown);
        }
    }
    // The shadow lies one pixel above the text, as on the floor's name plates.
    const QImage shade = TextShadow::shadowOf(text, kShadowBlur / 2 * dpr, QColor::fromRgbF(0, 0, 0, 0.85f));
    QImage out = Canvas::make(text.size(), dpr, this);
    QPainter p(&out);
    p.drawImage(QPointF(0, -1), shade);
    p.drawImage(QPointF(0, 0), text);
    return out;
}

void ChatLogView::paintEvent(QPaintEvent*)
{
    const qreal W = width();
    const qreal H = height();
    const BarGeometry::LogRows shown = BarGeometry::logRows(int(lines_.size()), H);
    if (shown.count == 0) {
        rows_.clear();
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    {
        p.save();
        QPainterPath plate;
        plate.addRoundedRect(QRectF(0, 0, W, H), 12, 12);
        p.setClipPath(plate);
        QLinearGradient fade(QPointF(0, H), QPointF(0, 0));
        fade.setColorAt(0, QColor::fromRgbF(40 / 255.f, 16 / 255.f, 12 / 255.f, 0.46f));
        fade.setColorAt(1, QColor::fromRgbF(40 / 255.f, 16 / 255.f, 12 / 255.f, 0.03f));
        p.fillRect(QRectF(0, 0, W, H), fade);
        p.restore();
    }
    const qreal dpr = devicePixelRatioF();
    // Leaves 2 free on each side, and stays at least 1 in a very narrow log.
    const qreal rowWidth = std::max(W - 4, 1.0);
    QHash<QString, QImage> kept;
    // Three rows in a height of 100 start at 55, so spare room stays on top.
    qreal y = H - BarGeometry::kLogLineHeight * shown.count;
    for (int i = 0; i < shown.count; ++i) {
        const DeskNet::ChatLine& line = lines_.at(shown.first + i);
        // The separators keep "ab" + "c" apart from "a" + "bc"; width and ratio force new pictures
        // after a resize or a change of screen.
        const QString key = line.name + QChar(0x1f) + line.text + QChar(0x1f) + QString::number(rowWidth) +
                            QChar(0x1f) + QString::number(dpr);
        QImage picture = rows_.value(key);
        if (picture.isNull())
            picture = rowPicture(line, rowWidth, dpr);
        kept.insert(key, picture);
        p.setOpacity(BarGeometry::logRowAlpha(i, shown.count));
        p.drawImage(QPointF(2 - kMargin, y - kMargin), picture);
        y += BarGeometry::kLogLineHeight;
    }
    // Only pictures used in this paint are kept, so the cache never outgrows the rows shown.
    rows_ = std::move(kept);
}
