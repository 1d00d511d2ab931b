#include "web/ZellWindow.h"

#include "kit/FileNames.h"
#include "platform/AppBadge.h"
#include "platform/TextRules.h"
#include "platform/WebProfile.h"
#include "platform/Workspace.h"
#include "session/Config.h"
#include "session/Log.h"
#include "web/PageBridge.h"
#include "web/SplashView.h"
#include "web/ZellMenu.h"

#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QJsonValue>
#include <QMenu>
#include <QRandomGenerator>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

// The window: the web view under the splash, both filling it. Closing only hides it.
class ZellWindow final : public QWidget {
    Q_OBJECT
public:
    ZellWindow() : QWidget(nullptr, Qt::Window) {}

Q_SIGNALS:
    void closing();

protected:
    void resizeEvent(QResizeEvent*) override
    {
        for (QObject* child : children()) {
            if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
                w->setGeometry(rect());
        }
    }
    void closeEvent(QCloseEvent* event) override
    {
        Q_EMIT closing();
        event->accept();
    }
};

// The view: the program's own context menu (zellContextMenu) in place of the engine's.
class ZellView final : public QWebEngineView {
public:
    ZellView(QWidget* parent, ZellWindowController* controller)
        : QWebEngineView(parent), controller_(controller)
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu* menu = zellContextMenu(this, controller_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    QPointer<ZellWindowController> controller_;
};

// The page: every navigation is put to the controller.
class ZellPage final : public QWebEnginePage {
public:
    ZellPage(QWebEngineProfile* profile, ZellWindowController* controller)
        : QWebEnginePage(profile, nullptr), controller_(controller)
    {
    }

protected:
    // Main frame and sub-frames alike.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        return controller_ && controller_->acceptNavigation(url, isMainFrame, type == NavigationTypeRedirect);
    }
    // A frame's page bridge reports the user's clicks here, under the key of this window.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        if (controller_) {
            if (const std::optional<PageBridge::ClickedLink> link =
                    PageBridge::frameReport(message, controller_->frameKey_)) {
                controller_->linkClicked(link->url, link->downloadLink);
                return;
            }
        }
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }

private:
    QPointer<ZellWindowController> controller_;
};

namespace {

// The object the page's script posts to, as "vek" on the web channel. What the user clicked goes to the
// window's controller; everything else to the bridge.
class BridgeEndpoint final : public QObject {
    Q_OBJECT
public:
    BridgeEndpoint(ZellWindowController* controller, QObject* parent)
        : QObject(parent), controller_(controller)
    {
    }
    Q_INVOKABLE void post(const QJsonValue& message)
    {
        if (const std::optional<PageBridge::ClickedLink> link = PageBridge::clickedLink(message)) {
            if (controller_)
                controller_->linkClicked(link->url, link->downloadLink);
            return;
        }
        PageBridge::receive(message);
    }

private:
    QPointer<ZellWindowController> controller_;
};

LoadErrorDomain domainOf(QWebEngineLoadingInfo::ErrorDomain domain)
{
    switch (domain) {
    case QWebEngineLoadingInfo::NoErrorDomain:
        return LoadErrorDomain::None;
    case QWebEngineLoadingInfo::InternalErrorDomain:
        return LoadErrorDomain::Internal;
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
        return LoadErrorDomain::Connection;
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return LoadErrorDomain::Certificate;
    case QWebEngineLoadingInfo::HttpErrorDomain:
        return LoadErrorDomain::Http;
    case QWebEngineLoadingInfo::FtpErrorDomain:
        return LoadErrorDomain::Ftp;
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return LoadErrorDomain::Dns;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return LoadErrorDomain::HttpStatus;
    }
    return LoadErrorDomain::None;
}

// The page script with what it needs before it: the web channel's client and the shim that gives it
// its message call.
QString bridgeSource(const QString& frameKey)
{
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("网页桥接少了 qwebchannel.js，页面的消息收不到"));
        return PageBridge::pageBridgeScript(frameKey);
    }
    return QString::fromUtf8(client.readAll()) + u'\n' + PageBridge::channelShim() + u'\n' +
           PageBridge::pageBridgeScript(frameKey);
}

