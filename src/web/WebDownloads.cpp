#include "web/WebDownloads.h"

#include "platform/DownloadsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

const QString DownloadLanding::kUnnamed = QStringLiteral("青苔坞下载");

DownloadLanding::DownloadLanding(QString folder, QString staging, QString proposed)
    : folder_(std::move(folder)), staging_(std::move(staging)), stagingName_(safeFileName(proposed)),
      proposed_(std::move(proposed))
{
}

DownloadLanding::DownloadLanding(DownloadLanding&& other) noexcept
    : folder_(std::move(other.folder_)), staging_(std::exchange(other.staging_, QString())),
      stagingName_(std::move(other.stagingName_)), proposed_(std::move(other.proposed_))
{
}

DownloadLanding& DownloadLanding::operator=(DownloadLanding&& other) noexcept
{
    if (this != &other) {
        discard();
        folder_ = std::move(other.folder_);
        staging_ = std::exchange(other.staging_, QString());
        stagingName_ = std::move(other.stagingName_);
        proposed_ = std::move(other.proposed_);
    }
    return *this;
}

DownloadLanding::~DownloadLanding()
{
    discard();
}

std::optional<DownloadLanding> DownloadLanding::open(const QString& suggestedName, QString* error)
{
    const QString folder = platform::DownloadsFolder::shared().path();
    // mkdtemp makes a new folder (mode 0700) under a random name and never takes an existing one.
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.青苔坞下载中-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        if (error) {
            *error = QFileInfo(folder).isDir() ? QStringLiteral("下载文件夹写不进去：") + folder
                                               : QStringLiteral("找不到下载文件夹：") + folder;
        }
        return std::nullopt;
    }
    return DownloadLanding(folder, QFile::decodeName(pattern),
                           suggestedName.isEmpty() ? kUnnamed : suggestedName);
}

PlacedFile DownloadLanding::land()
{
    const PlacedFile placed = moveToFreeName(staging_ + u'/' + stagingName_, folder_, proposed_);
    discard();
    return placed;
}

void DownloadLanding::discard()
{
    if (staging_.isEmpty())
        return;
    QDir(staging_).removeRecursively();
    staging_.clear();
}
