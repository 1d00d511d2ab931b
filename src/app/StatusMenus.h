#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;
namespace platform {
class TrayWatch;
}

// The status menu, the application shortcuts and the tray icon that carries the menu. The menu lives in
// the system tray while there is one; without one, the ball's right click offers all of it (beside a
// tray the ball's menu has a share of it). A tray that comes or goes takes the menu with it or leaves
// it to the ball. Ctrl+H hides the windows only while a tray can bring them back. The commands are
// signals, answered by the shell. Main thread.
class StatusMenus : public QObject {
    Q_OBJECT
public:
    explicit StatusMenus(QObject* parent = nullptr);
    ~StatusMenus() override;

    // Makes the menu and the shortcuts, puts the shortcuts on `windows`, and follows `tray` from now on.
    void build(const QList<QWidget*>& windows, platform::TrayWatch& tray);
    // A window made later (the bar) takes the shortcuts too.
    void addWindow(QWidget* window);
    // The menu of a right click on the ball, made anew each time; none before build().
    QMenu* makeBallMenu();
    // The rest item's title follows the rest.
    void showResting(bool resting);

    bool hasTray() const { return bool(tray_); }
    QAction* restItem() const { return restItem_; }
    const QList<QAction*>& shortcuts() const { return shortcuts_; }

Q_SIGNALS:
    void openWidget();
    void openZell();
    void resetPosition();
    void openLan();
    void rest();
    void openLog();
    void showAbout();
    void changeServer();
    void reloadPage();
    void hideWindows();
    void quit();
    // The tray went, and with it the way back for windows put away with Ctrl+H.
    void trayGone();

private:
    // Adds the status menu's items, or the ball's share of them, to a menu.
    void fillMenu(QMenu* menu, bool ball);
    // Puts the status menu into the tray that came, or back onto the ball when it went.
    void followTray(bool available);
    void showTray();
    QAction* shortcut(const QString& title, const QKeySequence& keys, void (StatusMenus::*command)());

    QList<QPointer<QWidget>> windows_;
    QAction* restItem_ = nullptr;
    QList<QAction*> shortcuts_;
    QAction* hideShortcut_ = nullptr; // Ctrl+H, only while a tray can bring the windows back
    // Declared last, so the menu goes first, then the tray that showed it.
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> statusMenu_;
};
