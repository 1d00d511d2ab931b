#include "bar/PaintedShape.h"

#include "platform/MainQueue.h"

#include <QBitmap>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <utility>

namespace {

// A repainted area of many pieces is read back as one rectangle: one rendering costs less than many.
constexpr int kMostPieces = 8;

} // namespace

PaintedShape::PaintedShape(QWidget* content) : QObject(content), content_(content)
{
    content_->installEventFilter(this);
}

void PaintedShape::check()
{
    const bool wanted = content_->window() != content_ && !translucent();
    if (!wanted) {
        if (active_) {
            active_ = false;
            stale_ = QRegion();
            shape_ = QRegion();
            if (QWindow* window = content_->window()->windowHandle())
                window->setMask(QRegion());
        }
        return;
    }
    active_ = true;
    stale_ = QRegion(content_->rect());
    update();
}

bool PaintedShape::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == content_) {
        if (event->type() == QEvent::Paint && active_ && !rendering_)
            schedule(static_cast<QPaintEvent*>(event)->region());
        else if (event->type() == QEvent::Show)
            check(); // before the window is mapped, so it never shows unshaped
    }
    return QObject::eventFilter(watched, event);
}

void PaintedShape::schedule(const QRegion& area)
{
    stale_ += area;
    if (pending_)
        return;
    pending_ = true;
    // After the paint, in the next turn: the repainted areas of one turn are read back together.
    const QPointer<PaintedShape> self(this);
    platform::MainQueue::shared().post([self] {
        if (!self)
            return;
        self->pending_ = false;
        self->update();
    });
}

void PaintedShape::update()
{
    if (!active_ || stale_.isEmpty())
        return;
    QRegion area = std::exchange(stale_, QRegion()) & content_->rect();
    if (area.rectCount() > kMostPieces)
        area = QRegion(area.boundingRect());
    const QRegion next = (shape_ - area) | paintedIn(area);
    if (next == shape_)
        return;
    shape_ = next;
    apply();
}

QRegion PaintedShape::paintedIn(const QRegion& area)
{
    QRegion painted;
    rendering_ = true;
    for (const QRect& r : area) {
        QImage picture(r.size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        content_->render(&picture, QPoint(), QRegion(r), QWidget::DrawChildren);
        // The mask keeps the pixels at least half opaque.
        painted += QRegion(QBitmap::fromImage(picture.createAlphaMask())).translated(r.topLeft());
    }
    rendering_ = false;
    return painted;
}

void PaintedShape::apply()
{
    QWindow* window = content_->window()->windowHandle();
    if (!window)
        return;
    // An empty mask would mean no shape at all, the whole window: nothing painted is a shape outside it.
    window->setMask(shape_.isEmpty() ? QRegion(-1, -1, 1, 1) : shape_);
}
