#pragma once

#include "app/SelfTests.h"
#include "app/StatusMenus.h"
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
class StartUp;

// The desktop shell: the program as the user sees it, and the place its parts are put together. It
// keeps the ball in a screen corner (where the user left it) and the bar, which it makes on the first
// expansion and keeps; the ball and the bar are never shown together. Both leave the desktop for two
// independent reasons, an hour of rest and another program in fullscreen, and come back only when
// neither holds. Its parts: the start-up after the ball (StartUp), and the status menu, shortcuts and
// tray (StatusMenus), whose commands it answers. Main thread only; one instance per run, reachable
// through shared().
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

    // Start-up: log line, callbacks and the ball; the rest follows when the ball is on the screen (see
    // StartUp).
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

    const Services& services() const { return services_; }
    DeskWindow* ballWindow() const { return ballWindow_.get(); }
    DeskBallView* ballView() const { return ballView_; }
    DeskWidget* widget() const { return widget_.get(); }
    QAction* restItem() const { return menus_.restItem(); }
    const QList<QAction*>& shortcuts() const { return menus_.shortcuts(); }
    bool expanded() const { return expanded_; }
    bool hidden() const { return hidden_; }
    bool hiddenByFullscreen() const { return hiddenByFullscreen_; }
    bool launched() const;
    bool pendingURL() const;
    bool resting() const { return restTimer_.isActive(); }
    bool polling() const { return fsTimer_.isActive(); }
    // The menu of a right click on the ball (made anew each time).
    QMenu* makeBallMenu();

private:
    // The shell's share of the late start-up: status menu, shortcuts, fullscreen watch, the ball's counts.
    void shellSteps();
    void wireMenus();
    void endRestWithoutTray();
    // Windows put away with Ctrl+H were to come back from the tray that went.
    void trayGone();
    void buildBall();
    void updateBallMask();
    void showBall();
    void showBar();
    void activateBar();
    void placeBar();

    DeskNet& net_;
    Services services_;
    std::unique_ptr<StartUp> startUp_;
    DeskBallView* ballView_ = nullptr;
    std::unique_ptr<DeskWidget> widget_;
    bool putAway_ = false; // ball and bar hidden with Ctrl+H
    platform::QueueTimer restTimer_;
    platform::QueueTimer fsTimer_;
    bool expanded_ = false;
    bool hidden_ = false;
    bool hiddenByFullscreen_ = false;
    // Declared last, so they go first, in this order from the bottom up: the status menu with its tray,
    // the ball.
    std::unique_ptr<DeskWindow> ballWindow_;
    StatusMenus menus_;
};
