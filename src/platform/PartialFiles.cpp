#include "platform/PartialFiles.h"

#include "platform/DownloadsFolder.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kReceivingPrefix = QStringLiteral(".收到的文件-");
const QString kReceivingSuffix = QStringLiteral(".part");
// The web window reserves a download's place with mkstemp (six letters or digits take the place of
// its "XXXXXX"); the engine writes beside it under the same name with kWebPartSuffix. Earlier
// versions kept a download in a folder of that name instead.
const QString kWebPrefix = QStringLiteral(".青苔坞下载中-");
const QString kWebPartSuffix = QStringLiteral(".download");

bool allOf(const QString& text, bool (*test)(char16_t))
{
    return std::all_of(text.begin(), text.end(), [test](QChar c) { return test(c.unicode()); });
}

bool isLowerHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

bool isAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isReceivingName(const QString& name)
{
    if (!name.startsWith(kReceivingPrefix) || !name.endsWith(kReceivingSuffix))
        return false;
    const QString digits =
        name.mid(kReceivingPrefix.size(), name.size() - kReceivingPrefix.size() - kReceivingSuffix.size());
    return digits.size() == 16 && allOf(digits, isLowerHex);
}

bool isWebStagingName(const QString& name)
{
    if (!name.startsWith(kWebPrefix))
        return false;
    const QString rest = name.mid(kWebPrefix.size());
    return rest.size() == 6 && allOf(rest, isAsciiAlnum);
}

bool isWebPartName(const QString& name)
{
    return name.endsWith(kWebPartSuffix) && isWebStagingName(name.chopped(kWebPartSuffix.size()));
}

qint64 changedMs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// File times come from a coarse clock that may run a little behind the one read for `beforeMs`; a
// margin keeps a file begun just after that from passing for an old one.
constexpr qint64 kMarginMs = 2000;

bool isOwn(const struct stat& st)
{
    return st.st_uid == ::getuid();
}

// This user's, and last changed before the run began.
bool isStale(const struct stat& st, qint64 beforeMs)
{
    return isOwn(st) && changedMs(st) < beforeMs - kMarginMs;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor on a regular file of this user's in the folder, opened without following a link and
// without waiting; -1 for anything else.
int openOwnFile(int parent, const QByteArray& name, struct stat* st)
{
    struct stat named {};
    if (::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        !isOwn(named))
        return -1;
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, st) != 0 || !sameFile(*st, named)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether a writer holds the file under this name locked.
bool isBeingWritten(int parent, const QByteArray& name)
{
    struct stat st {};
    const int fd = openOwnFile(parent, name, &st);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Removes the regular file under this name when no writer holds it locked and, with a time given, it
// was last changed before it. The lock is held while the name goes, so a writer that has just created
// the file and not yet locked it finds out (markBeingWritten) and moves on to a new name.
bool removeUnlocked(int parent, const QByteArray& name, std::optional<qint64> beforeMs)
{
    struct stat st {};
    const int fd = openOwnFile(parent, name, &st);
    if (fd < 0)
        return false;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && (!beforeMs || isStale(st, *beforeMs))) {
        struct stat now {};
        removed = ::fstatat(parent, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, st) &&
                  ::unlinkat(parent, name.constData(), 0) == 0;
    }
    ::close(fd);
    return removed;
}

// The names in an open folder, without "." and "..". Takes the descriptor.
std::optional<QList<QByteArray>> namesIn(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    return names;
}

// A web download folder with the regular files in it, when nothing else is in it and all of it is
// stale. Everything is looked at through descriptors relative to the folder, so nothing put in its
// place meanwhile is followed.
bool removeWebFolder(int parent, const QByteArray& name, qint64 beforeMs)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !isStale(st, beforeMs)) {
        ::close(fd);
        return false;
    }
    const int keep = ::dup(fd); // the listing takes one descriptor; removing needs another
    const std::optional<QList<QByteArray>> files = namesIn(fd);
    if (keep < 0)
        return false;
    bool onlyStaleFiles = bool(files);
    for (const QByteArray& file : files.value_or(QList<QByteArray>{})) {
        struct stat fst {};
        if (::fstatat(keep, file.constData(), &fst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(fst.st_mode) ||
            !isStale(fst, beforeMs)) {
            onlyStaleFiles = false;
            break;
        }
    }
    if (onlyStaleFiles) {
        for (const QByteArray& file : *files)
            ::unlinkat(keep, file.constData(), 0);
    }
    ::close(keep);
    // Fails, and leaves the folder, when anything is still in it.
    return onlyStaleFiles && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

QString receivingFileName(quint64 random)
{
    return kReceivingPrefix + QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0')) + kReceivingSuffix;
}

bool markBeingWritten(int fd, const QString& path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           sameFile(open, named);
}

int removeStalePartials(const QString& folder, qint64 beforeMs)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const int parent = ::dup(fd);
    const std::optional<QList<QByteArray>> names = namesIn(fd);
    if (parent < 0)
        return 0;
    int removed = 0;
    for (const QByteArray& encoded : names.value_or(QList<QByteArray>{})) {
        const QString name = QFile::decodeName(encoded);
        struct stat st {};
        if (::fstatat(parent, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        bool gone = false;
        if (isReceivingName(name)) {
            gone = removeUnlocked(parent, encoded, std::nullopt);
        } else if (isWebStagingName(name)) {
            gone = S_ISDIR(st.st_mode) ? removeWebFolder(parent, encoded, beforeMs)
                                       : removeUnlocked(parent, encoded, beforeMs);
        } else if (isWebPartName(name)) {
            const QByteArray place = QFile::encodeName(name.chopped(kWebPartSuffix.size()));
            gone = !isBeingWritten(parent, place) && removeUnlocked(parent, encoded, beforeMs);
        }
        removed += gone ? 1 : 0;
    }
    ::close(parent);
    return removed;
}

void removeStalePartialsInBackground(std::function<void(int removed)> removed)
{
    const QString folder = DownloadsFolder::shared().path();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QThreadPool::globalInstance()->start([folder, before, removed = std::move(removed)] {
        const int n = removeStalePartials(folder, before);
        if (removed)
            removed(n);
    });
}

} // namespace platform
