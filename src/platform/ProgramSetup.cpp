#include "platform/ProgramSetup.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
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

} // namespace platform
