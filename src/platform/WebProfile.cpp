#include "platform/WebProfile.h"

#include "platform/ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QWebEngineProfile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

QWebEngineProfile& webProfile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QStringLiteral("orlozell"), QCoreApplication::instance());
        p->setPersistentStoragePath(dataFolder() + QStringLiteral("/web"));
        p->setCachePath(cacheFolder() + QStringLiteral("/web"));
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        // The town's site tells the desktop program's pages from a browser's by this word.
        p->setHttpUserAgent(p->httpUserAgent() + QStringLiteral(" OrloMac/2.0"));
        return p;
    }();
    return *profile;
}

bool holdWebProfile(double seconds)
{
    QDir().mkpath(dataFolder());
    const QByteArray path = QFile::encodeName(dataFolder() + QStringLiteral("/web.lock"));
    // Kept open for the life of the process; the lock goes with it, however the process ends.
    static const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (waited.elapsed() >= qint64(seconds * 1000))
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace platform
