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
    // The most bytes of a message a line keeps; a longer one ends in "…(共 N 字节)" with its whole size.
    static constexpr qsizetype kMaxMessageBytes = 4 * 1024;

    // A log in `dir` (made and kept 0700 when it is a folder; anything else in its place is left alone,
    // and the lines are then lost). `now` gives the time stamp; `systemSink` receives each
    // message without the date, for the system log.
    LogFile(const QString& dir, Now now, Sink systemSink);

    // Appends one line and rotates when the file has grown past the limit. Control characters inside
    // the message are escaped so outside text cannot forge a line, and the message is cut to
    // kMaxMessageBytes so one line cannot push the history out. Never fails visibly; callable from any
    // thread.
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