// A key no page can guess: 128 random bits as hexadecimal digits.
QString randomKey()
{
    QString key;
    for (int i = 0; i < 4; ++i)
        key += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return key;
}

// One click or key is one input: its release does not count again.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
        return true;
    default:
        return false;
    }
}

} // namespace

ZellWindowController::ZellWindowController(const QString& path, const QString& title, QSize size,
                                           QObject* parent)
    : QObject(parent), path_(path), frameKey_(randomKey()), window_(std::make_unique<ZellWindow>())
{
    QWebEngineProfile& profile = platform::webProfile();
    page_ = new ZellPage(&profile, this);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The splash tells of failures; the engine's own error page would only sit under it.
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("orlo-page-bridge"));
    bridge.setSourceCode(bridgeSource(frameKey_));
    bridge.setInjectionPoint(QWebEngineScript::DocumentReady);
    bridge.setWorldId(QWebEngineScript::ApplicationWorld);
    // In frames too: the user's click on a link in a frame is the user's like any other.
    bridge.setRunsOnSubFrames(true);
    page_->scripts().insert(bridge);

    webView_ = new ZellView(window_.get(), this);
    webView_->setPage(page_);
    page_->setParent(webView_);

    window_->setWindowTitle(title);
    window_->resize(size);
    window_->setMinimumSize(900, 600);
    connect(window_.get(), &ZellWindow::closing, this, &ZellWindowController::windowWillClose);

    auto* channel = new QWebChannel(page_);
    channel->registerObject(QStringLiteral("vek"), new BridgeEndpoint(this, channel));
    page_->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    connect(page_, &QWebEnginePage::loadingChanged, this, &ZellWindowController::loadingChanged);
    // A new address in the main frame is a new document (or the page's own history entry): what the user
    // clicked before belongs to the page that was.
    connect(page_, &QWebEnginePage::urlChanged, this, [this] { clicked_.pageChanged(); });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] { processEnded(); });
    // Progress beyond the start means the server answered: the time limit is for getting an answer.
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int progress) {
        if (progress > 0)
            timeout_.stop();
    });
    connect(page_, &QWebEnginePage::newWindowRequested, this, &ZellWindowController::newWindowRequested);
    connect(&profile, &QWebEngineProfile::downloadRequested, this, &ZellWindowController::downloadRequested);

    splash_ = new SplashView(window_.get());
    splashFade_.onStep = [this] { splash_->setAlpha(splashFade_.value()); };
    splashFade_.onSettled = [this] {
        splash_->hide();
        splash_->setAlpha(1);
    };
    connect(splash_, &SplashView::retryAsked, this, &ZellWindowController::load);
    webView_->setGeometry(window_->rect());
    splash_->setGeometry(window_->rect());
    splash_->raise();

    // The user's clicks and keys reach the page through the view's inner widgets.
    watchInput(webView_);
}

ZellWindowController::~ZellWindowController()
{
    // Downloads still running are cancelled; their hidden files go with their records.
    for (auto& [id, entry] : downloadDest_) {
        if (entry.request) {
            entry.request->disconnect(this);
            entry.request->cancel();
        }
    }
}

QString ZellWindowController::loggedAddress(const QUrl& url)
{
    return platform::firstCharacters(platform::withoutUserInfo(url.toString(QUrl::FullyEncoded)), 300);
}

QWidget* ZellWindowController::window() const
{
    return window_.get();
}

QUrl ZellWindowController::uniqueURL(const QUrl& url)
{
    return ::uniqueURL(url);
}

// ---- Loading ----

