/*
 * Paints the person card and turns presses on its cells into the card's own signals. The card
 * draws the plate, and its children, the pill and six cells, draw themselves above it at places
 * fixed in the same coordinates. Text is measured with the same font it is drawn with, which is
 * what keeps it centred. The pill measures its text once, when it is set, and paints from that
 * result; setting a text does not resize the pill, whose width is asked for separately.
 */
#include "bar/PersonCardView.h"

#include "platform/Fonts.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {

QColor white(qreal alpha)
{
    // Alpha must lie between 0 and 1: outside that range Qt returns an invalid colour.
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

QFont pillFont()
{
    return platform::systemFont(10.5, QFont::Medium);
}

QFont titleFont()
{
    return platform::systemFont(10, QFont::Medium);
}

// Text drawn with its top-left corner at `at`, on one line, never wrapped or clipped by the painter.
void drawLine(QPainter& p, const QPointF& at, const QString& text)
{
    p.drawText(QRectF(at, QSizeF(1e4, 1e3)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// Spans y 34 to 94, the same band the constructor lays the cells in, so the two must move
// together.
const QRectF kPlate(0, 34, PersonCardView::kWidth, 60);

} // namespace

// ---- PillView ----

PillView::PillView(QWidget* parent) : QWidget(parent)
{
    // A press on the capsule goes to the widget behind it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PillView::setText(const QString& text)
{
    text_ = text;
    line_ = fitted(text);
    update();
}

// Painting and widthFor both measure through here, so the capsule's width and the line drawn in it
// agree. Of the widest 380, 26 is margin, which leaves 354 for text.
LineFit PillView::fitted(const QString& text)
{
    // The text shows as far as the widest capsule holds it; a name of a thousand emoji is measured
    // no further.
    return LineFit::fit(text, pillFont(), kMostWidth - 26, false);
}

qreal PillView::widthFor(const QString& text)
{
    const LineFit line = fitted(text);
    // A text 80.3 wide gives 106.3, rounded up to 107; a cut text takes the full 380 whatever its
    // measured width.
    return line.cut ? kMostWidth : std::min(std::ceil(line.width + 26), kMostWidth);
}

void PillView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.66f));
    p.drawRoundedRect(QRectF(rect()), 11.5, 11.5);
    p.setFont(pillFont());
    p.setPen(white(0.96));
    p.setClipRect(rect());
    // A line wider than the widget starts left of it: 240 in a width of 200 begins at -20, and the
    // clip takes 20 off either side.
    const QSizeF size(line_.width, QFontMetricsF(pillFont()).height());
    drawLine(p, QPointF((width() - size.width()) * 0.5, (height() - size.height()) * 0.5), line_.shown);
}

// ---- ActionItem ----

ActionItem::ActionItem(const QString& symbol, const QString& title, QWidget* parent)
    : PressWidget(parent), symbol_(symbol), title_(title)
{
}

void ActionItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = width();
    if (hot()) {
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.13));
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
    // A name the symbol set does not know draws no pictogram; the title still stands.
    const QImage symbol = platform::symbolImage(symbol_, 15, white(hot() ? 1.0 : 0.93), devicePixelRatioF());
    if (!symbol.isNull()) {
        // The size in logical units, not in the image's device pixels, or the pictogram would be
        // drawn too large on a scaled display.
        const QSizeF size = symbol.deviceIndependentSize();
        p.drawImage(QRectF(QPointF((W - size.width()) * 0.5, 10), size), symbol);
    }
    p.setFont(titleFont());
    p.setPen(white(hot() ? 1.0 : 0.86));
    drawLine(p, QPointF((W - QFontMetricsF(titleFont()).horizontalAdvance(title_)) * 0.5, 37), title_);
}

// ---- PersonCardView ----

PersonCardView::PersonCardView(QWidget* parent) : QWidget(parent), pill(new PillView(this))
{
    resize(int(kWidth), int(kHeight));
    struct Cell {
        const char* symbol;
        const char* title;
        void (PersonCardView::*signal)();
    };
    const Cell cells[] = {
        {"hand.wave", "打招呼", &PersonCardView::greetAsked},
        {"bubble.left.and.bubble.right", "悄悄话", &PersonCardView::whisperAsked},
        {"paperclip", "发文件", &PersonCardView::fileAsked},
        {"cup.and.saucer", "送杯茶", &PersonCardView::teaAsked},
        {"gamecontroller", "小游戏", &PersonCardView::gameAsked},
        {"hand.raised.slash", "拉黑/举报", &PersonCardView::blockAsked},
    };
    // The count must match the table above, whose order becomes the order of items.
    for (int i = 0; i < 6; ++i) {
        auto* item =
            new ActionItem(QString::fromUtf8(cells[i].symbol), QString::fromUtf8(cells[i].title), this);
        connect(item, &PressWidget::tapped, this, cells[i].signal);
        // Six cells of 64 from x 8 end at 392, inside the card's 396.
        item->setGeometry(8 + 64 * i, 34, 64, 60);
        items << item;
    }
}

QPainterPath PersonCardView::shape() const
{
    QPainterPath path;
    path.addRoundedRect(kPlate, 11, 11);
    if (!pill->geometry().isEmpty())
        path.addRoundedRect(QRectF(pill->geometry()), 11.5, 11.5);
    // Merged into one outline because a painter path fills by the odd-even rule, under which an
    // overlap of capsule and plate would become a hole.
    return path.simplified();
}

void PersonCardView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    // Half a pixel inward puts the one-pixel edge wholly on the pixel row instead of across two.
    plate.addRoundedRect(kPlate.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    p.setPen(QPen(white(0.1), 1));
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
    p.drawPath(plate);
    // A faint sheen over the plate's top 18.
    p.setClipPath(plate);
    p.fillRect(QRectF(kPlate.x(), kPlate.y(), kPlate.width(), 18), white(0.07));
}
