/*
 * Draws the round buttons and handles their pointer input, and fades the column they stand in. A
 * button keeps its own hover and press state but takes its opacity from its parent column at paint
 * time, so a step of the fade only has to repaint the column. Each change of the column's opacity
 * through its own methods, and each step of the fade, ends in refresh(), which also decides
 * whether clicks are taken or let through.
 */
#include "bar/RoundBtn.h"

#include "session/Log.h"
#include "session/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// The width is in pixels and does not grow with the button, whereas the shapes drawn with it
// mostly do.
QPen glyphPen(qreal width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin)
{
    QPen pen(Gong::wall(), width);
    pen.setCapStyle(cap);
    pen.setJoinStyle(join);
    return pen;
}

// Lengths are fractions of s, half the smaller side of r, measured from the centre; the bare
// numbers are pixels. The painter's pen and brush are left changed, so the glyph is drawn last.
void drawGlyph(QPainter& p, RoundBtn::Kind kind, bool on, const QRectF& r)
{
    const qreal cx = r.center().x();
    const qreal cy = r.center().y();
    const qreal s = std::min(r.width(), r.height()) / 2;
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case RoundBtn::Kind::Lock: {
        // An open lock shifts its shackle to the right, by 2.24 when s is 14; a closed one is
        // centred.
        const qreal d = on ? 0 : 0.16 * s;
        const qreal rad = 0.27 * s;
        const QPointF c(cx + d, cy - 0.12 * s);
        QPainterPath shackle;
        shackle.moveTo(c.x() - rad, c.y());
        // Starts at the left end and sweeps clockwise over the top. Both ends lie at the height of
        // the body's top edge, and the body, painted afterwards, covers the lower half of the
        // round caps.
        shackle.arcTo(QRectF(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad), 180, -180);
        p.setPen(glyphPen(1.9, Qt::RoundCap));
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(Gong::wall());
        p.drawRoundedRect(QRectF(cx - 0.41 * s, cy - 0.12 * s, 0.82 * s, 0.6 * s), 2.2, 2.2);
        p.setBrush(withAlpha(Qt::white, 0.9));
        p.drawEllipse(QRectF(cx - 0.055 * s, cy + 0.04 * s, 0.11 * s, 0.14 * s));
        break;
    }
    case RoundBtn::Kind::Panel: {
        const QRectF win(cx - 0.43 * s, cy - 0.37 * s, 0.86 * s, 0.74 * s);
        p.setPen(glyphPen(1.6));
        p.drawRoundedRect(win, 2, 2);
        const qreal y0 = win.top() + 0.28 * win.height();
        p.drawLine(QPointF(win.left(), y0), QPointF(win.right(), y0));
        p.setPen(Qt::NoPen);
        p.setBrush(Gong::wall());
        p.drawEllipse(QRectF(win.left() + 2.2, y0 + 2.2, 1.9, 1.9));
        break;
    }
    case RoundBtn::Kind::Gear: {
        p.setPen(glyphPen(3, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            // The teeth start at 22.5° and stand 45° apart, so none points straight up or
            // sideways.
            const qreal a = M_PI / 8 + i * M_PI / 4;
            // The inner ends lie just inside the ring's radius of 0.54 s, so no gap shows between
            // tooth and ring.
            p.drawLine(QPointF(cx + 0.4968 * s * std::cos(a), cy + 0.4968 * s * std::sin(a)),
                       QPointF(cx + 0.9 * s * std::cos(a), cy + 0.9 * s * std::sin(a)));
        }
        p.setPen(glyphPen(2.6));
        p.drawEllipse(QPointF(cx, cy), 0.54 * s, 0.54 * s);
        p.setPen(glyphPen(2));
        p.drawEllipse(QPointF(cx, cy), 0.2 * s, 0.2 * s);
        break;
    }
    case RoundBtn::Kind::Office: {
        // Lowered by 1.5 to make room for the handle, which rises 2.4 above the body and dips 0.6
        // into it so that the strokes join.
        const QRectF body(cx - 0.47 * s, cy - 0.34 * s + 1.5, 0.94 * s, 0.68 * s);
        const qreal h = 0.1974 * s;
        QPainterPath handle;
        handle.moveTo(cx - h, body.top() + 0.6);
        handle.lineTo(cx - h, body.top() - 2.4);
        handle.lineTo(cx + h, body.top() - 2.4);
        handle.lineTo(cx + h, body.top() + 0.6);
        p.setPen(glyphPen(1.5, Qt::RoundCap));
        p.drawPath(handle);
        p.setPen(glyphPen(1.6));
        p.drawRoundedRect(body, 2.2, 2.2);
        p.setPen(glyphPen(1.4));
        const qreal my = body.center().y();
        // The middle line stops 2.4 short of the centre on both sides, exactly where the 4.8 wide
        // clasp sits.
        p.drawLine(QPointF(body.left(), my), QPointF(cx - 2.4, my));
        p.drawLine(QPointF(cx + 2.4, my), QPointF(body.right(), my));
        p.setPen(Qt::NoPen);
        p.setBrush(Gong::wall());
        p.drawRoundedRect(QRectF(cx - 2.4, my - 2, 4.8, 4), 1, 1);
        break;
    }
    case RoundBtn::Kind::Chevron: {
        QPainterPath chevron;
        chevron.moveTo(cx - 0.24 * s, cy - 0.5 * s);
        chevron.lineTo(cx + 0.26 * s, cy);
        chevron.lineTo(cx - 0.24 * s, cy + 0.5 * s);
        p.setPen(glyphPen(2, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
        break;
    }
    }
}

} // namespace

// ---- RoundBtn ----

RoundBtn::RoundBtn(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Qt need not repaint on hover by itself: the enter and leave handlers ask for it.
    setAttribute(Qt::WA_Hover, false);
}

void RoundBtn::setKind(Kind kind)
{
    kind_ = kind;
    update();
}

void RoundBtn::setOn(bool on)
{
    if (on_ == on)
        return;
    on_ = on;
    update();
}

void RoundBtn::paintEvent(QPaintEvent*)
{
    // Only a direct parent counts. A button placed in some other widget paints at full opacity.
    const auto* column = qobject_cast<const HoverColumn*>(parentWidget());
    const qreal opacity = column ? column->alpha() : 1.0;
    if (opacity <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    // The press outranks the hover, since a pressed button is normally hovered as well.
    p.setBrush(withAlpha(Gong::marble(), pressed_ ? 0.97 : hovered_ ? 0.92 : 0.8));
    p.drawRoundedRect(r, 9, 9);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(Gong::gold(), hovered_ ? 0.95 : 0.72), 1));
    p.drawRoundedRect(r, 9, 9);
    drawGlyph(p, kind_, on_, r);
}

