/*
 * Answers where incoming files are saved: an installed folder if there is one, else the desktop's
 * own setting.
 */
#include "platform/DownloadsFolder.h"

#include "platform/Installed.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {
Installed<DownloadsFolder> installed;
} // namespace

DownloadsFolder& DownloadsFolder::shared()
{
    return installed.orDefault<SystemDownloadsFolder>();
}

void DownloadsFolder::install(DownloadsFolder* folder)
{
    installed.install(folder);
}

QString SystemDownloadsFolder::path() const
{
    QString named = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // QStandardPaths gives an empty string when it cannot determine the location.
    if (!named.isEmpty())
        return named;
    return QDir::homePath() + QStringLiteral("/Downloads");
}

} // namespace platform
