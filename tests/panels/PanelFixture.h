#pragma once

#include "kit/DeskWindow.h"
#include "kit/WidgetFixture.h"
#include "panels/NookSheets.h"
#include "support/FakeWorkspace.h"

#include <QKeyEvent>

// A session on fake sockets with a recording workspace, and the presses and keys the panels react to.
class PanelTest : public WidgetTest {
protected:
    testsupport::FakeWorkspace workspace;

    // A press of the left button, without its release: the panels act on the press.
    static void press(QWidget* w, QPointF at = QPointF(-1, -1))
    {
        if (at.x() < 0)
            at = QRectF(w->rect()).center();
        mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    }
    static void key(QWidget* w, int key)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Lets replaced panes and buttons go (they are deleted once their event handlers returned).
    static void collect() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};
