#include "panels/TownSite.h"

#include "app/Config.h"
#include "platform/Workspace.h"

void openTownSite()
{
    const QUrl url = Config::strictUrl(Config::serverString());
    if (!url.isEmpty())
        platform::Workspace::shared().openUrl(url);
}
