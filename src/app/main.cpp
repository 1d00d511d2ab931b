#include "app/Config.h"
#include "app/Log.h"

#include <QApplication>

int main(int argc, char** argv)
{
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
