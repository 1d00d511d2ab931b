#include "kit/FileNames.h"

#include "platform/Clock.h"
#include "platform/TextRules.h"

#include <QFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFallbackName = QStringLiteral("青苔坞下载");
// A file name takes at most 255 bytes; the numbered and time-stamped free names (" 999",
// "-<seconds>-<n>") need room after the stem.
constexpr qsizetype kNameBytes = 232;
constexpr qsizetype kExtensionBytes = 32;

// lstat, so that a dangling symbolic link counts as taken: writing through it would create a file
// somewhere else.
bool taken(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

struct NameParts {
    QString folder; // with its trailing "/" (empty for a bare name)
    QString stem;
    QString ext; // without the dot; empty when the name has none
};

NameParts split(const QString& path)
{
    NameParts parts;
    const qsizetype slash = path.lastIndexOf(u'/');
    parts.folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        parts.stem = name;
    } else if (dot == name.size() - 1) {
        // "x." has an empty extension: the stem is "x", and a numbered name is "x 2".
        parts.stem = name.left(dot);
    } else {
        parts.stem = name.left(dot);
        parts.ext = name.mid(dot + 1);
    }
    return parts;
}

// The characters that only steer the direction of the text around them.
bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString join(const NameParts& parts, const QString& stem)
{
    return parts.folder + stem + (parts.ext.isEmpty() ? QString() : u'.' + parts.ext);
}

} // namespace

QString safeFileName(const QString& name)
{
    QString cleaned = name;
    cleaned.replace(u'/', u'-');
    cleaned.replace(u':', u'-');
    // A name shows what it is: no control character breaks it up, and no direction mark makes
    // "报告\u202Efdp.exe" read as "报告exe.pdf".
    cleaned.removeIf([](QChar c) { return c.category() == QChar::Other_Control || isBidiControl(c.unicode()); });
    cleaned = platform::trimmedWhitespaceAndNewlines(cleaned);
    // A name from outside never hides itself, nor passes for one of the hidden names the program
    // writes its arrivals under (which a later start would sweep away).
    qsizetype dots = 0;
    while (dots < cleaned.size() && cleaned.at(dots) == u'.')
        ++dots;
    cleaned = platform::trimmedWhitespaceAndNewlines(cleaned.mid(dots));
    if (cleaned.isEmpty())
        return kFallbackName;
    if (cleaned.toUtf8().size() > kNameBytes) {
        // Shortened from the end of its stem, whole characters at a time; an extension of a usual
        // length stays.
        const qsizetype dot = cleaned.lastIndexOf(u'.');
        QString ext = dot > 0 ? cleaned.mid(dot) : QString();
        if (ext.toUtf8().size() > kExtensionBytes)
            ext.clear();
        const QString stem = ext.isEmpty() ? cleaned : cleaned.left(dot);
        cleaned = platform::trimmedWhitespaceAndNewlines(
                      platform::firstCharactersInBytes(stem, kNameBytes - ext.toUtf8().size())) +
                  ext;
    }
    return cleaned;
}

QString uniquePath(const QString& path)
{
    if (!taken(path))
        return path;
    const NameParts parts = split(path);
    for (int n = 2; n <= 999; ++n) {
        QString candidate = join(parts, parts.stem + u' ' + QString::number(n));
        if (!taken(candidate))
            return candidate;
    }
    const auto seconds = static_cast<qint64>(std::trunc(platform::Clock::shared().nowMs() / 1000.0));
    const QString stamped = parts.stem + u'-' + QString::number(seconds);
    QString candidate = join(parts, stamped);
    for (int n = 2; taken(candidate); ++n)
        candidate = join(parts, stamped + u'-' + QString::number(n));
    return candidate;
}

QString fileErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件夹不见了");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘满了");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case EFBIG:
        return QStringLiteral("文件太大了");
    case ENAMETOOLONG:
        return QStringLiteral("名字太长了");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多了");
    default:
        return QStringLiteral("系统错误 %1").arg(error);
    }
}

QUrl uniqueURL(const QUrl& fileUrl)
{
    return QUrl::fromLocalFile(uniquePath(fileUrl.toLocalFile()));
}

namespace {

// Renames without ever replacing the target. renameat2 with RENAME_NOREPLACE does it in one step; file
// systems that lack it get a hard link (which fails when the name exists) and an unlink.
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

// The mode a new file of the user's gets: 0666 less the umask. The umask is read from the process's
// status, since asking for it means setting it, which no thread may do while others create files.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint umask = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(0666 & ~umask);
                }
            }
        }
        return mode_t(0644);
    }();
    return mode;
}

// The file being written is gone from under its writer (it was removed while it was written).
const QString kRemovedMeanwhile = QStringLiteral("文件还没存好就被别的程序删掉了");

PlacedFile failure(int error, const QString& target)
{
    return {{}, QStringLiteral("文件存不进去（%1）：%2").arg(fileErrorText(error), target)};
}

} // namespace

PlacedFile moveToFreeName(const QString& from, const QString& folder, const QString& proposedName)
{
    const QString base = folder + u'/' + safeFileName(proposedName);
    const QByteArray source = QFile::encodeName(from);
    // Files are written privately while they arrive; in place they are the user's like any other.
    ::fchmodat(AT_FDCWD, source.constData(), newFileMode(), AT_SYMLINK_NOFOLLOW);
    // Another writer can take a free name between the test and the rename; try again with the next one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = uniquePath(base);
        const int error = renameNoReplace(source, QFile::encodeName(target));
        if (error == 0)
            return {target, {}};
        if (error == ENOENT && !taken(from) && taken(folder))
            return {{}, kRemovedMeanwhile};
        if (error != EEXIST)
            return failure(error, target);
    }
    return {{}, QStringLiteral("找不到空闲的文件名：") + base};
}

namespace {

// Writes everything, going on after a short or interrupted write. 0 or errno.
int writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += n;
        left -= n;
    }
    return 0;
}

} // namespace

PlacedFile writeToFreeName(const QByteArray& bytes, const QString& folder, const QString& proposedName)
{
    const QString base = folder + u'/' + safeFileName(proposedName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString target = uniquePath(base);
        const QByteArray name = QFile::encodeName(target);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(errno, target);
        }
        int error = writeAll(fd, bytes);
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlink(name.constData());
            return failure(error, target);
        }
        return {target, {}};
    }
    return {{}, QStringLiteral("找不到空闲的文件名：") + base};
}
