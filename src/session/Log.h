#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <functional>

// One log file, written a line at a time: "[MM-dd HH:mm:ss] message". A file that grows past 512 KiB
// becomes app.log.1 (replacing the older one), so at most two generations exist.
class LogFile {
public:
    using Now = std::function<QDateTime()>;
    using Sink = std::function<void(const QString&)>;

    static constexpr qint64 kRotateAbove = 512 * 1024;

    // A log in `dir` (made 0700 when missing). `now` gives the time stamp; `systemSink` receives each
    // message without the date, for the system log.
    LogFile(const QString& dir, Now now, Sink systemSink);

    // Appends one line and rotates when the file has grown past the limit. Control characters inside
    // the message are escaped so outside text cannot forge a line. Never fails visibly; callable from
    // any thread.
    void write(const QString& message);

    QString dir() const { return dir_; }
    QString file() const { return file_; }
    QString rotatedFile() const { return file_ + QStringLiteral(".1"); }

private:
    void append(const QByteArray& bytes);
    void rotateIfNeeded();

    QString dir_;
    QString file_;
    Now now_;
    Sink sink_;
    QMutex mutex_;
};

namespace Log {

// Appends a line to the program's log ($XDG_DATA_HOME/欧洛天地/app.log) and copies the message to
// the system log; in a helper process of the program, hands the message to forwardTo's sink instead.
void write(const QString& message);
// Makes this process a helper of the program, whose log the program itself keeps: every message
// from now on goes to `sink` (called on the writing thread) and nothing is written here.
void forwardTo(std::function<void(const QString&)> sink);
// The log folder and file.
QString dir();
QString file();

} // namespace Log
