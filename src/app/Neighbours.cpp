#include "app/Neighbours.h"

#include "app/Log.h"
#include "lan/LanTransfer.h"
#include "office/OfficePanel.h"
#include "panels/NookSettings.h"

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

void openTownWeb()
{
    Log::write(QStringLiteral("还没有小镇网页窗口"));
}

void reloadTownWeb() {}

void townWebHome() {}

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
