#include "platform/PartialFiles.h"

#include "platform/DownloadsFolder.h"
#include "platform/ProgramFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <climits>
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

// `prefix`, 16 lowercase hex digits and ".part".
bool isHexPartName(const QString& name, const QString& prefix)
{
    if (!name.startsWith(prefix) || !name.endsWith(kReceivingSuffix))
        return false;
    const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - kReceivingSuffix.size());
    return digits.size() == 16 && allOf(digits, isLowerHex);
}

// `prefix` and six ASCII letters or digits, as mkstemp and QTemporaryDir fill "XXXXXX".
bool isTemplateName(const QString& name, const QString& prefix)
{
    const QString rest = name.mid(prefix.size());
    return name.startsWith(prefix) && rest.size() == 6 && allOf(rest, isAsciiAlnum);
}

bool isReceivingName(const QString& name)
{
    return isHexPartName(name, kReceivingPrefix);
}

bool isWebStagingName(const QString& name)
{
    return isTemplateName(name, kWebPrefix);
}

bool isWebPartName(const QString& name)
{
    return name.endsWith(kWebPartSuffix) && isWebStagingName(name.chopped(kWebPartSuffix.size()));
}

const QString kOutputPrefix = QStringLiteral(".orlo-");
const QString kOfficeTempPrefix = QStringLiteral("orlo-office-");

bool isOutputPartName(const QString& name)
{
    return isHexPartName(name, kOutputPrefix);
}

