#include "kit/HeldWindow.h"

#include "platform/KeyboardRelay.h"
#include "platform/ScreenGeometry.h"
#include "platform/WindowMirror.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <QWindow>

HeldWindow::HeldWindow(QWidget* holder)
    : holder_(holder), between_(std::make_unique<QWindow>()),
      content_(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint))
{
    content_->setAttribute(Qt::WA_TranslucentBackground);
    content_->setAttribute(Qt::WA_ShowWithoutActivating);
    content_->setFocusPolicy(Qt::NoFocus);
    content_->resize(holder->size());
    // The holder shows nothing of its own: the content covers it wherever its shape lets anything show.
    holder->setAttribute(Qt::WA_NoSystemBackground);
    // The native windows are made now, while nothing is shown: made while the holder is on its way to
    // the screen, the holder would lose track of where the window manager puts it.
    between_->resize(holder->size());
    between_->create();
    content_->winId();
    content_->windowHandle()->setParent(between_.get());
    holder->installEventFilter(this);
    content_->installEventFilter(this);
    content_->windowHandle()->installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &HeldWindow::focusMoved);
}

HeldWindow::~HeldWindow()
{
    if (holder_)
        holder_->removeEventFilter(this);
}

QRegion HeldWindow::native(const QRegion& area) const
{
    const qreal dpr = content_->devicePixelRatioF();
    QRegion pixels;
    for (const QRect& r : area)
        pixels += platform::coveredPixels(r, dpr);
    return pixels;
}

bool HeldWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (mirror_ && watched == content_.get() && event->type() == QEvent::Paint)
        mirror_->painted(native(static_cast<QPaintEvent*>(event)->region()));
    if (watched == content_->windowHandle() && event->type() == QEvent::Expose) {
        // Shown again, the content may be sent from the toolkit's keeping without being painted anew.
        if (mirror_)
            mirror_->painted(native(QRect(QPoint(), content_->size())));
    }
    if (watched != holder_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        // Typed while the X server still sent the keys to the holder: the window manager has just given
        // it the keyboard, and the content has not been handed it yet. They go where the content's
        // keyboard is, none lost.
        if (content_->isVisible()) {
            QWidget* to = content_->focusWidget() ? content_->focusWidget() : content_.get();
            QCoreApplication::sendEvent(to, event);
            return true;
        }
        break;
    case QEvent::Resize:
        between_->setGeometry(QRect(QPoint(), holder_->size()));
        content_->setGeometry(QRect(QPoint(), holder_->size()));
        if (mirror_)
            mirror_->resized(holder_->size() * between_->devicePixelRatio());
        break;
    case QEvent::Show:
        // The holder's native window exists now (made on its first showing) and is not mapped yet: the
        // content goes in and shows, and is cut, before the holder appears.
        if (!between_->parent()) {
            between_->setParent(holder_->windowHandle());
            between_->setGeometry(QRect(QPoint(), holder_->size()));
            between_->show();
            mirror_ = platform::WindowMirror::start(content_->windowHandle(), between_.get(),
                                                    holder_->windowHandle());
            keyboard_ = platform::KeyboardRelay::start(holder_->windowHandle(), content_->windowHandle());
        } else if (mirror_) {
            mirror_->shownAgain();
        }
        content_->show();
        break;
    case QEvent::Move:
        if (mirror_)
            mirror_->moved();
        break;
    case QEvent::Hide:
        content_->hide();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void HeldWindow::focusMoved(QWindow* focused)
{
    // The toolkit counts the top-level holder as the active window, and the holder has no widget to
    // take the keyboard: the content is made the active window instead, so its text fields get focus
    // and show their cursor.
    if (focused && focused == content_->windowHandle())
        QApplication::setActiveWindow(content_.get());
}
