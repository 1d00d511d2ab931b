#include "platform/PartialFiles.h"

#include "platform/DownloadsFolder.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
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

// Ours and left from before: this user's, and last changed before the run began.
bool isStale(const struct stat& st, qint64 beforeMs)
{
    return st.st_uid == ::getuid() && changedMs(st) < beforeMs - kMarginMs;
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
        const bool webStaging = isWebStagingName(name);
        if (!webStaging && !isReceivingName(name) && !isWebPartName(name))
            continue;
        struct stat st {};
        if (::fstatat(parent, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            if (isStale(st, beforeMs) && ::unlinkat(parent, encoded.constData(), 0) == 0)
                ++removed;
        } else if (webStaging && S_ISDIR(st.st_mode) && removeWebFolder(parent, encoded, beforeMs)) {
            ++removed;
        }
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
