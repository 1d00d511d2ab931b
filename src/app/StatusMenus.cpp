#include "app/StatusMenus.h"

#include "app/Neighbours.h"
#include "app/StatusIcon.h"
#include "platform/AppBadge.h"
#include "platform/TrayWatch.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

const QString kRestTitle = QStringLiteral("藏起来 1 小时");
const QString kRestingTitle = QStringLiteral("正在休息（点这里提前回来）");

} // namespace

StatusMenus::StatusMenus(QObject* parent) : QObject(parent) {}

StatusMenus::~StatusMenus() = default;

QAction* StatusMenus::shortcut(const QString& title, const QKeySequence& keys, void (StatusMenus::*command)())
{
    auto* action = new QAction(title, this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, command);
    return action;
}

void StatusMenus::build(const QList<QWidget*>& windows, platform::TrayWatch& tray)
{
    statusMenu_ = std::make_unique<QMenu>();
    fillMenu(statusMenu_.get(), false);
    // Its web item is likely next: the web engine starts getting ready while the user chooses.
    connect(statusMenu_.get(), &QMenu::aboutToShow, this, &Neighbours::prepareTownWeb);

    // The commands of a desktop program's main menu, as shortcuts that work in any of the program's
    // windows. The edit commands are the text fields' own.
    shortcuts_ << shortcut(QStringLiteral("服务器地址…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                           &StatusMenus::changeServer);
    shortcuts_ << shortcut(QStringLiteral("进小镇（网页）"), QKeySequence(Qt::CTRL | Qt::Key_O),
                           &StatusMenus::openZell);
    shortcuts_ << shortcut(QStringLiteral("重新载入"), QKeySequence(Qt::CTRL | Qt::Key_R),
                           &StatusMenus::reloadPage);
    shortcuts_ << shortcut(QStringLiteral("退出"), QKeySequence(Qt::CTRL | Qt::Key_Q), &StatusMenus::quit);
    hideShortcut_ =
        shortcut(QStringLiteral("隐藏"), QKeySequence(Qt::CTRL | Qt::Key_H), &StatusMenus::hideWindows);
    for (QWidget* window : windows)
        addWindow(window);

    connect(&tray, &platform::TrayWatch::changed, this, &StatusMenus::followTray);
    followTray(tray.available());
    Neighbours::shareShortcuts(shortcuts_);
}

void StatusMenus::addWindow(QWidget* window)
{
    if (!windows_.contains(window))
        windows_ << window;
    window->addActions(shortcuts_);
}

void StatusMenus::followTray(bool available)
{
    if (available == bool(tray_))
        return;
    if (available) {
        showTray();
        // Without a tray nothing could bring hidden windows back: Ctrl+H hides them only with one.
        shortcuts_ << hideShortcut_;
        for (QWidget* window : std::as_const(windows_)) {
            if (window)
                window->addAction(hideShortcut_);
        }
        Neighbours::shareShortcuts(shortcuts_);
        return;
    }
    tray_.reset();
    shortcuts_.removeAll(hideShortcut_);
    for (QWidget* window : std::as_const(windows_)) {
        if (window)
            window->removeAction(hideShortcut_);
    }
    Neighbours::shareShortcuts(shortcuts_);
    Q_EMIT trayGone();
}

void StatusMenus::showTray()
{
    tray_ = std::make_unique<QSystemTrayIcon>(statusIcon(platform::AppBadge::shared().label()));
    tray_->setToolTip(QStringLiteral("青苔坞 · 案头驿站"));
    tray_->setContextMenu(statusMenu_.get());
    // A click on the icon opens the same menu, as the right click does.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            statusMenu_->popup(QCursor::pos());
    });
    tray_->show();
    // The program's badge (the town page's unread count) rides on the tray icon.
    platform::AppBadge::shared().watch(tray_.get(), [this] {
        if (tray_)
            tray_->setIcon(statusIcon(platform::AppBadge::shared().label()));
    });
}

QMenu* StatusMenus::makeBallMenu()
{
    if (!statusMenu_)
        return nullptr;
    auto* menu = new QMenu;
    connect(menu, &QMenu::aboutToShow, this, &Neighbours::prepareTownWeb);
    if (!tray_) {
        // No tray to hold the status menu: the ball offers all of it.
        menu->addActions(statusMenu_->actions());
        return menu;
    }
    fillMenu(menu, true);
    return menu;
}

void StatusMenus::fillMenu(QMenu* menu, bool ball)
{
    // The status menu's items in order; the ball's menu (beside a tray) has those marked for it. An
    // item without a title is a separator.
    struct Item {
        QString title;
        void (StatusMenus::*command)();
        bool onBall;
    };
    const Item items[] = {
        {QStringLiteral("打开小工具"), &StatusMenus::openWidget, true},
        {QStringLiteral("进小镇（网页）"), &StatusMenus::openZell, true},
        {{}, nullptr, true},
        {QStringLiteral("回到右下角"), &StatusMenus::resetPosition, true},
        {QStringLiteral("局域网传文件…"), &StatusMenus::openLan, false},
        {kRestTitle, &StatusMenus::rest, false},
        {{}, nullptr, false},
        {QStringLiteral("打开日志"), &StatusMenus::openLog, false},
        {QStringLiteral("关于"), &StatusMenus::showAbout, false},
        {{}, nullptr, true},
        {QStringLiteral("退出"), &StatusMenus::quit, true},
    };
    for (const Item& item : items) {
        if (ball && !item.onBall)
            continue;
        if (item.title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        connect(action, &QAction::triggered, this, item.command);
        if (!ball && item.command == &StatusMenus::rest)
            restItem_ = action;
    }
}

void StatusMenus::showResting(bool resting)
{
    if (restItem_)
        restItem_->setText(resting ? kRestingTitle : kRestTitle);
}
