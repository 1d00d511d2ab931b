#pragma once

#include "session/Log.h"
#include "session/Prefs.h"
#include "session/SessionFixture.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QFocusEvent>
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

// A session on fake sockets with helpers for the program's views: logging in with people online,
// reading the program's log, and the presses, hovers and focus changes the views react to.
class WidgetTest : public SessionTest {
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
