#include "web/WebDownloads.h"

#include "platform/DownloadsFolder.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

const QString DownloadLanding::kUnnamed = QStringLiteral("青苔坞下载");
const QString DownloadLanding::kStagingPrefix = QStringLiteral(".青苔坞下载中-");
const QString DownloadLanding::kPartSuffix = QStringLiteral(".download");

DownloadLanding::DownloadLanding(QString folder, QString stagingName, QString proposed)
    : folder_(std::move(folder)), stagingName_(std::move(stagingName)), proposed_(std::move(proposed))
{
}

DownloadLanding::DownloadLanding(DownloadLanding&& other) noexcept
    : folder_(std::move(other.folder_)), stagingName_(std::exchange(other.stagingName_, QString())),
      proposed_(std::move(other.proposed_)), reserved_(other.reserved_)
{
}

DownloadLanding& DownloadLanding::operator=(DownloadLanding&& other) noexcept
{
    if (this != &other) {
        discard();
        folder_ = std::move(other.folder_);
        stagingName_ = std::exchange(other.stagingName_, QString());
        proposed_ = std::move(other.proposed_);
        reserved_ = other.reserved_;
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
    // mkstemp makes a new empty file (mode 0600) under a random name and never takes an existing one.
    QByteArray pattern = QFile::encodeName(folder + u'/' + kStagingPrefix + QStringLiteral("XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        if (error) {
            *error = QFileInfo(folder).isDir() ? QStringLiteral("下载文件夹写不进去：") + folder
                                               : QStringLiteral("找不到下载文件夹：") + folder;
        }
        return std::nullopt;
    }
    struct stat reserved {};
    ::fstat(fd, &reserved);
    ::close(fd);
    DownloadLanding landing(folder, QFileInfo(QFile::decodeName(pattern)).fileName(),
                            suggestedName.isEmpty() ? kUnnamed : suggestedName);
    landing.reserved_ = {reserved.st_dev, reserved.st_ino};
    return landing;
}

PlacedFile DownloadLanding::land()
{
    // The engine puts the finished file in the place of the empty reservation; when the reservation
    // is still there, the file never came.
    struct stat now {};
    const QByteArray staging = QFile::encodeName(folder_ + u'/' + stagingName_);
    if (::lstat(staging.constData(), &now) == 0 && std::pair(now.st_dev, now.st_ino) == reserved_) {
        discard();
        return {{}, QStringLiteral("下载的文件没有写出来")};
    }
    const PlacedFile placed = moveToFreeName(folder_ + u'/' + stagingName_, folder_, proposed_);
    discard();
    return placed;
}

void DownloadLanding::discard()
{
    if (stagingName_.isEmpty())
        return;
    const QString staging = folder_ + u'/' + stagingName_;
    QFile::remove(staging);
    QFile::remove(staging + kPartSuffix);
    stagingName_.clear();
}
