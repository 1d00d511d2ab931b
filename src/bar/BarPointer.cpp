// What the pointer does on the bar: the column fades in with it and out once it leaves (and, in office
// mode, the bar folds a while later), the round buttons and the door show their hints, a tap on a button
// asks for its command, a pick on the floor shows the person's card and a press on the background drags
// the window.
#include "bar/BarGeometry.h"
#include "bar/BarNotices.h"
#include "bar/BarPrefs.h"
#include "bar/NookBar.h"
#include "bar/NookCards.h"
#include "bar/RoundBtn.h"
#include "platform/HoverPad.h"
#include "platform/MainQueue.h"
#include "platform/ScreenGeometry.h"
#include "session/Prefs.h"

#include <QCursor>
#include <QMouseEvent>

using BarPrefs::kLocked;
using BarPrefs::kLogHidden;

void BarRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pad goes under the window's frame, which the window manager makes only when it maps the
    // window: once the first picture arrives.
    padPending_ = true;
}

void BarRoot::paintEvent(QPaintEvent*)
{
    if (std::exchange(padPending_, false)) {
        const QPointer<BarRoot> self(this);
        platform::MainQueue::shared().post([self] {
            if (self)
                self->placeColumnPad();
        });
    }
}

void BarRoot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    columnPad->hide();
    // Hidden (for rest, say), the bar gets no word of the pointer leaving it: a tip, pending or shown,
    // and the column would still be there when it comes back, wherever the pointer is by then.
    hintTimer_.stop();
    hintFor_ = nullptr;
    hintDoor_ = false;
    hint->setAlpha(0);
    hint->hide();
    if (colShown_) {
        colShown_ = false;
        col->setAlpha(0);
    }
}

void BarRoot::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    showColumn(true);
}

void BarRoot::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    showColumn(true);
}

void BarRoot::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Onto the column's pad (between two buttons, say) is not off the bar.
    if (!columnPad->isShown() || !col->geometry().contains(mapFromGlobal(QCursor::pos())))
        showColumn(false);
}

void BarRoot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && owner && owner->movable()) {
        owner->dragWindow(event);
        return;
    }
    QWidget::mousePressEvent(event);
}

void BarRoot::showColumn(bool show)
{
    if (!show)
        hideTip();
    if (show != colShown_) {
        colShown_ = show;
        if (show)
            col->fadeTo(1, 0.14, Fade::Curve::EaseOut);
        else
            col->fadeTo(0, 0.45, Fade::Curve::EaseIn);
    }
    officeTimer_.stop();
    if (!show && Prefs::flag(QStringLiteral("officeMode"), false)) {
        officeTimer_.once(12, [this] {
            if (!colShown_ && owner)
                Q_EMIT owner->collapseAsked();
        });
    }
}

void BarRoot::tapped(RoundBtn* button)
{
    switch (button->kind()) {
    case RoundBtn::Kind::Lock:
        if (owner) {
            Prefs::d().setValue(kLocked, !Prefs::flag(kLocked, false));
            owner->setMovable(!Prefs::flag(kLocked, false));
            owner->root()->reload();
        }
        break;
    case RoundBtn::Kind::Panel:
        if (owner)
            owner->toggleLog();
        break;
    case RoundBtn::Kind::Gear:
        if (owner)
            Q_EMIT owner->settingsAsked(barWindow());
        break;
    case RoundBtn::Kind::Office:
        if (owner)
            Q_EMIT owner->officeAsked(barWindow());
        break;
    case RoundBtn::Kind::Chevron:
        if (owner)
            Q_EMIT owner->collapseAsked();
        break;
    }
}

void BarRoot::hovered(RoundBtn* button, bool inside)
{
    if (!inside) {
        if (hintFor_ == button)
            hideTip();
        return;
    }
    hintFor_ = button;
    hintDoor_ = false;
    QString text;
    switch (button->kind()) {
    case RoundBtn::Kind::Lock:
        text = Prefs::flag(kLocked, false) ? QStringLiteral("解锁：可以拖动长条")
                                           : QStringLiteral("锁定：固定长条位置");
        break;
    case RoundBtn::Kind::Panel:
        text =
            Prefs::flag(kLogHidden, false) ? QStringLiteral("显示聊天记录") : QStringLiteral("收起聊天记录");
        break;
    case RoundBtn::Kind::Gear:
        text = QStringLiteral("设置");
        break;
    case RoundBtn::Kind::Office:
        text = QStringLiteral("办公工具");
        break;
    case RoundBtn::Kind::Chevron:
        text = QStringLiteral("收起成小球");
        break;
    }
    scheduleTip(text, buttonRectInRoot(button));
}

void BarRoot::pick(const DeskNet::Person& person)
{
    if (!card_)
        card_ = std::make_unique<PersonCard>(net_);
    card_->show(person, barWindow(),
                platform::qtToUpPoint(QPointF(QCursor::pos()), platform::firstScreenGeometry()));
}

// ---- Hints ----

void BarRoot::scheduleTip(const QString& text, const QRectF& anchor)
{
    hintTimer_.stop();
    hintText_ = text;
    hintAnchor_ = anchor;
    hintTimer_.once(0.28, [this] {
        if (isVisible())
            showTip(hintText_, hintAnchor_);
    });
}

void BarRoot::showTip(const QString& text, const QRectF& anchor)
{
    hint->setText(text);
    placeTip(anchor);
    hint->show();
    hint->raise();
    hint->setAlpha(0);
    hint->fadeTo(1);
}

void BarRoot::placeTip(const QRectF& anchor)
{
    hint->move(BarGeometry::hintOrigin(anchor, QSizeF(hint->size()), QSizeF(size())).toPoint());
}

void BarRoot::hideTip()
{
    hintTimer_.stop();
    hintFor_ = nullptr;
    hintDoor_ = false;
    if (hint->isHidden())
        return;
    const QPointer<BarRoot> self(this);
    hint->fadeTo(0, [self] {
        if (self)
            self->hint->hide();
    });
}
