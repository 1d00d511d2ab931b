// The gear's menu of less frequent commands and the blacklist sheet it opens.
#include "bar/NookBar.h"
#include "bar/RoundBtn.h"
#include "panels/NookSheets.h"
#include "session/DeskNet.h"
#include "session/Prefs.h"

#include <QMenu>

void BarRoot::gearMenu(RoundBtn* button)
{
    QMenu* menu = makeGearMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Its top-left corner 6 right of the gear's lower right corner.
    const QRectF frame(button->geometry());
    menu->popup(col->mapToGlobal(QPointF(frame.right() + 6, frame.bottom())).toPoint());
}

QMenu* BarRoot::makeGearMenu()
{
    auto* menu = new QMenu;
    // The bar as the receiver: a menu still open when the bar goes calls nothing.
    const auto item = [&](const QString& title, void (BarRoot::*action)()) {
        connect(menu->addAction(title), &QAction::triggered, this, action);
    };
    item(QStringLiteral("进小镇（网页）"), &BarRoot::menuZell);
    menu->addSeparator();
    item(Prefs::flag(QStringLiteral("barLogHidden"), false) ? QStringLiteral("显示聊天记录")
                                                            : QStringLiteral("收起聊天记录"),
         &BarRoot::menuLog);
    item(QStringLiteral("服务器地址…"), &BarRoot::menuServer);
    item(QStringLiteral("黑名单…"), &BarRoot::menuBlocked);
    menu->addSeparator();
    item(QStringLiteral("藏起来 1 小时"), &BarRoot::menuRest);
    item(QStringLiteral("打开日志"), &BarRoot::menuOpenLog);
    return menu;
}

void BarRoot::menuZell()
{
    if (owner)
        Q_EMIT owner->zellAsked();
}

void BarRoot::menuLog()
{
    if (owner)
        owner->toggleLog();
}

void BarRoot::menuServer()
{
    if (owner)
        Q_EMIT owner->serverAsked();
}

void BarRoot::menuBlocked()
{
    showBlacklist(
        AskSheet::shared(), net_, barWindow(),
        QStringLiteral("被拉黑的人看不到你在桌面上的状态，TA 的发言和悄悄话也不会进来。点一个解除。"));
}

void BarRoot::menuRest()
{
    if (owner)
        Q_EMIT owner->restAsked();
}

void BarRoot::menuOpenLog()
{
    if (owner)
        Q_EMIT owner->logAsked();
}
