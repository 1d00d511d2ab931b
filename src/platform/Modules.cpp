#include "platform/Modules.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QMutex>

namespace platform {

namespace {

QString& firstFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void setModuleFolder(const QString& folder)
{
    firstFolder() = folder;
}

QFunctionPointer moduleEntry(const QString& name, const char* entry)
{
    QStringList folders;
    if (!firstFolder().isEmpty())
        folders << firstFolder();
    folders << QCoreApplication::applicationDirPath();
    QString reasons;
    for (const QString& folder : folders) {
        QLibrary module(folder + QStringLiteral("/lib") + name);
        if (!module.load()) {
            reasons += module.errorString() + u'\n';
            continue;
        }
        if (const QFunctionPointer fn = module.resolve(entry))
            return fn;
        reasons += module.errorString() + u'\n';
    }
    qWarning("orlozell: module %s: %s", qPrintable(name), qPrintable(reasons.trimmed()));
    return nullptr;
}

} // namespace platform
