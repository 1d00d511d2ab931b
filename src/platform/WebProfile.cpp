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
        return p;
    }();
    return *profile;
}

} // namespace platform
