#pragma once

#include "session/Log.h"
#include "session/Prefs.h"
#include "session/SessionFixture.h"
#include "support/TestEnv.h"

#include "bar/NookBar.h"
#include "bar/RoundBtn.h"
#include "kit/DeskWindow.h"
#include "panels/NookSheets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

// A session on fake sockets with helpers for the bar's views: logging in with people online and
// reading the program's log.
class BarTest : public SessionTest {
protected:
    // Logs in as 小满 (id "me1") with these people online and runs what follows.
    void loginWith(const QList<QJsonObject>& people)
    {
        if (sockets.count() == 0)
            open();
        QJsonArray players;
        for (const QJsonObject& p : people)
            players.append(p);
        receive(welcome(players));
    }

    static QStringList logLines()
    {
        QStringList lines;
        for (const QString& line : QString::fromUtf8(testsupport::readFile(Log::file())).split(u'\n')) {
            if (line.size() > 17)
                lines << line.mid(17); // after "[MM-dd HH:mm:ss] "
        }
        return lines;
    }

    static void mouse(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void enter(QWidget* w)
    {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(w, &e);
    }
    static void leave(QWidget* w)
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
    static void focusOut(QWidget* w, Qt::FocusReason reason)
    {
        QFocusEvent e(QEvent::FocusOut, reason);
        QApplication::sendEvent(w, &e);
    }
};

// A bar window on the test session, shown, with the program's callbacks counted.
class BarRootTest : public BarTest {
protected:
    std::unique_ptr<DeskWidget> bar;
    int collapses = 0;
    int webs = 0;

    void makeBar()
    {
        bar = std::make_unique<DeskWidget>(*net);
        bar->onCollapse = [this] { ++collapses; };
        bar->onWeb = [this] { ++webs; };
        bar->window()->resize(890, 156);
        bar->window()->show();
        queue.runReady();
    }
    BarRoot* root() { return bar->root(); }
    RoundBtn* button(RoundBtn::Kind kind) { return root()->btns.at(int(kind)); }
    static QStringList titles(const QMenu* menu)
    {
        QStringList out;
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
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        queue.runReady();
    }
};
