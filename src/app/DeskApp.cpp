#include "app/DeskApp.h"

#include "app/Neighbours.h"
#include "app/ServerDialog.h"
#include "app/StartUp.h"
#include "bar/BarGeometry.h"
#include "bar/DeskBall.h"
#include "bar/NookBar.h"
#include "kit/DeskWindow.h"
#include "kit/ShellAsks.h"
#include "platform/MainQueue.h"
#include "platform/ScreenGeometry.h"
#include "platform/TextRules.h"
#include "platform/WindowHints.h"
#include "platform/Workspace.h"
#include "session/Config.h"
#include "session/Log.h"
#include "session/Prefs.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>

namespace {

const QString kBallPosKey = QStringLiteral("ballOrigin");

QPointer<DeskApp>& sharedApp()
{
    static QPointer<DeskApp> app;
    return app;
}

std::optional<double> storedDouble(const QString& key)
{
    const QVariant v = Prefs::d().value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

QList<QRectF> visibleFrames()
{
    QList<QRectF> frames;
    for (int i = 0; i < QGuiApplication::screens().size(); ++i)
        frames << platform::visibleFrameUp(i);
    return frames;
}

// The placement screen: the first of the screen list, or the primary screen.
QRectF placementFrame()
{
    if (!QGuiApplication::screens().isEmpty())
        return platform::visibleFrameUp(0);
    return platform::visibleFrameUp(static_cast<const QScreen*>(nullptr));
}

} // namespace

DeskApp::Services DeskApp::Services::desktop()
{
    Services s;
    s.probe = platform::FullscreenProbe::create();
    s.openUrl = [](const QUrl& url) { return platform::Workspace::shared().openUrl(url); };
    s.revealFile = [](const QString& path) { platform::Workspace::shared().revealFile(path); };
    s.askServer = ServerDialog::ask;
    s.startLan = Neighbours::startLan;
    s.ownPid = QCoreApplication::applicationPid();
    s.selfTests = SelfTests::Hooks::desktop();
    return s;
}

DeskApp::DeskApp(DeskNet& net, Services services, QObject* parent)
    : QObject(parent), net_(net), services_(std::move(services)),
      startUp_(std::make_unique<StartUp>(*this, net))
{
    if (!services_.probe)
        services_.probe = platform::FullscreenProbe::create();
}

DeskApp::~DeskApp() = default;

DeskApp* DeskApp::shared()
{
    return sharedApp().data();
}

// ---- Start-up ----

void DeskApp::launch()
{
    Log::write(QStringLiteral("小工具启动，版本 ") + Config::version() + QStringLiteral("，服务器 ") +
               platform::withoutUserInfo(Config::serverString()));
    sharedApp() = this;
    connect(&ShellAsks::shared(), &ShellAsks::refreshBar, this, &DeskApp::refreshBar);
    connect(&ShellAsks::shared(), &ShellAsks::rest, this, &DeskApp::restNow);
    connect(&Prefs::changes(), &PrefsChanges::changed, this, [this] {
        refreshBar();
        watchFullscreen();
    });
    connect(startUp_.get(), &StartUp::shellSteps, this, &DeskApp::shellSteps);
    connect(startUp_.get(), &StartUp::serveUrl, this, &DeskApp::openWidget);
    connect(startUp_.get(), &StartUp::screensChanged, this, &DeskApp::screensChanged);
    buildBall();
    startUp_->waitFor(*ballView_);
}

bool DeskApp::launched() const
{
    return startUp_->launched();
}

bool DeskApp::pendingURL() const
{
    return startUp_->pendingURL();
}

void DeskApp::shellSteps()
{
    wireMenus();
    QList<QWidget*> windows{ballWindow_.get()};
    if (widget_)
        windows << widget_->window();
    if (!services_.tray)
        services_.tray = platform::TrayWatch::create();
    menus_.build(windows, *services_.tray);
    watchFullscreen();
    // The bar follows the session on its own; the shell keeps the ball's counts.
    connect(&net_, &DeskNet::changed, this, [this] {
        if (ballView_) {
            ballView_->setOnlineCount(net_.me ? int(net_.visibleOnline().size()) + 1 : 0);
            ballView_->setMailCount(net_.unreadMail);
            ballView_->setLogged(bool(net_.me));
            updateBallMask();
        }
    });
}

void DeskApp::wireMenus()
{
    connect(&menus_, &StatusMenus::openWidget, this, &DeskApp::openWidget);
    connect(&menus_, &StatusMenus::openZell, this, &DeskApp::openZell);
    connect(&menus_, &StatusMenus::resetPosition, this, &DeskApp::resetPosition);
    connect(&menus_, &StatusMenus::openLan, this, &DeskApp::openLan);
    connect(&menus_, &StatusMenus::rest, this, &DeskApp::restNow);
    connect(&menus_, &StatusMenus::openLog, this, &DeskApp::openLog);
    connect(&menus_, &StatusMenus::showAbout, this, &DeskApp::showAbout);
    connect(&menus_, &StatusMenus::changeServer, this, &DeskApp::changeServer);
    connect(&menus_, &StatusMenus::reloadPage, this, &DeskApp::reloadPage);
    connect(&menus_, &StatusMenus::hideWindows, this, &DeskApp::hideWindows);
    connect(&menus_, &StatusMenus::quit, this, &DeskApp::quit);
    connect(&menus_, &StatusMenus::trayGone, this, &DeskApp::trayGone);
}

void DeskApp::buildBall()
{
    ballWindow_ =
        std::make_unique<DeskWindow>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint |
                                                  Qt::NoDropShadowWindowHint | Qt::WindowDoesNotAcceptFocus);
    ballWindow_->setObjectName(QStringLiteral("ball"));
    ballWindow_->setWindowTitle(QStringLiteral("青苔坞"));
    ballWindow_->setAttribute(Qt::WA_TranslucentBackground);
    ballWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
    ballWindow_->setFocusPolicy(Qt::NoFocus);
    // The ball is where the program is found again: it does not close (the menu's "退出" ends the run).
    ballWindow_->setHidesOnCloseRequest(false);
    ballView_ = new DeskBallView(ballWindow_.get());
    ballView_->setGeometry(0, 0, int(BarGeometry::kBallSide), int(BarGeometry::kBallSide));
    ballWindow_->setFrameUp(savedBallFrame());

