#include "kit/DeskWindow.h"

#include "platform/ScreenGeometry.h"
#include "platform/WindowHints.h"

#include <QCloseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>
#include <cmath>

DeskWindow::DeskWindow(QWidget* parent, Qt::WindowFlags extra)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | extra)
{
    setFocusPolicy(Qt::StrongFocus);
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
    if (onCloseRequest)
        onCloseRequest();
    else
        hide();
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
