/*
 * Lists the games of GameDef::all() as tappable rows of height 42, which share one handler that
 * opens the town's site and then hides the settings window.
 */
#include "panels/NookSettings.h"
#include "panels/SettingsPanes.h"
#include "panels/TownSite.h"
#include "session/GameDef.h"

RoomsPane::RoomsPane(SettingsRoot& root, qreal width, qreal height) : SettingsPane(root, width, height)
{
    put(new SectionTitle(QStringLiteral("能约的桌子（开局在网页里）")), 22, 2);
    // Games start on the town's web site, so every row goes there.
    const auto open = [this] {
        openTownSite();
        hideSettings();
    };
    for (const GameDef& game : GameDef::all()) {
        auto* row = new SettingRow(game.name, game.sub, true);
        row->setTappable(true);
        connect(row, &PressWidget::tapped, this, open);
        put(row, 42, 0);
        rows << row;
    }
    // Comes after the last put(), as the cursor decides the height.
    finish();
}
