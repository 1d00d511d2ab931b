/*
 * Builds both paths through one helper from Qt's generic locations, which, unlike the
 * per-application ones, do not change with the application name.
 */
#include "platform/ProgramFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {

QString programFolder(QStandardPaths::StandardLocation location, const char* homeFallback)
{
    QString base = QStandardPaths::writableLocation(location);
    // Qt returns an empty string when it cannot determine the location.
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1String(homeFallback);
    return base + QStringLiteral("/欧洛天地");
}

} // namespace

QString dataFolder()
{
    return programFolder(QStandardPaths::GenericDataLocation, "/.local/share");
}

QString cacheFolder()
{
    return programFolder(QStandardPaths::GenericCacheLocation, "/.cache");
}

} // namespace platform
