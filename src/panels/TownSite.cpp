#include "panels/TownSite.h"

#include "platform/TextRules.h"
#include "platform/Workspace.h"
#include "session/Config.h"

void openTownSite()
{
    // The browser gets the site, not the user and password the program may reach it with.
    const QUrl url = Config::strictUrl(platform::withoutUserInfo(Config::serverString()));
    if (!url.isEmpty())
        platform::Workspace::shared().openUrl(url);
}
