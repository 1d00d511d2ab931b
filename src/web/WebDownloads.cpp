#include "web/WebDownloads.h"

#include "platform/DownloadsFolder.h"
#include "platform/PartialFiles.h"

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
      proposed_(std::move(other.proposed_)), reserved_(other.reserved_),
      reservation_(std::exchange(other.reservation_, -1))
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
        reservation_ = std::exchange(other.reservation_, -1);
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
    // The reservation stays open and marked as being written while the download runs, so the sweep
    // of another copy of the program leaves the place and the engine's file beside it alone. When
    // such a sweep took the name before the mark, another name is taken.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QByteArray name = pattern;
        const int fd = ::mkstemp(name.data());
        if (fd < 0)
            break;
        if (!platform::markBeingWritten(fd, QFile::decodeName(name))) {
            ::close(fd);
            continue;
        }
        struct stat reserved {};
        ::fstat(fd, &reserved);
        DownloadLanding landing(folder, QFileInfo(QFile::decodeName(name)).fileName(),
                                suggestedName.isEmpty() ? kUnnamed : suggestedName);
        landing.reserved_ = {reserved.st_dev, reserved.st_ino};
        landing.reservation_ = fd;
        return landing;
    }
    if (error) {
        *error = QFileInfo(folder).isDir() ? QStringLiteral("下载文件夹写不进去：") + folder
                                           : QStringLiteral("找不到下载文件夹：") + folder;
    }
    return std::nullopt;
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
    if (reservation_ >= 0)
        ::close(std::exchange(reservation_, -1));
}