void ZellWindowController::load()
{
    QUrl url = Config::baseURL();
    if (!path_.isEmpty()) {
        QString p = url.path();
        if (!p.endsWith(u'/'))
            p += u'/';
        url.setPath(p + path_);
    }
    Log::write(QStringLiteral("载入 ") + loggedAddress(url));
    loadUrl(url, kLoadTimeout);
}

void ZellWindowController::reload()
{
    if (page_->url().isEmpty()) {
        load();
        return;
    }
    page_->triggerAction(QWebEnginePage::Reload);
}

void ZellWindowController::goHome()
{
    if (path_.isEmpty()) {
        load();
        return;
    }
    loadUrl(Config::baseURL(), kHomeTimeout);
}

void ZellWindowController::loadUrl(const QUrl& url, double timeout)
{
    // The engine has no time limit of its own for a server that takes the connection and never
    // answers; the load is given up when the time passes without an answer.
    timeout_.once(timeout, [this] {
        page_->triggerAction(QWebEnginePage::Stop);
        loadFailed(LoadErrorDomain::Connection, -7, {});
    });
    page_->load(QWebEngineHttpRequest(url));
}

void ZellWindowController::loadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        ++loadSerial_;
        if (!loadedOnce_)
            showSplash(SplashView::kLoadingText, false);
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        timeout_.stop();
        clicked_.pageChanged();
        loadFinished();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        timeout_.stop();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        timeout_.stop();
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            errorStatusArrived(info.errorCode());
            return;
        }
        loadFailed(domainOf(info.errorDomain()), info.errorCode(), info.errorString());
        return;
    }
}

void ZellWindowController::loadFinished()
{
    loadedOnce_ = true;
    if (!splash_->isHidden())
        hideSplash();
    const QUrl now = page_->url();
    Log::write(QStringLiteral("载入完成：") + (now.isEmpty() ? QStringLiteral("-") : loggedAddress(now)));
}

void ZellWindowController::errorStatusArrived(int status)
{
    // The engine calls every error status a failed load, even when the server sent a page of its own
    // (a site's "not found" page). That page is shown like any other; only an answer without anything
    // to show (the engine leaves a bare html, head and body) is a failure.
    const quint64 serial = loadSerial_;
    page_->runJavaScript(
        QStringLiteral(
            "(function () { var d = document.documentElement;"
            " return !!d && (d.querySelectorAll('*').length > 2 || d.textContent.trim() !== ''); })()"),
        QWebEngineScript::ApplicationWorld, [self = QPointer(this), serial, status](const QVariant& shows) {
            if (!self || self->loadSerial_ != serial)
                return;
            if (shows.toBool())
                self->loadFinished();
            else
                self->loadFailed(LoadErrorDomain::HttpStatus, status, {});
        });
}

void ZellWindowController::loadFailed(LoadErrorDomain domain, int code, const QString& engineText)
{
    if (isCancellation(domain, code))
        return;
    const QString description = loadErrorText(domain, code, engineText);
    if (domain == LoadErrorDomain::HttpStatus) {
        // The server was reached and answered, with nothing to show.
        Log::write(QStringLiteral("页面出错：") + description);
        showSplash(QStringLiteral("页面没能打开（") + description + QStringLiteral("）"), true);
        return;
    }
    Log::write(QStringLiteral("打不开：") + description);
    showSplash(QStringLiteral("连不上小镇（") + description +
                   QStringLiteral("）\n检查一下网络，或者稍后再试。"),
               true);
}

void ZellWindowController::processEnded()
{
    Log::write(QStringLiteral("网页进程被系统回收，重新载入"));
    showSplash(QStringLiteral("页面被系统回收了，正在重开…"), false);
    page_->triggerAction(QWebEnginePage::Reload);
}

// ---- Splash ----

void ZellWindowController::showSplash(const QString& text, bool failed)
{
    splashFade_.set(1);
    splash_->setAlpha(1);
    splash_->show();
    splash_->setStatus(text, failed);
    splash_->raise();
}

