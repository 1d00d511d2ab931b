/*
 * Builds a frameless top-level window, even under a parent, focusable by Tab or click.
 */
#include "app/DeskWindow.h"

DeskWindow::DeskWindow(QWidget* parent, Qt::WindowFlags extra)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | extra)
{
    setFocusPolicy(Qt::StrongFocus);
}

FlippedView::FlippedView(QWidget* parent) : QWidget(parent) {}