bool isOfficeTempName(const QString& name)
{
    return isTemplateName(name, kOfficeTempPrefix);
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

// The names in an open folder, without "." and "..". The descriptor stays the caller's, to act on the
// entries through.
std::optional<QList<QByteArray>> namesIn(int fd)
{
    const int listing = ::dup(fd); // the listing takes the descriptor it reads
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return std::nullopt;
    }
    ::rewinddir(dir);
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
    const std::optional<QList<QByteArray>> files = namesIn(fd);
    bool onlyStaleFiles = bool(files);
    for (const QByteArray& file : files.value_or(QList<QByteArray>{})) {
        struct stat fst {};
        if (::fstatat(fd, file.constData(), &fst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(fst.st_mode) ||
            !isStale(fst, beforeMs)) {
            onlyStaleFiles = false;
            break;
        }
    }
    if (onlyStaleFiles) {
        for (const QByteArray& file : *files)
            ::unlinkat(fd, file.constData(), 0);
    }
    ::close(fd);
    // Fails, and leaves the folder, when anything is still in it.
    return onlyStaleFiles && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

// Removes the entries of an open folder of this user's, and the folders in them as deep as `depth`,
// through descriptors, so nothing put in their place is followed. Takes the descriptor. False when
// anything could not be removed.
bool emptyFolder(int keep, int depth)
{
    const std::optional<QList<QByteArray>> names = namesIn(keep);
    bool emptied = bool(names);
    for (const QByteArray& name : names.value_or(QList<QByteArray>{})) {
        struct stat st {};
        if (::fstatat(keep, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isOwn(st)) {
            emptied = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int inner = depth > 0 ? ::openat(keep, name.constData(),
                                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                        : -1;
            emptied = inner >= 0 && emptyFolder(inner, depth - 1) &&
                      ::unlinkat(keep, name.constData(), AT_REMOVEDIR) == 0 && emptied;
        } else {
            emptied = ::unlinkat(keep, name.constData(), 0) == 0 && emptied;
        }
    }
    ::close(keep);
    return emptied;
}

// Removes an office tool's temporary folder of this user's, with what is in it, when no process holds it
// locked. The lock is held while it goes, so a tool that has just made it and not yet locked it finds
// out and makes another.
bool removeUnlockedFolder(int parent, const QByteArray& name)
{
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && isOwn(st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const int contents = ::dup(fd);
        removed = contents >= 0 && emptyFolder(contents, 8) &&
                  ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    }
    ::close(fd);
    return removed;
}

// The list of folders office tools write outputs into, one path a line, locked while it is read or
// changed. Created when `create` is set; -1 when there is none.
int openOutputFolders(bool create)
{
    const QString folder = dataFolder();
    if (create)
        QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/office-output-folders"));
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QStringList readLines(int fd)
{
    QByteArray all;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        all.append(buffer, n);
    QStringList lines = QString::fromUtf8(all).split(u'\n', Qt::SkipEmptyParts);
    lines.removeDuplicates();
    return lines;
}

// The places of rememberPartialFile(). A signal handler may read a place while another thread changes
// it, so each carries a sequence number, odd while it is being changed: the handler copies the path and
// uses it only when the number was even and the same before and after the copy. The path's bytes are
// atomics of their own, so such a read is no data race.
struct RememberedPlace {
    std::atomic<quint64> sequence{0};
    std::atomic<bool> used{false};
    std::atomic<char> path[PATH_MAX]{};
};
static_assert(std::atomic<quint64>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<char>::is_always_lock_free,
              "read in a signal handler");
RememberedPlace rememberedPlaces[kRememberedPartialFiles];

void writePlace(RememberedPlace& place, const char* path, size_t size)
{
    place.sequence.fetch_add(1, std::memory_order_acq_rel); // odd: being changed
    for (size_t i = 0; i < size; ++i)
        place.path[i].store(path[i], std::memory_order_relaxed);
    place.path[size].store('\0', std::memory_order_relaxed);
    place.sequence.fetch_add(1, std::memory_order_release);
}

} // namespace

int rememberPartialFile(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || encoded.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kRememberedPartialFiles; ++i) {
        RememberedPlace& place = rememberedPlaces[i];
        bool expected = false;
        if (!place.used.compare_exchange_strong(expected, true))
            continue;
        writePlace(place, encoded.constData(), size_t(encoded.size()));
        return i;
    }
    return -1;
}

void forgetPartialFile(int ticket)
{
    if (ticket < 0 || ticket >= kRememberedPartialFiles)
        return;
    RememberedPlace& place = rememberedPlaces[ticket];
    writePlace(place, "", 0);
    place.used.store(false);
}

int removeRememberedPartialFiles() noexcept
{
    int removed = 0;
    for (RememberedPlace& place : rememberedPlaces) {
        const quint64 before = place.sequence.load(std::memory_order_acquire);
        if ((before & 1) != 0 || !place.used.load())
            continue;
        char path[PATH_MAX];
        size_t n = 0;
        for (; n + 1 < sizeof path && (path[n] = place.path[n].load(std::memory_order_relaxed)) != '\0'; ++n) {
        }
        path[n] = '\0';
        std::atomic_thread_fence(std::memory_order_acquire);
        if (n == 0 || place.sequence.load(std::memory_order_relaxed) != before)
            continue;
        if (::unlink(path) == 0)
            ++removed;
    }
    return removed;
}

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
    const int parent = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return 0;
    const std::optional<QList<QByteArray>> names = namesIn(parent);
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

QString outputPartName(quint64 random)
{
    return kOutputPrefix + QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0')) + kReceivingSuffix;
}

QString officeTempPattern()
{
    return kOfficeTempPrefix + QStringLiteral("XXXXXX");
}

void noteOutputFolder(const QString& folder)
{
    const int fd = openOutputFolders(true);
    if (fd < 0)
        return;
    if (!readLines(fd).contains(folder)) {
        const QByteArray line = folder.toUtf8() + '\n';
        ::lseek(fd, 0, SEEK_END);
        (void)!::write(fd, line.constData(), size_t(line.size()));
    }
    ::close(fd);
}

int removeStaleOfficeLeftovers(const QString& tempFolder)
{
    int removed = 0;
    const auto eachEntry = [](const QString& folder, const auto& visit) {
        const int parent = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return;
        for (const QByteArray& name : namesIn(parent).value_or(QList<QByteArray>{}))
            visit(parent, name);
        ::close(parent);
    };
    eachEntry(tempFolder, [&](int parent, const QByteArray& name) {
        removed += isOfficeTempName(QFile::decodeName(name)) && removeUnlockedFolder(parent, name) ? 1 : 0;
    });

    const int list = openOutputFolders(false);
    if (list < 0)
        return removed;
    QStringList stillWriting;
    for (const QString& folder : readLines(list)) {
        bool writing = false;
        eachEntry(folder, [&](int parent, const QByteArray& name) {
            if (!isOutputPartName(QFile::decodeName(name)))
                return;
            if (removeUnlocked(parent, name, std::nullopt))
                ++removed;
            else
                writing = writing || isBeingWritten(parent, name);
        });
        if (writing)
            stillWriting << folder;
    }
    const QByteArray kept = stillWriting.isEmpty() ? QByteArray() : stillWriting.join(u'\n').toUtf8() + '\n';
    if (::ftruncate(list, 0) == 0)
        (void)!::pwrite(list, kept.constData(), size_t(kept.size()), 0);
    ::close(list);
    return removed;
}

void removeStaleOfficeLeftoversInBackground(std::function<void(int removed)> removed)
{
    const QString temp = QDir::tempPath();
    QThreadPool::globalInstance()->start([temp, removed = std::move(removed)] {
        const int n = removeStaleOfficeLeftovers(temp);
        if (removed)
            removed(n);
    });
}

bool isWebDownloadPlace(const QString& name)
{
    return isWebStagingName(name);
}

int removeWebDownload(const QString& folder, const QString& stagingName)
{
    if (!isWebStagingName(stagingName))
        return 0;
    const int parent = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return 0;
    const QByteArray place = QFile::encodeName(stagingName);
    int removed = 0;
    // The engine's file first: it may go only while its place is not held.
    if (!isBeingWritten(parent, place)) {
        removed +=
            removeUnlocked(parent, QFile::encodeName(stagingName + kWebPartSuffix), std::nullopt) ? 1 : 0;
        removed += removeUnlocked(parent, place, std::nullopt) ? 1 : 0;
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
