/*
 * Gives tests a private home folder, small file helpers and the environment for starting the
 * program. isolateHome() changes the environment of the whole process and programEnvironment()
 * copies it, so a program started afterwards uses the same folders.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace testsupport {

void isolateHome(const QString& root)
{
    const auto make = [&root](const char* sub) {
        const QString path = root + u'/' + QLatin1String(sub);
        QDir().mkpath(path);
        // Owner only, as the XDG rules demand of the runtime folder.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path.toUtf8();
    };
    qputenv("HOME", make("home"));
    qputenv("XDG_DATA_HOME", make("home/.local/share"));
    qputenv("XDG_CONFIG_HOME", make("home/.config"));
    qputenv("XDG_CACHE_HOME", make("home/.cache"));
    qputenv("XDG_STATE_HOME", make("home/.local/state"));
    qputenv("XDG_RUNTIME_DIR", make("runtime"));
    make("home/Downloads");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QStringList folderEntries(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

bool makeHourOld(const QString& path)
{
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    // The pair is last access and last change; both get the same time.
    const timespec times[2] = {hourAgo, hourAgo};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces the offscreen platform that the test process may have set for itself.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ORLO_LAN_OFF", "1");
    return env;
}

} // namespace testsupport
