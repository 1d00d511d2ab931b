#pragma once

#include "app/SelfTests.h"
#include "platform/FullscreenProbe.h"
#include "platform/MainQueue.h"
#include "platform/QueueTimer.h"
#include "platform/TrayWatch.h"
#include "session/DeskNet.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class DeskBallView;
class DeskWidget;
class DeskWindow;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The desktop shell: the program as the user sees it. It keeps the ball in a screen corner (where the
// user left it), the status menu (in the system tray, and on the ball's right click where there is no
// tray), the application shortcuts, and the bar, which it makes on the first expansion and keeps. A tray
// that comes or goes while the program runs takes the status menu with it or leaves it to the ball. The
// ball and the bar are never shown together. Both leave the desktop for two independent reasons, an
// hour of rest and another program in fullscreen, and come back only when neither holds. It wires
// itself to the session once (ball badges, bar refresh, notices to the log) and starts the session
// with the stored login token. Main thread only; one instance per run, reachable through shared().
class DeskApp : public QObject {
    Q_OBJECT
public:
    // What the shell touches outside itself.
    struct Services {
        std::unique_ptr<platform::FullscreenProbe> probe;
        std::function<bool(const QUrl&)> openUrl;          // the default browser
        std::function<void(const QString&)> revealFile;    // the file manager
        std::function<std::optional<QString>()> askServer; // the server-address dialog; none: cancelled
        std::function<void()> startLan;                    // the LAN share server
        // The program's own start-up steps that the ball's picture does not need: run when the start-up
        // goes on (see launch()), first, before the session starts.
        std::function<void()> afterBall;
        // Whether a system tray is there, and when that changes; none: the desktop's, asked once the
        // ball shows.
        std::unique_ptr<platform::TrayWatch> tray;
        qint64 ownPid = 0;
        SelfTests::Hooks selfTests; // the windows the self-tests open

        // The desktop's: X11 probe, xdg-open, the dialog, the tray when one is there.
        static Services desktop();
    };

    static constexpr double kRestSeconds = 3600;
    static constexpr double kPollSeconds = 4;
    // The longest start-up waits for the ball's first picture before it goes on.
    static constexpr double kBallWaitSeconds = 1;

    DeskApp(DeskNet& net, Services services, QObject* parent = nullptr);
    ~DeskApp() override;

    // The running shell, or none.
    static DeskApp* shared();

    // Start-up: log line, callbacks and the ball. The rest waits until the ball is on the screen (its
    // first picture, or kBallWaitSeconds at the latest), since the web engine behind the token bridge
    // alone would keep it from being painted for a good part of a second: the services' afterBall,
    // status menu, shortcuts, LAN server, fullscreen watch, session wiring, session start, self-tests,
    // display changes; then a URL that arrived before is served.
    void launch();
    // A URL woke the program (another start handed it over, or it came with this start). Without a tray
    // it also ends the rest.
    void urlOpened(const QString& url);
    // The program was started again without a URL: without a tray, where the rest item lives in the
    // ball's menu and the ball is away while resting, this ends the rest.
    void startedAgain();

    // Reloads the bar and fits its window while the bar is shown.
    void refreshBar();
    // Rest: enters the hour of rest, or ends it when resting.
    void restNow();
    void wakeUp();
    // Starts or stops the fullscreen poll according to the preference.
    void watchFullscreen();
    void pollFullscreen();
    void showFromFullscreen();

    void expand();
    void collapse();
    void openWidget();
    void resetPosition();
    void screensChanged();
    void openZell();
    // Something the user must hear of at once (the web window cannot open, a download broke off): the
    // bar comes out, unless the program is away (resting, behind a fullscreen program, put away), and
    // shows it as a toast.
    void tell(const QString& text);
    void openWebSite();
    void openLan();
    void reloadPage();
    void changeServer();
    // Stores a new server address and starts over on it.
    void applyServer(const QString& text);
    void openLog();
    void showAbout();
    void hideWindows();
    // Ends the run, as the status menu's "退出" and Ctrl+Q do.
    static void quit();

    // The ball's frame (bottom-up) from the saved origin, or the default corner.
    QRectF savedBallFrame() const;
    void saveBall(const QRectF& frame);

    DeskWindow* ballWindow() const { return ballWindow_.get(); }
    DeskBallView* ballView() const { return ballView_; }
    DeskWidget* widget() const { return widget_.get(); }
    QAction* restItem() const { return restItem_; }
    const QList<QAction*>& shortcuts() const { return shortcuts_; }
    bool expanded() const { return expanded_; }
    bool hidden() const { return hidden_; }
    bool hiddenByFullscreen() const { return hiddenByFullscreen_; }
    bool launched() const { return launched_; }
    bool pendingURL() const { return pendingURL_; }
    bool resting() const { return restTimer_.isActive(); }
    bool polling() const { return fsTimer_.isActive(); }
    // The menu of a right click on the ball (made anew each time).
    QMenu* makeBallMenu();

private:
    // Adds the status menu's items, or the ball's share of them, to a menu.
    void fillMenu(QMenu* menu, bool ball);
    void finishLaunch();
    void endRestWithoutTray();
    // Puts the status menu into the tray that came, or back onto the ball when it went.
    void followTray(bool available);
    void showTray();
    void buildBall();
    void buildMenus();
    void observe();
    void updateBallMask();
    void showBall();
    void showBar();
    void activateBar();
    void placeBar();

    DeskNet& net_;
    Services services_;
    DeskBallView* ballView_ = nullptr;
    std::unique_ptr<DeskWidget> widget_;
    QAction* restItem_ = nullptr;
    QList<QAction*> shortcuts_;
    QAction* hideShortcut_ = nullptr; // Ctrl+H, only while a tray can bring the windows back
    bool putAway_ = false;            // ball and bar hidden with Ctrl+H
    platform::QueueTimer restTimer_;
    platform::QueueTimer fsTimer_;
    bool expanded_ = false;
    bool hidden_ = false;
    bool launched_ = false;
    bool pendingURL_ = false;
    bool hiddenByFullscreen_ = false;
    platform::NextTurn screensChange_{[this] { screensChanged(); }};
    bool finishing_ = false;
    // Declared last, so they go first, in this order from the bottom up: the status menu, the ball, the
    // tray that showed the menu.
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<DeskWindow> ballWindow_;
    std::unique_ptr<QMenu> statusMenu_;
};
