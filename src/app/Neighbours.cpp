#include "app/Neighbours.h"

#include "app/Log.h"

namespace Neighbours {

void showSettings(QWidget*)
{
    Log::write(QStringLiteral("还没有设置窗口"));
}

void showOffice(QWidget*)
{
    Log::write(QStringLiteral("还没有办公工具窗口"));
}

void openTownWeb()
{
    Log::write(QStringLiteral("还没有小镇网页窗口"));
}

void reloadTownWeb() {}

void townWebHome() {}

void startLan()
{
    Log::write(QStringLiteral("局域网：还没有传文件服务"));
}

void showLan()
{
    Log::write(QStringLiteral("还没有局域网传文件窗口"));
}

} // namespace Neighbours
