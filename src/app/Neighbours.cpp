#include "app/Neighbours.h"

#include "lan/LanTransfer.h"
#include "office/OfficePanel.h"
#include "panels/NookSettings.h"
#include "session/Log.h"
#include "web/ZellWindow.h"

#include <QCoreApplication>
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

// The web window, made on its first opening and kept for the run. It goes before the application
// object does, so its page never outlives the web profile.
ZellWindowController*& zell()
{
    static ZellWindowController* controller = nullptr;
    return controller;
}

} // namespace

void openTownWeb()
{
    ZellWindowController*& controller = zell();
    if (!controller) {
        controller = new ZellWindowController(QString(), QStringLiteral("青苔坞"), QSize(1280, 820));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            delete zell();
            zell() = nullptr;
        });
    }
    QWidget* window = controller->window();
    window->show();
    window->raise();
    window->activateWindow();
    // Every opening starts again at the home page.
    controller->load();
}

void reloadTownWeb()
{
    if (ZellWindowController* controller = zell())
        controller->reload();
}

void townWebHome()
{
    if (ZellWindowController* controller = zell())
        controller->goHome();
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
    LanTransfer::shared().showPanel();
}

} // namespace Neighbours
