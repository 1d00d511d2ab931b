/*
 * Turns a module's name into a checked table of functions. loadModule() works out the file's path,
 * loads the library, resolves its entry point and asks it, then gives out the table only if
 * version and size agree; a failure at any step ends in a status and a warning. Nothing is cached
 * here: Module<Table> keeps the result and calls again once the generation counter, raised by
 * setModuleFolder(), differs from the one it remembers.
 */
#include "platform/Modules.h"

#include "ModuleVersion.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <atomic>
#include <cstring>

namespace platform {

namespace {

QString& folderOverride()
{
    static QString folder;
    return folder;
}

// Starts at 0 while a Module starts at -1, so its first request always loads.
std::atomic<int> generation{0};

// The library the loader names as one it could not find, from its words ("libfoo.so.5: cannot open
// shared object file: No such file or directory"); empty when it says something else.
QString missingLibraryIn(const QString& error)
{
    // Takes the run before the phrase that holds no blank, colon or parenthesis, so "(libfoo.so.5:
    // cannot open shared object file" gives "libfoo.so.5".
    static const QRegularExpression missing(QStringLiteral("([^\\s:()]+): cannot open shared object file"));
    const QRegularExpressionMatch match = missing.match(error);
    return match.hasMatch() ? QFileInfo(match.captured(1)).fileName() : QString();
}

} // namespace

const char* moduleVersion()
{
    return kModuleVersion;
}

void setModuleFolder(const QString& folder)
{
    folderOverride() = folder;
    // Raised after the folder is stored, so a Module that sees the new count loads from the new
    // folder.
    ++generation;
}

int moduleFolderGeneration()
{
    return generation.load();
}

LoadedModule loadModule(const QString& name, const char* entry, std::size_t tableSize, ModuleEntry builtIn)
{
    const QString folder =
        folderOverride().isEmpty() ? QCoreApplication::applicationDirPath() : folderOverride();
    LoadedModule loaded;
    loaded.status.path = folder + QStringLiteral("/lib") + name + QStringLiteral(".so");
    QString reason;
    ModuleEntry ask = builtIn;
    if (!ask) {
        if (!QFileInfo::exists(loaded.status.path)) {
            loaded.status.state = ModuleStatus::State::Missing;
            reason = QStringLiteral("not found");
        } else {
            // Destroying a QLibrary does not unload it, so the table stays valid after this scope.
            QLibrary module(loaded.status.path);
            if (!module.load()) {
                loaded.status.state = ModuleStatus::State::Unloadable;
                loaded.status.missingLibrary = missingLibraryIn(module.errorString());
                reason = module.errorString();
            } else {
                ask = reinterpret_cast<ModuleEntry>(module.resolve(entry));
                if (!ask) {
                    loaded.status.state = ModuleStatus::State::Mismatched;
                    reason = QStringLiteral("no entry point %1 (a module of another build)")
                                 .arg(QLatin1String(entry));
                }
            }
        }
    }
    if (ask) {
        const ModuleAnswer answer = ask();
        // The version is tested for null before strcmp reads it, and compared by content, since a
        // module carries its own copy of the string.
        if (answer.version && std::strcmp(answer.version, kModuleVersion) == 0 && answer.tableSize == tableSize &&
            answer.table) {
            loaded.table = answer.table;
            loaded.status.state = ModuleStatus::State::Loaded;
        } else {
            loaded.status.state = ModuleStatus::State::Mismatched;
            reason = QStringLiteral("version %1 with a table of %2 bytes, not this program's %3 with %4")
                         .arg(QString::fromUtf8(answer.version ? answer.version : "(none)"))
                         .arg(answer.tableSize)
                         .arg(QLatin1String(kModuleVersion))
                         .arg(tableSize);
        }
    }
    if (!loaded.table)
        qWarning("orlozell: module %s: %s", qPrintable(loaded.status.path), qPrintable(reason));
    return loaded;
}

} // namespace platform
