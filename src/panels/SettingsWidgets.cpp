/*
 * Lays out, paints and handles presses for the small widgets that settings panes are assembled
 * from. PaneBase stacks children down a cursor until finish() fixes the final size, and the
 * widgets place their parts from their own width and height. Toggle and Seg change their own state
 * first and then emit a signal, leaving storage and further effects to the receiver.
 */
#include "panels/SettingsWidgets.h"

#include "kit/DeskWindow.h"
#include "kit/PanelParts.h"
#include "platform/Fonts.h"
#include "session/Palette.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Blends each channel, alpha included, in a straight line: t 0 gives a, 1 gives b, and a red of
// 200 going to 100 is 150 at 0.5. t is not clamped here.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(
        float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A press that acts: the left button.
bool acts(const QMouseEvent* event)
{
    return event->button() == Qt::LeftButton;
}

const QColor kToggleOff(200, 192, 178);

} // namespace

// ---- PaneBase ----

PaneBase::PaneBase(qreal width, qreal height, QWidget* parent)
    : QWidget(parent), width_(width), height_(height), stack_(new FlippedView(this))
{
    setGeometry(QRectF(0, 0, width, height).toRect());
}

// Reparenting makes the stack own the view. From cursor 0, a heading of height 22 and gap 2 gets
// top 0 and the next view 24. Nothing here calls show(), so a view added to a pane already on
// screen must be shown by its caller.
qreal PaneBase::put(QWidget* view, qreal height, qreal gap)
{
    const qreal top = cursor;
    view->setParent(stack_);
    view->setGeometry(QRectF(14, cursor, width_ - 28, height).toRect());
    cursor += height + gap;
    return top;
}

void PaneBase::space(qreal amount)
{
    cursor += amount;
}

void PaneBase::finish()
{
    // Short content still fills height_, while longer content grows the pane: a cursor of 810 with
    // a height_ of 600 gives 810.
    const QRect frame = QRectF(0, 0, width_, std::max(cursor, height_)).toRect();
    stack_->setGeometry(frame);
    setGeometry(frame);
}

// ---- SettingRow ----

SettingRow::SettingRow(const QString& title, const QString& sub, bool chevron, QWidget* parent)
    : PressWidget(parent), title_(PanelParts::label(this, title, platform::systemFont(12.5), Ink::text())),
      sub_(PanelParts::label(this, sub, platform::systemFont(10.5), Ink::text2())), showsChevron_(chevron)
{
    // Must come before layoutParts(), which reads the hidden flag to place the title.
    sub_->setVisible(!sub.isEmpty());
    // The hand shows only once the row has an action.
    unsetCursor();
    layoutParts();
}

void SettingRow::setTappable(bool tappable)
{
    tappable_ = tappable;
}

void SettingRow::attach(QWidget* view, qreal width, qreal height)
{
    // Attaching the same view again only resizes it. A replaced control is deleted later, as it
    // may be the very one whose press is being handled.
    if (trailing_ && trailing_ != view) {
        QWidget* old = trailing_;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    trailing_ = view;
    trailingW_ = width;
    view->setParent(this);
    // layoutParts() reads this height back, while the width is kept in trailingW_. The show() is
    // needed because setParent() hides a widget.
    view->setGeometry(QRectF(0, 0, width, height).toRect());
    view->show();
    layoutParts();
}

// Works from the right edge inwards, so the text gets what the control and chevron leave. In a 300
// × 48 row with a 40 × 23 switch and no chevron, the switch starts at 246, the text ends at 236
// and the labels are 222 wide; with a subtitle, the title's top is 7 and the subtitle's 25.
void SettingRow::layoutParts()
{
    const qreal W = width();
    const qreal H = height();
    qreal right = W - 14;
    if (trailing_) {
        const qreal h = trailing_->height();
        const qreal left = W - 14 - trailingW_;
        trailing_->setGeometry(QRectF(left, (H - h) / 2, trailingW_, h).toRect());
        right = left - 10;
    }
    if (showsChevron_)
        right -= 14;
    const qreal textW = std::max(right - 14, 40.0);
    // Uses isHidden() because isVisible() would also be false while the pane itself is not on
    // screen yet.
    const qreal titleY = sub_->isHidden() ? (H - 17) / 2 : H / 2 - 17;
    title_->setGeometry(QRectF(14, titleY, textW, 17).toRect());
    sub_->setGeometry(QRectF(14, H / 2 + 1, textW, 14).toRect());
}

void SettingRow::resizeEvent(QResizeEvent*)
{
    layoutParts();
}

void SettingRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = width();
    const qreal H = height();
    if (hot())
        p.fillRect(rect(), withAlpha(Ink::paper2(), 0.7));
    if (showsChevron_) {
        QPen pen(Ink::text2(), 1.4);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath chevron;
        chevron.moveTo(W - 20.5, H / 2 - 5);
        chevron.lineTo(W - 16, H / 2);
        chevron.lineTo(W - 20.5, H / 2 + 5);
        p.drawPath(chevron);
    }
}

