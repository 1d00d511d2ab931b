#include "platform/DownloadsFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <atomic>

namespace platform {

namespace {
std::atomic<DownloadsFolder*> installed{nullptr};
} // namespace

DownloadsFolder& DownloadsFolder::shared()
{
    if (DownloadsFolder* f = installed.load())
        return *f;
    static SystemDownloadsFolder system;
    return system;
}

void DownloadsFolder::install(DownloadsFolder* folder)
{
    installed.store(folder);
}

QString SystemDownloadsFolder::path() const
{
    const QString named = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!named.isEmpty())
        return named;
    return QDir::homePath() + QStringLiteral("/Downloads");
}

} // namespace platform
