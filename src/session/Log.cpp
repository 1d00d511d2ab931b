#include "session/Log.h"

#include "platform/ProgramFolders.h"
#include "platform/TextRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringEncoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

LogFile::LogFile(const QString& dir, Now now, Sink systemSink)
    : dir_(dir), file_(dir + QStringLiteral("/app.log")), now_(std::move(now)), sink_(std::move(systemSink))
{
    // The folder is private: the log names people and servers. Only a folder of this user's is made
    // private; whatever else stands in its place is not touched.
    QDir().mkpath(dir_);
    const int fd =
        ::open(QFile::encodeName(dir_).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
            ::fchmod(fd, 0700);
        ::close(fd);
    }
}

namespace {

// The message as a line shows it: control characters escaped, cut to at most `maxBytes` bytes with
// the whole size after the cut. Only the head of a long message is read (its size aside).
QString loggable(const QString& message, qsizetype maxBytes)
{
    const QString head = platform::firstCharactersInBytes(message, maxBytes + 1);
    QString safe = platform::escapeControls(head);
    if (head.size() == message.size() && (safe.size() <= maxBytes / 3 || safe.toUtf8().size() <= maxBytes))
        return safe;
    qsizetype whole = 0;
    for (const QChar c : message)
        whole += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 || c.isSurrogate() ? 2 : 3;
    const QString tail = QStringLiteral("…(共 %1 字节)").arg(whole);
    return platform::firstCharactersInBytes(safe, maxBytes - tail.toUtf8().size()) + tail;
}

} // namespace

void LogFile::write(const QString& message)
{
    QMutexLocker lock(&mutex_);
    const QString safe = loggable(message, kMaxMessageBytes);
    const QString line =
        u'[' + now_().toString(QStringLiteral("MM-dd HH:mm:ss")) + QStringLiteral("] ") + safe + u'\n';
    if (sink_)
        sink_(safe);
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray bytes = encoder.encode(line);
    if (encoder.hasError())
        return;
    append(bytes);
    rotateIfNeeded();
}

void LogFile::append(const QByteArray& bytes)
{
    // Append mode only: the log is never truncated, and a second writer cannot overwrite lines.
    const int fd =
        ::open(QFile::encodeName(file_).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0)
            break;
        data += n;
        left -= n;
    }
    ::close(fd);
}

void LogFile::rotateIfNeeded()
{
    struct stat st {};
    if (::stat(QFile::encodeName(file_).constData(), &st) != 0)
        return;
    if (st.st_size <= kRotateAbove)
        return;
    QFile::remove(rotatedFile());
    QFile::rename(file_, rotatedFile());
}

namespace Log {

namespace {

QString logDir()
{
    return platform::dataFolder();
}

void toSystemLog(const QString& message)
{
    static const bool opened = [] {
        ::openlog("orlozell", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    // A fixed format: the message is data, never a format string.
    ::syslog(LOG_NOTICE, "%s", message.toUtf8().constData());
}

LogFile& shared()
{
    static LogFile log(
        logDir(), [] { return QDateTime::currentDateTime(); }, toSystemLog);
    return log;
}

std::function<void(const QString&)>& forward()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

} // namespace

void write(const QString& message)
{
    if (const auto& sink = forward())
        sink(message);
    else
        shared().write(message);
}

void forwardTo(std::function<void(const QString&)> sink)
{
    forward() = std::move(sink);
}

QString dir()
{
    return shared().dir();
}

QString file()
{
    return shared().file();
}

} // namespace Log