void RoundBtn::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
    Q_EMIT hoverChanged(true);
}

void RoundBtn::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovered_ = false;
    // The pressed look must not outlast the pointer's stay, even if no release arrives here.
    pressed_ = false;
    update();
    Q_EMIT hoverChanged(false);
}

void RoundBtn::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        if (takesRightClick_)
            Q_EMIT rightTapped();
        else
            event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The accepted press makes this widget the mouse grabber, so the release arrives here even
    // when the pointer has moved off.
    pressed_ = true;
    update();
}

void RoundBtn::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The place of the release decides the click: dragging off before letting go cancels it.
    const bool inside = rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    if (inside)
        Q_EMIT tapped();
}

// ---- HoverColumn ----

HoverColumn::HoverColumn(QWidget* parent) : QWidget(parent)
{
    // Lets clicks through from the start, until the first refresh() sets this by the opacity.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    fade_.onStep = [this] { refresh(); };
    fade_.onSettled = [this] { Q_EMIT settled(); };
}

qreal HoverColumn::alpha() const
{
    return fade_.value();
}

void HoverColumn::setAlpha(qreal alpha)
{
    fade_.set(alpha);
    refresh();
}

void HoverColumn::fadeTo(qreal target, double seconds, Fade::Curve curve)
{
    fade_.to(target, seconds, curve);
    // Brings click-through and painting up to date at once, without waiting for the first step.
    refresh();
}

bool HoverColumn::fading() const
{
    return fade_.running();
}

void HoverColumn::refresh()
{
    const bool passes = fade_.value() <= 0.05;
    // For the end-to-end tests, which click the column's buttons only once they take clicks.
    if (passes != passesClicks() && qEnvironmentVariableIsSet("ORLO_DBG"))
        Log::write(passes ? QStringLiteral("圆钮列 放过点击") : QStringLiteral("圆钮列 接点击"));
    // The attribute covers the children too, so the buttons need no switch of their own. At 0.05
    // clicks pass, at 0.06 they are taken.
    setAttribute(Qt::WA_TransparentForMouseEvents, passes);
    update();
}
