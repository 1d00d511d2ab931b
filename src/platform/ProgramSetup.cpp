#include "platform/ProgramSetup.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTranslator>

namespace platform {

void setUpApplication(const QString& version)
{
    QGuiApplication::setApplicationName(QStringLiteral("orlozell"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("青苔坞"));
    QGuiApplication::setApplicationVersion(version);
    QGuiApplication::setDesktopFileName(QStringLiteral("cn.orlo.zell"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (texts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(texts);
}

void startDrawingHelpers()
{
    // The engine splits a fill of a small window's picture in two; each empty task started while the
    // one before still runs makes one more thread, which then waits idle in the pool for the painting.
    constexpr int kHelpers = 2;
    for (int i = 0; i < kHelpers; ++i)
        QThreadPool::globalInstance()->start([] {});
}

} // namespace platform
