#include "platform/WebProfile.h"

#include "platform/ProgramFolders.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

namespace platform {

QWebEngineProfile& webProfile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QStringLiteral("orlozell"), QCoreApplication::instance());
        p->setPersistentStoragePath(dataFolder() + QStringLiteral("/web"));
        p->setCachePath(cacheFolder() + QStringLiteral("/web"));
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        // The town's site tells the desktop program's pages from a browser's by this word.
        p->setHttpUserAgent(p->httpUserAgent() + QStringLiteral(" OrloMac/2.0"));
        return p;
    }();
    return *profile;
}

} // namespace platform
