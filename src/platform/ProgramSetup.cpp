#include "platform/ProgramSetup.h"

#include <QGuiApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QThreadPool>
#include <QTranslator>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What Qt's Chinese translation lacks: the type names of Qt 6's file icon provider, which the type
// column of a file dialog shows for what the MIME database does not name.
class QtTextsItLacks final : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const QHash<QByteArray, QString> names = {
            {"Drive", QStringLiteral("磁盘")},       {"Folder", QStringLiteral("文件夹")},
            {"File Folder", QStringLiteral("文件夹")}, {"Shortcut", QStringLiteral("快捷方式")},
            {"Alias", QStringLiteral("快捷方式")},   {"Unknown", QStringLiteral("未知")},
        };
        return names.value(QByteArray(source));
    }
};

} // namespace

void avoidSessionBusAutolaunch()
{
    // libdbus treats an empty address like a missing one.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // The user's bus where systemd and dbus-broker put it; libdbus looks there before it autolaunches.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_uid == ::getuid())
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

void setUpApplication(const QString& version)
{
    QGuiApplication::setApplicationName(QStringLiteral("orlozell"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("青苔坞"));
    QGuiApplication::setApplicationVersion(version);
    QGuiApplication::setDesktopFileName(QStringLiteral("cn.orlo.zell"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Whatever the process's locale: the MIME database's type names among them follow this one.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (texts->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(texts);
    QCoreApplication::installTranslator(new QtTextsItLacks(QCoreApplication::instance()));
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
