/*
 * Sets up a shown bar on the test session and gives its tests short ways to reach buttons, menus
 * and the question sheet. The bar is not built in SetUp: a test calls makeBar first, since the
 * other helpers that go through the bar would find a null pointer. Signals from the bar end up in
 * two counters.
 */
#pragma once

#include "kit/WidgetFixture.h"

#include "bar/NookBar.h"
#include "bar/RoundBtn.h"
#include "kit/DeskWindow.h"
#include "panels/NookSheets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

// The bar's tests use the views' helpers as they are.
using BarTest = WidgetTest;

// A bar window on the test session, shown, with the program's callbacks counted.
class BarRootTest : public BarTest {
protected:
    std::unique_ptr<DeskWidget> bar;
    int collapses = 0;
    int webs = 0;

    void makeBar()
    {
        bar = std::make_unique<DeskWidget>(*net);
        QObject::connect(bar.get(), &DeskWidget::collapseAsked, [this] { ++collapses; });
        QObject::connect(bar.get(), &DeskWidget::webAsked, [this] { ++webs; });
        // This is the size the geometry gives an empty floor at the middle scale: 330 beside a
        // floor of 560.
        bar->window()->resize(890, 156);
        bar->window()->show();
        queue.runReady();
    }
    BarRoot* root() { return bar->root(); }
    // The kind's integer value is the index, so the order of the buttons must match the order of
    // the enum.
    RoundBtn* button(RoundBtn::Kind kind) { return root()->btns.at(int(kind)); }
    static QStringList titles(const QMenu* menu)
    {
        QStringList out;
        // Separators become a dash in the list, so one comparison checks the grouping as well as
        // the order.
        for (const QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }
    static QStringList buttonTitles(const AskSheet& sheet)
    {
        QStringList out;
        for (const SheetButton* b : sheet.body()->buttons())
            out << b->title();
        return out;
    }
    void pressSheetButton(int i)
    {
        mouse(AskSheet::shared().body()->buttons().at(i), QEvent::MouseButtonPress, {4, 4}, Qt::LeftButton,
              Qt::LeftButton);
        // Objects released with deleteLater wait for an event loop that a test does not return to.
        // They are deleted here, before the queued work runs, so pointers to them must not be used
        // after this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        queue.runReady();
    }
};
