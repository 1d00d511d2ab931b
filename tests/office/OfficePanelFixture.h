/*
 * Lets tests drive the real office panel from a tap on a tile to the finished run, without a
 * dialog waiting for a person. A test fills in the script, taps a tile by its tool id, then reads
 * the recorded questions and the panel's status. The scripted dialogs install themselves for as
 * long as they live, so they must exist before a tile is tapped.
 */
#pragma once

// The office panel on the test session, its file chooser and prompts answered from a script, and the
// pointer events the tests drive its tiles with.
#include "documents/PdfFixtures.h"
#include "kit/WidgetParts.h"
#include "office/OfficeDialogs.h"
#include "office/OfficePanel.h"
#include "office/ToolCard.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace officetest {

// The file chooser and the prompts, answered from a script; records what was asked.
class ScriptedDialogs final : public OfficeDialogs {
public:
    ScriptedDialogs() { install(this); }
    ~ScriptedDialogs() override { install(nullptr); }

    QStringList chooseFiles(const OfficeTool& tool, QWidget*) override
    {
        chooserTools << tool.id;
        return chosen;
    }
    OfficeFlow::Answer ask(const OfficeFlow::Prompt& prompt, QWidget*) override
    {
        prompts << prompt;
        // Each answer is used once, in order. When the script has run out, a default Answer is
        // returned, so a test must queue one for each prompt whose answer matters.
        return answers.isEmpty() ? OfficeFlow::Answer{} : answers.takeFirst();
    }
    void tell(const QString& message, const QString& info, QWidget*) override
    {
        told << QStringList{message, info};
    }

    // Unlike the answers, this choice stays for later taps until the test replaces it.
    QStringList chosen;
    QList<OfficeFlow::Answer> answers;
    QStringList chooserTools;
    QList<OfficeFlow::Prompt> prompts;
    QList<QStringList> told;
};

inline void mouse(QWidget* w, QEvent::Type type, QPointF local, Qt::MouseButton button,
                  Qt::MouseButtons buttons)
{
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and its effects are there when this returns.
    QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class OfficePanelTest : public ::testing::Test {
protected:
    OfficeRoot* root() { return panel.root; }
    ToolCard* card(const QString& id)
    {
        for (ToolCard* c : root()->cards) {
            if (c->tool().id == id)
                return c;
        }
        ADD_FAILURE() << "no tile " << id.toStdString();
        return nullptr;
    }
    void tap(const QString& id)
    {
        ToolCard* c = card(id);
        // The last argument is the buttons held after the event: the left one on the press, none
        // on the release.
        mouse(c, QEvent::MouseButtonPress, QPointF(30, 30), Qt::LeftButton, Qt::LeftButton);
        mouse(c, QEvent::MouseButtonRelease, QPointF(30, 30), Qt::LeftButton, Qt::NoButton);
    }
    QString pdf(const QString& name, int pages = 1)
    {
        QString path = dir.filePath(name);
        EXPECT_TRUE(fixtures::writeFile(path, fixtures::numberedPdf(pages)));
        return path;
    }
    QString status() { return root()->status->text(); }

    // Members are built in this order and destroyed in reverse, so the workspace and dialogs are
    // in place before the panel exists and outlast it.
    testsupport::FakeWorkspace workspace;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    OfficePanel panel;
};

} // namespace officetest