void ZellWindowController::hideSplash()
{
    splashFade_.set(splash_->alpha());
    splashFade_.to(0, kFadeSeconds, Fade::Curve::EaseOut);
}

// ---- Navigation ----

bool ZellWindowController::acceptNavigation(const QUrl& url, bool mainFrame, bool redirect)
{
    // Only the navigation to the address the user clicked, in the main frame or in the frame that
    // holds the link, and the main frame's server redirects of it, are the user's.
    bool byUser = false;
    if (redirect) {
        byUser = mainFrame && clicked_.redirected(url, documentCameSinceFollowed());
    } else {
        byUser = clicked_.navigates(url, mainFrame);
        if (byUser)
            followFrom();
    }
    switch (decideNavigation(url, Config::baseURL(), true, byUser)) {
    case NavigationDecision::Allow:
        if (mainFrame && !byUser)
            clicked_.pageChanged();
        return true;
    case NavigationDecision::OpenOutside:
        clicked_.handedOut();
        platform::Workspace::shared().openUrl(platform::withoutUserInfo(url));
        return false;
    case NavigationDecision::Refuse:
        Log::write(QStringLiteral("没有打开页面自己要去的地址：") + loggedAddress(url));
        return false;
    }
    return false;
}

void ZellWindowController::linkClicked(const QUrl& url, bool downloadLink)
{
    clicked_.clicked(url, downloadLink);
}

ZellWindowController::HistoryMark ZellWindowController::historyMark() const
{
    const QWebEngineHistory* history = page_->history();
    return {page_->url(), history->count(), history->currentItem().lastVisited().toMSecsSinceEpoch()};
}

void ZellWindowController::followFrom()
{
    followedFrom_ = historyMark();
}

bool ZellWindowController::documentCameSinceFollowed() const
{
    // The engine calls a script's navigation while a page loads a redirect, too; a redirect after the
    // new page has come is that page's doing.
    return historyMark() != followedFrom_;
}

void ZellWindowController::newWindowRequested(QWebEngineNewWindowRequest& request)
{
    // No second web view is ever made: what asks for a window goes to the desktop, or nowhere. It goes
    // out when it is the address of the link the user clicked, and the engine, which knows the frame
    // the input went to, also calls it the user's.
    const QUrl url = request.requestedUrl();
    if (url.isEmpty())
        return;
    const bool asked = clicked_.opensWindow(url) && request.isUserInitiated();
    if (decideNavigation(url, Config::baseURL(), false, asked) == NavigationDecision::OpenOutside) {
        platform::Workspace::shared().openUrl(platform::withoutUserInfo(url));
        return;
    }
    Log::write(QStringLiteral("没有打开页面自己要去的地址：") + loggedAddress(url));
}

void ZellWindowController::watchInput(QObject* object)
{
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType())
            watchInput(child);
    }
}

bool ZellWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (isUserInput(event->type())) {
        clicked_.input();
    } else if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            watchInput(child);
    }
    return QObject::eventFilter(watched, event);
}

// ---- Developer tools ----

void ZellWindowController::inspect()
{
    if (!devTools_) {
        devTools_ = std::make_unique<QWebEngineView>();
        devTools_->setWindowTitle(QStringLiteral("青苔坞 · 开发者工具"));
        devTools_->resize(1000, 640);
        auto* tools = new QWebEnginePage(&platform::webProfile(), devTools_.get());
        devTools_->setPage(tools);
        page_->setDevToolsPage(tools);
    }
    devTools_->show();
    devTools_->raise();
    page_->triggerAction(QWebEnginePage::InspectElement);
}

// ---- Window ----

void ZellWindowController::windowWillClose()
{
    if (onClosed) {
        onClosed();
        return;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool othersShown = std::any_of(windows.begin(), windows.end(), [this](const QWidget* w) {
        return w != window_.get() && w->isVisible() &&
               !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip);
    });
    if (!othersShown)
        platform::AppBadge::shared().setLabel(std::nullopt);
}

#include "ZellWindow.moc"