    connect(ballView_, &DeskBallView::opened, this, [this] {
        expand();
        activateBar();
    });
    connect(ballView_, &DeskBallView::menuAsked, this, [this](QPoint global) {
        QMenu* menu = makeBallMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(global);
    });
    connect(ballView_, &DeskBallView::placed, this, [this] { saveBall(ballWindow_->frameUp()); });
    showBall();
}

void DeskApp::updateBallMask()
{
    if (!ballWindow_)
        return;
    if (platform::translucencyWorks())
        ballWindow_->clearMask();
    else
        ballWindow_->setMask(ballView_->shape());
}

QMenu* DeskApp::makeBallMenu()
{
    startUp_->goOn(); // a right click can come before the start-up went on
    return menus_.makeBallMenu();
}

void DeskApp::trayGone()
{
    if (putAway_ && !hidden_ && !hiddenByFullscreen_) {
        if (expanded_)
            showBar();
        else
            showBall();
    }
}

void DeskApp::quit()
{
    // Qt's own quit first asks every window to close and gives up when one does not; a window held
    // inside another (the bar's content) cannot close by itself, so that quit would do nothing once
    // the bar was shown. The program's windows hold nothing that a close would save.
    QCoreApplication::exit(0);
}

// ---- Placement ----

QRectF DeskApp::savedBallFrame() const
{
    return BarGeometry::ballFrame(storedDouble(kBallPosKey + QStringLiteral(".x")),
                                  storedDouble(kBallPosKey + QStringLiteral(".y")), visibleFrames(),
                                  placementFrame());
}

void DeskApp::saveBall(const QRectF& frame)
{
    Prefs::d().setValue(kBallPosKey + QStringLiteral(".x"), double(frame.x()));
    Prefs::d().setValue(kBallPosKey + QStringLiteral(".y"), double(frame.y()));
}

