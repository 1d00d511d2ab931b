#include "app/Config.h"
#include "app/Log.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Frameless windows can only be placed where the program wants them on X11; under Wayland the
    // program runs through XWayland.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orlozell"));
    QApplication::setApplicationDisplayName(QStringLiteral("青苔坞"));
    QApplication::setApplicationVersion(Config::version());
    QApplication::setQuitOnLastWindowClosed(false);

    Log::write(QStringLiteral("小工具启动，版本 ") + Config::version() + QStringLiteral("，服务器 ") +
               Config::serverString());
    // The desktop shell (ball, bar and status menu) is not built yet: the program records its start
    // and ends.
    return 0;
}
