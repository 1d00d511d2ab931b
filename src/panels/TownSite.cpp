#include "panels/TownSite.h"

#include "platform/Workspace.h"
#include "session/Config.h"

void openTownSite()
{
    const QUrl url = Config::strictUrl(Config::serverString());
    if (!url.isEmpty())
        platform::Workspace::shared().openUrl(url);
}
