#include "kit/DeskWindow.h"

#include "platform/ScreenGeometry.h"
#include "platform/WindowHints.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>
#include <cmath>

DeskWindow::DeskWindow(QWidget* parent, Qt::WindowFlags extra)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | extra)
{
    setFocusPolicy(Qt::StrongFocus);
}

void DeskWindow::showEvent(QShowEvent* event)
{
    // At a scale other than 1 Qt gives the window manager a size increment and, with no base size of the
    // window's own, a negative one (an unset size, scaled). Some managers (fluxbox) then make the window
    // 65534 pixels square and it never shows. A base size of none says what the window means: any size.
    // Shown before the window is mapped, which is when the manager reads it.
    if (QWindow* window = windowHandle())
        window->setBaseSize(QSize(0, 0));
    QWidget::showEvent(event);
}

QRectF DeskWindow::frameUp() const
{
    return platform::qtToUp(QRectF(geometry()), platform::firstScreenGeometry());
}

void DeskWindow::setFrameUp(const QRectF& frame)
{
    const QRectF qt = platform::upToQt(frame, platform::firstScreenGeometry());
    setGeometry(int(std::lround(qt.x())), int(std::lround(qt.y())), int(std::lround(qt.width())),
                int(std::lround(qt.height())));
}

void DeskWindow::orderFront()
{
    const bool quiet = testAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    raise();
    setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    platform::makeAccessory(windowHandle());
}

void DeskWindow::clipToRoundedRect(qreal radius)
{
    if (platform::translucencyWorks()) {
        clearMask();
        return;
    }
    QPainterPath plate;
    plate.addRoundedRect(QRectF(0, 0, width(), height()), radius, radius);
    setMask(QRegion(plate.toFillPolygon().toPolygon()));
}

void DeskWindow::remake(bool translucent)
{
    hide();
    destroy();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
}

void DeskWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (hidesOnCloseRequest_)
        hide();
    Q_EMIT closeRequested();
}

QWidget* outerWindow(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* window = widget->window();
    QWindow* top = window->windowHandle();
    while (top && top->parent())
        top = top->parent();
    if (!top || top == window->windowHandle())
        return window;
    QWidget* outer = QWidget::find(top->winId());
    return outer ? outer : window;
}

FlippedView::FlippedView(QWidget* parent) : QWidget(parent) {}