void DeskApp::resetPosition()
{
    const QRectF frame(BarGeometry::defaultBallOrigin(placementFrame()),
                       QSizeF(BarGeometry::kBallSide, BarGeometry::kBallSide));
    ballWindow_->setFrameUp(frame);
    saveBall(frame);
}

void DeskApp::placeBar()
{
    if (!widget_)
        return;
    const QRectF vf = placementFrame();
    const QSizeF size = DeskWidget::barSize(int(net_.visibleOnline().size()), vf.width());
    widget_->window()->setFrameUp(BarGeometry::barFrame(vf, size));
}

void DeskApp::screensChanged()
{
    if (expanded_ && widget_)
        placeBar();
    else if (!expanded_ && ballWindow_)
        ballWindow_->setFrameUp(savedBallFrame());
}

// ---- Ball and bar ----

void DeskApp::showBall()
{
    putAway_ = false;
    // Cut before it shows, so that without a compositing manager no dark corner is ever seen.
    updateBallMask();
    ballWindow_->orderFront();
}

void DeskApp::showBar()
{
    putAway_ = false;
    if (widget_)
        widget_->window()->orderFront();
}

void DeskApp::activateBar()
{
    if (!widget_ || !expanded_)
        return;
    widget_->window()->raise();
    widget_->window()->activateWindow();
}

void DeskApp::expand()
{
    if (expanded_)
        return;
    if (!widget_) {
        widget_ = std::make_unique<DeskWidget>(net_);
        DeskWidget* bar = widget_.get();
        connect(bar, &DeskWidget::collapseAsked, this, &DeskApp::collapse);
        connect(bar, &DeskWidget::zellAsked, this, &DeskApp::openZell);
        connect(bar, &DeskWidget::webAsked, this, &DeskApp::openWebSite);
        connect(bar, &DeskWidget::serverAsked, this, &DeskApp::changeServer);
        connect(bar, &DeskWidget::logAsked, this, &DeskApp::openLog);
        connect(bar, &DeskWidget::restAsked, this, &DeskApp::restNow);
        connect(bar, &DeskWidget::settingsAsked, this, &Neighbours::showSettings);
        connect(bar, &DeskWidget::officeAsked, this, &Neighbours::showOffice);
        menus_.addWindow(widget_->window());
        // Every reload of the shown bar fits its window to the people on it.
        connect(widget_->root(), &BarRoot::reloaded, this, [this] {
            if (expanded_)
                widget_->syncSize();
        });
    }
    placeBar();
    widget_->setMovable(!Prefs::flag(QStringLiteral("barLocked"), false));
    widget_->root()->reload();
    widget_->syncSize();
    showBar();
    ballWindow_->hide();
    expanded_ = true;
    Log::write(QStringLiteral("展开小憩角"));
}

void DeskApp::collapse()
{
    if (!expanded_)
        return;
    if (widget_)
        widget_->window()->hide();
    ballWindow_->setFrameUp(savedBallFrame());
    // Resting or hidden for a fullscreen program: the ball stays away until that ends.
    if (!hidden_ && !hiddenByFullscreen_)
        showBall();
    expanded_ = false;
    Log::write(QStringLiteral("收起小憩角"));
}

void DeskApp::openWidget()
{
    expand();
    showBar();
    activateBar();
}

void DeskApp::refreshBar()
{
    if (!expanded_ || !widget_)
        return;
    widget_->root()->reload();
}

void DeskApp::hideWindows()
{
    putAway_ = true;
    ballWindow_->hide();
    if (widget_)
        widget_->window()->hide();
}

void DeskApp::urlOpened(const QString& url)
{
    Log::write(QStringLiteral("网页唤起来了：") + platform::withoutUserInfo(url));
    if (!startUp_->launched()) {
        startUp_->holdUrl();
        return;
    }
    expand();
    showBar();
    activateBar();
    endRestWithoutTray();
}

void DeskApp::startedAgain()
{
    endRestWithoutTray();
}

