#pragma once

#include "PanelFixture.h"

#include "kit/WidgetParts.h"
#include "panels/NookSettings.h"
#include "panels/NookSheets.h"
#include "panels/SettingsPanes.h"

#include <QLabel>

// The panes inside a settings window on a fake session.
class PanesTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        open();
        panel = std::make_unique<SettingsPanel>(*net);
        root = panel->root();
        panel->show(nullptr);
        queue.runReady();
        resetCounts();
    }
    void TearDown() override
    {
        AskSheet::shared().close();
        PanelTest::TearDown();
    }
    std::unique_ptr<SettingsPanel> panel;
    SettingsRoot* root = nullptr;

    void loginAs(const QString& uid, qint64 coins = 0)
    {
        QJsonObject m = welcome();
        m.insert("me", QJsonObject{{"id", "me1"}, {"name", "小满"}, {"uid", uid}, {"coins", coins}});
        receive(m);
        sockets.last().sent.clear();
        resetCounts();
    }
    template <typename Pane> Pane* show(const QString& tab)
    {
        root->selectTab(tab);
        return qobject_cast<Pane*>(root->pane());
    }
    // Runs what the session queued for its listeners.
    void settle() { queue.runReady(); }
    AskSheetView* sheet() { return AskSheet::shared().body(); }
    bool sheetShown() { return AskSheet::shared().window()->isVisible(); }
    QStringList sheetButtons()
    {
        QStringList titles;
        for (SheetButton* b : sheet()->buttons())
            titles << b->title();
        return titles;
    }
    template <typename W> static QList<W*> all(QWidget* pane) { return pane->findChildren<W*>(); }
    // Presses the row of the pane titled `title`.
    void pressRow(QWidget* pane, const QString& title)
    {
        for (SettingRow* row : all<SettingRow>(pane)) {
            if (row->title()->text() == title)
                press(row);
        }
    }
    static QStringList noteTexts(QWidget* pane)
    {
        QStringList texts;
        for (EmptyNote* n : all<EmptyNote>(pane))
            texts << n->label()->text().remove(QChar(0x2060)); // the joiners that keep its end together
        return texts;
    }
};