// ---- Toggle ----

Toggle::Toggle(bool on, QWidget* parent) : QWidget(parent), on_(on), slide_(on ? 1 : 0)
{
    resize(40, 23);
    setCursor(Qt::PointingHandCursor);
    slide_.onStep = [this] { update(); };
}

QRectF Toggle::knobFrame() const
{
    const qreal t = slide_.value();
    // The 23 is the 19 of the knob plus 2 on both sides, so at width 40 it travels 17 and stands
    // at x 10.5 halfway.
    return {2 + t * (width() - 23), 2, 19, 19};
}

QColor Toggle::trackColor() const
{
    return mix(kToggleOff, Ink::live(), slide_.value());
}

void Toggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(trackColor());
    p.drawRoundedRect(QRectF(rect()), 11.5, 11.5);
    const QRectF knob = knobFrame();
    // A soft shadow just under the knob.
    p.setBrush(QColor(0, 0, 0, 18));
    p.drawEllipse(knob.translated(0, 1).adjusted(-0.8, -0.8, 0.8, 0.8));
    p.setBrush(QColor(0, 0, 0, 26));
    p.drawEllipse(knob.translated(0, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
}

void Toggle::mousePressEvent(QMouseEvent* event)
{
    if (!acts(event))
        return;
    // The state changes before the signal, so a receiver asking on() gets the new one. The widget
    // is still used after the signal, so a receiver must not delete it outright.
    on_ = !on_;
    Q_EMIT flipped(on_);
    slide_.to(on_ ? 1 : 0, 0.16, Fade::Curve::Default);
    update();
}

// ---- Seg ----

Seg::Seg(const QStringList& titles, int index, QWidget* parent)
    : QWidget(parent), titles_(titles), index_(index)
{
    setCursor(Qt::PointingHandCursor);
}

void Seg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = width();
    const qreal H = height();
    // Counts at least one segment, so an empty title list does not divide by zero.
    const qreal S = W / std::max<qsizetype>(titles_.size(), 1);
    p.setPen(QPen(Ink::line(), 1));
    p.setBrush(Ink::paper2());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (index_ >= 0 && index_ < titles_.size()) {
        p.setPen(QPen(withAlpha(Ink::gold(), 0.55), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(index_ * S + 2, 2, S - 4, H - 4), 6.5, 6.5);
    }
    for (qsizetype i = 0; i < titles_.size(); ++i) {
        const bool chosen = i == index_;
        p.setFont(platform::systemFont(11, chosen ? QFont::DemiBold : QFont::Normal));
        p.setPen(chosen ? Ink::red() : Ink::text2());
        p.drawText(QRectF(i * S, 0, S, H), Qt::AlignCenter | Qt::TextSingleLine, titles_.at(i));
    }
}

void Seg::mousePressEvent(QMouseEvent* event)
{
    if (!acts(event))
        return;
    const qsizetype n = std::max<qsizetype>(titles_.size(), 1);
    const qreal S = qreal(width()) / n;
    // At 132 wide with three titles S is 44: x 100 gives 2.27, so segment 2, and x 140 gives 3,
    // held to 2. A negative x gives 0.
    const int i = int(std::clamp<qreal>(std::floor(event->position().x() / S), 0, qreal(n - 1)));
    if (i == index_)
        return;
    index_ = i;
    update();
    Q_EMIT picked(i);
}

// ---- MiniButton ----

MiniButton::MiniButton(const QString& title, bool filled, QWidget* parent)
    : PressWidget(parent), title_(title), filled_(filled)
{
}

QColor MiniButton::fillColor() const
{
    if (filled_)
        return hot() ? scaled(Ink::red(), 1.1) : Ink::red();
    return hot() ? Ink::paper2() : QColor(Qt::white);
}

void MiniButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(filled_ ? QPen(Qt::NoPen) : QPen(Ink::line(), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.setFont(platform::systemFont(11, QFont::Medium));
    p.setPen(filled_ ? Ink::cream() : Ink::text2());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, title_);
}

// ---- BoxField ----

BoxField::BoxField(const QString& placeholder, const QString& value, QWidget* parent) : VertField(parent)
{
    setPlaceholderText(placeholder);
    setPlaceholderColor(withAlpha(Ink::text2(), 0.7));
    setFont(platform::systemFont(12));
    setTextColor(Ink::text());
    setText(value);
    setPlate({Qt::white, Ink::line(), 8});
}

// ---- Card ----

Card::Card(QWidget* parent) : QWidget(parent) {}

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Ink::line(), 1));
    p.setBrush(withAlpha(Qt::white, 0.86));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---- SectionTitle ----

SectionTitle::SectionTitle(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

void SectionTitle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(platform::systemFont(10.5, QFont::DemiBold));
    p.setPen(Ink::text2());
    // Starts 4 in from the left and top; the size is held at 0 or more for a widget smaller than
    // that.
    p.drawText(QRectF(4, 4, std::max(width() - 4, 0), std::max(height() - 4, 0)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}
