#include "app/Neighbours.h"

#include "app/DeskApp.h"
#include "lan/LanPanel.h"
#include "lan/LanTransfer.h"
#include "office/OfficePanel.h"
#include "panels/NookSettings.h"
#include "platform/AppBadge.h"
#include "session/Log.h"
#include "web/WebHelper.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace Neighbours {

void showSettings(QWidget* above)
{
    SettingsPanel::shared().show(above);
}

void showOffice(QWidget* above)
{
    OfficePanel::shared().show(above);
}

void debugRunOffice(const QString& id, const QStringList& files)
{
    OfficePanel::shared().root->debugRun(id, files);
}

namespace {

// The program's shortcuts as last shared, in the order of the keys the helper was given.
QList<QPointer<QAction>>& sharedShortcuts()
{
    static QList<QPointer<QAction>> actions;
    return actions;
}

// The web window lives in the web helper; what happens there that concerns the program comes back.
WebHelper& townWeb()
{
    static WebHelper& helper = []() -> WebHelper& {
        WebHelper& h = WebHelper::shared();
        // The badge goes with the last window the program shows.
        QObject::connect(&h, &WebHelper::windowClosed, &h, [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            if (std::none_of(windows.begin(), windows.end(), [](const QWidget* w) {
                    return w->isVisible() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
                }))
                platform::AppBadge::shared().setLabel(std::nullopt);
        });
        QObject::connect(&h, &WebHelper::trouble, &h, [](const QString& text) {
            if (DeskApp* app = DeskApp::shared())
                app->tell(text);
        });
        QObject::connect(&h, &WebHelper::shortcutPressed, &h, [](int index) {
            if (const QPointer<QAction>& action = sharedShortcuts().value(index))
                action->trigger();
        });
        return h;
    }();
    return helper;
}

} // namespace

void openTownWeb()
{
    townWeb().openWindow();
}

void prepareTownWeb()
{
    townWeb().prepareWindow();
}

void reloadTownWeb()
{
    townWeb().reloadWindow();
}

void townWebHome()
{
    townWeb().windowHome();
}

void shareShortcuts(const QList<QAction*>& shortcuts)
{
    QStringList keys;
    QList<QPointer<QAction>> actions;
    for (QAction* action : shortcuts) {
        keys << action->shortcut().toString(QKeySequence::PortableText);
        actions << action;
    }
    townWeb().setShortcuts(keys);
    sharedShortcuts() = actions;
}

void startLan()
{
    // Tests that run the whole program bind nothing but loopback addresses; the share server listens
    // on every network.
    if (qEnvironmentVariableIsSet("ORLO_LAN_OFF")) {
        Log::write(QStringLiteral("局域网：这次不开服务（ORLO_LAN_OFF）"));
        return;
    }
    LanTransfer::shared().start();
}

void showLan()
{
    showLanPanel(LanTransfer::shared());
}

} // namespace Neighbours
