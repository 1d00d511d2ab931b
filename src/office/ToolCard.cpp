#include "office/ToolCard.h"

#include "platform/Fonts.h"
#include "platform/TextRules.h"
#include "session/Palette.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

// Lines of tile text follow each other at 1.4 times the font's size, the pitch the tile's boxes are
// measured for (two subtitle lines in 30 pixels); CJK fonts report a taller line height of their own.
constexpr qreal kLinePitch = 1.4;

// Text of `px` pixels laid out from the top-left of `box`, wrapped within its width and never ending in
// a line of one or two characters; the last line that fits is cut with an ellipsis when more text
// follows. The first line is always drawn.
void drawWrapped(QPainter& p, const QString& given, const QRectF& box, qreal px, QFont::Weight weight,
                 const QColor& color)
{
    const QString text = platform::withoutOrphan(given);
    const QFont font = platform::systemFont(px, weight);
    const qreal pitch = px * kLinePitch;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int shown = 0;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        const qreal top = shown * pitch;
        if (shown > 0 && top + pitch > box.height() + 0.5) {
            more = true;
            break;
        }
        // Centre the font's own line box on the pitch.
        line.setPosition(QPointF(0, top + (pitch - line.height()) / 2));
        ++shown;
    }
    layout.endLayout();

    p.setPen(color);
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (i < shown - 1 || (!more && line.naturalTextWidth() <= box.width())) {
            line.draw(&p, box.topLeft());
            continue;
        }
        // The last visible line carries the rest of the text, cut at its end.
        QString rest = text.mid(line.textStart());
        rest.replace(u'\n', u' ');
        const QString cut = QFontMetricsF(font).elidedText(rest, Qt::ElideRight, box.width());
        p.setFont(font);
        p.drawText(QRectF(box.left(), box.top() + line.y(), box.width(), line.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, cut);
    }
}

} // namespace

ToolCard::ToolCard(OfficeTool tool, QWidget* parent)
    : QWidget(parent), tool_(std::move(tool)), badge_(toolBadge(tool_.id))
{
    setAccessibleName(tool_.title);
    setAccessibleDescription(tool_.sub);
}

ToolCard::Look ToolCard::look() const
{
    if (pressed_)
        return Look::Pressed;
    return hot_ ? Look::Hot : Look::Plain;
}

void ToolCard::paintTile(QPainter& p, const OfficeTool& tool, const ToolBadge& badge, const QSizeF& size,
                         Look look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal w = size.width();

    const QColor fill = look == Look::Pressed ? Ink::paper2()
                        : look == Look::Hot   ? QColor(Qt::white)
                                              : withAlpha(Qt::white, 0.72);
    const QColor edge = look == Look::Hot ? withAlpha(Ink::gold(), 0.85) : Ink::line();
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);

    const QRectF square(12, 13, 42, 42);
    p.setPen(QPen(withAlpha(badge.tint, 0.35), 1));
    p.setBrush(withAlpha(badge.tint, 0.13));
    p.drawRoundedRect(square, 9, 9);

    const bool short_ = platform::characterCount(badge.text) < 3;
    p.setFont(platform::systemFont(short_ ? 16 : 12, QFont::DemiBold));
    p.setPen(badge.tint);
    p.drawText(square, Qt::AlignCenter | Qt::TextSingleLine, badge.text);

    const qreal textWidth = w - 65 - 12;
    drawWrapped(p, tool.title, QRectF(65, 15, textWidth, 18), 13, QFont::Medium, Ink::text());
    drawWrapped(p, tool.sub, QRectF(65, 34, textWidth, 30), 10.5, QFont::Normal, Ink::text2());
    p.restore();
}

const QPixmap& ToolCard::picture(Look look) const
{
    QPixmap& cached = cache_[size_t(look)];
    const qreal dpr = devicePixelRatioF();
    if (cached.isNull() || cached.devicePixelRatio() != dpr) {
        cached = QPixmap((QSizeF(size()) * dpr).toSize());
        cached.setDevicePixelRatio(dpr);
        cached.fill(Qt::transparent);
        QPainter p(&cached);
        paintTile(p, tool_, badge_, QSizeF(size()), look);
    }
    return cached;
}

void ToolCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture(look()));
}

void ToolCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    cache_ = {};
}

void ToolCard::setState(bool hot, bool pressed)
{
    if (hot == hot_ && pressed == pressed_)
        return;
    hot_ = hot;
    pressed_ = pressed;
    update();
}

void ToolCard::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setState(true, pressed_);
}

void ToolCard::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setState(false, false);
}

void ToolCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setState(hot_, true);
}

void ToolCard::mouseMoveEvent(QMouseEvent* event)
{
    // While the button is held the tile keeps the pointer and hears no leave: leaving the bounds
    // counts as leaving the tile, and coming back makes it hot again but not pressed.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const bool inside = QRectF(rect()).contains(event->position());
    if (inside != hot_)
        setState(inside, inside && pressed_);
}

void ToolCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    setState(hot_, false);
    if (QRectF(rect()).contains(event->position()))
        Q_EMIT tapped();
}