void DeskApp::endRestWithoutTray()
{
    if (resting() && !menus_.hasTray())
        wakeUp();
}

// ---- Rest and fullscreen ----

void DeskApp::restNow()
{
    if (restTimer_.isActive()) {
        wakeUp();
        return;
    }
    ballWindow_->hide();
    if (widget_)
        widget_->window()->hide();
    hidden_ = true;
    menus_.showResting(true);
    const QPointer<DeskApp> self(this);
    restTimer_.once(kRestSeconds, [self] {
        if (self)
            self->wakeUp();
    });
    Log::write(QStringLiteral("藏起来 1 小时"));
}

void DeskApp::wakeUp()
{
    restTimer_.stop();
    menus_.showResting(false);
    hidden_ = false;
    if (!hiddenByFullscreen_) {
        if (expanded_)
            showBar();
        else
            showBall();
    }
    Log::write(QStringLiteral("回来了"));
}

void DeskApp::watchFullscreen()
{
    fsTimer_.stop();
    if (!Prefs::flag(QStringLiteral("hideFullscreen"), true)) {
        if (hiddenByFullscreen_)
            showFromFullscreen();
        return;
    }
    const QPointer<DeskApp> self(this);
    fsTimer_.every(kPollSeconds, [self] {
        if (self)
            self->pollFullscreen();
    });
}

void DeskApp::pollFullscreen()
{
    if (!Prefs::flag(QStringLiteral("hideFullscreen"), true))
        return;
    const QSizeF screen = platform::firstScreenGeometry().size();
    const bool covered = platform::frontAppCoversScreen(services_.probe->frontPid(), services_.ownPid,
                                                        services_.probe->windows(), screen);
    if (covered) {
        if (!hiddenByFullscreen_ && !hidden_) {
            hiddenByFullscreen_ = true;
            ballWindow_->hide();
            if (widget_)
                widget_->window()->hide();
            Log::write(QStringLiteral("前台全屏，先躲起来"));
        }
        return;
    }
    if (hiddenByFullscreen_)
        showFromFullscreen();
}

void DeskApp::showFromFullscreen()
{
    hiddenByFullscreen_ = false;
    if (hidden_)
        return;
    if (expanded_)
        showBar();
    else
        showBall();
    Log::write(QStringLiteral("退出全屏，回来了"));
}

// ---- Menu actions ----

void DeskApp::openZell()
{
    Neighbours::openTownWeb();
}

void DeskApp::tell(const QString& text)
{
    // Toasts are shown on the bar only.
    if (!hidden_ && !hiddenByFullscreen_ && !putAway_) {
        expand();
        showBar();
    }
    net_.toastMsg(text);
}

void DeskApp::openWebSite()
{
    const QUrl url = Config::strictUrl(Config::publicSite());
    if (url.isEmpty())
        return;
    Log::write(QStringLiteral("门：回网页端 ") + platform::withoutUserInfo(url.toString()));
    if (services_.openUrl)
        services_.openUrl(platform::withoutUserInfo(url));
}

void DeskApp::openLan()
{
    Neighbours::showLan();
}

void DeskApp::reloadPage()
{
    Neighbours::reloadTownWeb();
}

void DeskApp::changeServer()
{
    if (!services_.askServer)
        return;
    if (const std::optional<QString> text = services_.askServer())
        applyServer(*text);
}

void DeskApp::applyServer(const QString& text)
{
    Config::setServerString(text);
    Log::write(QStringLiteral("服务器改为 ") + platform::withoutUserInfo(Config::serverString()));
    net_.switchServer();
    Neighbours::townWebHome();
}

void DeskApp::openLog()
{
    if (services_.revealFile)
        services_.revealFile(Log::file());
}

void DeskApp::showAbout()
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("关于"),
                                QStringLiteral("青苔坞 · 案头驿站"), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral("版本 ") + Config::version() +
                            QStringLiteral("\n\n待在屏幕角上，也能和朋友待在一起。\n") +
                            platform::withoutUserInfo(Config::serverString()));
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
    box->activateWindow();
}
