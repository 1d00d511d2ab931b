#include "documents/OfficeFiles.h"

#include "documents/OfficeOps.h"
#include "platform/PartialFiles.h"

#include <QDir>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OfficeOps {

namespace {

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// Opens a new file for writing; fails when anything is at the path, links included.
int createExclusive(const QString& path)
{
    return ::open(local(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies a file's bytes into a newly created file; removes the new file again when anything fails.
bool copyIntoNew(const QString& from, const QString& to, int& error)
{
    const int in = ::open(local(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errno;
        return false;
    }
    const int out = createExclusive(to);
    if (out < 0) {
        error = errno;
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (!writeAll(out, buffer, n)) {
            ok = false;
            break;
        }
    }
    ok = ok && ::fsync(out) == 0;
    error = ok ? 0 : (errno ? errno : EIO);
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok)
        ::unlink(local(to).constData());
    return ok;
}

enum class Move { Done, Taken, Failed };

// Gives `from` the name `to` atomically, never replacing what is there.
Move moveNoReplace(const QString& from, const QString& to)
{
    const QByteArray src = local(from);
    const QByteArray dst = local(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return Move::Done;
    if (errno == EEXIST)
        return Move::Taken;
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // File systems without the no-replace rename: a hard link fails just as surely on a taken name.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return Move::Done;
        }
        if (errno == EEXIST)
            return Move::Taken;
    }
    if (errno == EXDEV || errno == EPERM || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
        int error = 0;
        if (copyIntoNew(from, to, error)) {
            ::unlink(src.constData());
            return Move::Done;
        }
        return error == EEXIST ? Move::Taken : Move::Failed;
    }
    return Move::Failed;
}

} // namespace

bool pathExists(const QString& path)
{
    struct stat st;
    return ::lstat(local(path).constData(), &st) == 0;
}

StagedFile::StagedFile(QString target) : target_(std::move(target)) {}

StagedFile::~StagedFile()
{
    if (file_.isOpen())
        file_.close();
    if (!committed_ && !temporary_.isEmpty())
        ::unlink(local(temporary_).constData());
    if (mark_ >= 0)
        ::close(mark_);
}

bool StagedFile::open()
{
    if (target_.isEmpty())
        return false;
    const QString folder = QFileInfo(target_).absolutePath();
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString path = folder + u'/' + platform::outputPartName(QRandomGenerator::system()->generate64());
        const int fd = createExclusive(path);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error_ = qt_error_string(errno);
            return false;
        }
        // Marked as being written until it has its name, so another copy's start-up sweep leaves it; when
        // such a sweep took it before the mark, another name is taken.
        if (!platform::markBeingWritten(fd, path)) {
            ::close(fd);
            continue;
        }
        mark_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (mark_ < 0 || !file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            error_ = mark_ < 0 ? qt_error_string(errno) : file_.errorString();
            ::close(fd);
            ::unlink(local(path).constData());
            return false;
        }
        temporary_ = path;
        // A run that ends before the output is done leaves the hidden file here, for the next start.
        platform::noteOutputFolder(folder);
        return true;
    }
    return false;
}

QString StagedFile::commit()
{
    if (!file_.isOpen()) {
        error_ = qt_error_string(EBADF);
        return {};
    }
    bool flushed = file_.flush() && file_.error() == QFileDevice::NoError;
    if (!flushed)
        error_ = file_.errorString();
    if (flushed && ::fsync(file_.handle()) != 0) {
        flushed = false;
        error_ = qt_error_string(errno);
    }
    file_.close();
    if (!flushed)
        return {};
    QString target = target_;
    for (int attempt = 0; attempt < 8 && !target.isEmpty(); ++attempt) {
        switch (moveNoReplace(temporary_, target)) {
        case Move::Done:
            committed_ = true;
            ::close(mark_);
            mark_ = -1;
            return target;
        case Move::Taken:
            target = unique(target);
            break;
        case Move::Failed:
            error_ = qt_error_string(errno);
            return {};
        }
    }
    error_ = qt_error_string(EEXIST);
    return {};
}

QString writeStaged(const QString& target, const QByteArray& bytes)
{
    StagedFile out(target);
    if (!out.open() || out.device().write(bytes) != bytes.size())
        return {};
    return out.commit();
}

QString placeFile(const QString& from, const QString& target)
{
    QString to = target;
    for (int attempt = 0; attempt < 8 && !to.isEmpty(); ++attempt) {
        switch (moveNoReplace(from, to)) {
        case Move::Done:
            return to;
        case Move::Taken:
            to = unique(to);
            break;
        case Move::Failed:
            return {};
        }
    }
    return {};
}

bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    const int fd = createExclusive(path);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, bytes.constData(), bytes.size());
    const bool closed = ::close(fd) == 0;
    if (!(ok && closed)) {
        ::unlink(local(path).constData());
        return false;
    }
    return true;
}

PrivateTemp::PrivateTemp()
{
    // Marked as in use for as long as it exists, so another copy's start-up sweep leaves it; when such a
    // sweep took it before the mark, another is made.
    for (int attempt = 0; attempt < 8 && !dir_; ++attempt) {
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u'/' + platform::officeTempPattern());
        if (!dir->isValid())
            return;
        const int fd = ::open(local(dir->path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && platform::markBeingWritten(fd, dir->path())) {
            mark_ = fd;
            dir_ = std::move(dir);
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
}

PrivateTemp::~PrivateTemp()
{
    dir_.reset();
    if (mark_ >= 0)
        ::close(mark_);
}

} // namespace OfficeOps
