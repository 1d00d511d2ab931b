#pragma once

#include "kit/Fade.h"
#include "platform/QueueTimer.h"
#include "web/NavigationPolicy.h"
#include "web/WebDownloads.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineView;
class QWidget;
class SplashView;
class ZellWindow;

// The town web window: one web view on the program's web profile that shows the town's web site, under
// a splash that covers it while the first page loads and whenever a load fails.
//  - Navigation: pages of the town's own host stay in the view; other web addresses and mail links go
//    to the desktop (the user's browser, the mail program) only when they are the address of the link
//    the user clicked (ClickedAddress: a navigation of the main frame or of the frame that holds the
//    link, or a new window, to exactly that address, and the server's redirects of a main-frame one),
//    and nowhere otherwise; no second window is ever made. about:, data:, blob:, ws: and wss: stay;
//    every other scheme is refused. What a page does by script, by timer, or while a page loads never
//    leaves, whatever the user did before.
//  - Page bridge: a script in a world of its own, in every frame, reads the page (unread badge, data
//    and blob download links, ready, what the user clicked) and talks to the program over a web channel
//    (PageBridge); a frame reports the user's clicks on its console under this window's key.
//  - Context menu: only what works there, in Chinese (zellContextMenu); its last item inspects the page
//    with the developer tools.
//  - Downloads: what the user asked for (the link the user clicked that turned out to be a file, the
//    download link the user clicked) is downloaded under a hidden name in the Downloads folder and
//    then moved to a cleaned, free name there (see DownloadLanding); the file manager shows it.
//    Downloads a page starts on its own are refused. A download that fails, or is still running when
//    the window goes, leaves nothing behind.
// Closing the window hides it; the controller lives until the program ends. Main thread only.
class ZellWindowController final : public QObject {
    Q_OBJECT
public:
    static constexpr double kLoadTimeout = 20;
    static constexpr double kHomeTimeout = 60;
    static constexpr double kFadeSeconds = 0.42;

    // Builds the window of `size` (not shown) titled `title`, whose home is the server's base address
    // with `path` appended. Loads nothing.
    ZellWindowController(const QString& path, const QString& title, QSize size, QObject* parent = nullptr);
    ~ZellWindowController() override;

    // Loads the home address (logged as "载入 <address>").
    void load();
    // Reloads the page, or loads the home address when nothing was loaded yet.
    void reload();
    // After the server changed: loads the new base address.
    void goHome();

    // A free file name in a folder (see uniqueURL in FileNames.h).
    static QUrl uniqueURL(const QUrl& url);

    QWidget* window() const;
    QWebEngineView* webView() const { return webView_; }
    QWebEnginePage* page() const { return page_; }
    SplashView* splash() const { return splash_; }
    bool loadedOnce() const { return loadedOnce_; }
    // The address the user's click asked for, which alone may leave the window.
    ClickedAddress& clicked() { return clicked_; }
    // The page bridge resolved the element under a trusted click (PageBridge::clickedLink).
    void linkClicked(const QUrl& url, bool downloadLink);
    // Opens the engine's developer tools on the element under the last context menu.
    void inspect();
    QWebEngineView* devTools() const { return devTools_.get(); }
    // Whether a download is under way.
    bool downloading() const { return !downloadDest_.empty(); }
    // The downloads under way: the engine's id, the hidden name in the Downloads folder the file is
    // written under (the engine's part file beside it), and the name it is to be saved as.
    struct DownloadUnderWay {
        quint32 id = 0;
        QString stagingName;
        QString name;
    };
    QList<DownloadUnderWay> downloadsUnderWay() const;

    // Called when the user closed the window, in place of the rule that a window closed last takes the
    // badge along (in the web helper the program's other windows live in another process, which decides).
    std::function<void()> onClosed;

Q_SIGNALS:
    // A download began or ended.
    void downloadsChanged();

private:
    friend class ZellPage;

    // An address as the log shows it: cut, as a data: address can run to megabytes.
    static QString loggedAddress(const QUrl& url);
    void loadUrl(const QUrl& url, double timeout);
    bool acceptNavigation(const QUrl& url, bool mainFrame, bool redirect);
    void followFrom();
    bool documentCameSinceFollowed() const;
    void newWindowRequested(QWebEngineNewWindowRequest& request);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void loadFinished();
    void errorStatusArrived(int status);
    void loadFailed(LoadErrorDomain domain, int code, const QString& engineText);
    void processEnded();
    void showSplash(const QString& text, bool failed);
    void hideSplash();
    void downloadRequested(QWebEngineDownloadRequest* download);
    void downloadChanged(QWebEngineDownloadRequest* download);
    void windowWillClose();
    void watchInput(QObject* object);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString path_;
    // Known to the page bridge in every frame and to no page: a frame's click reports carry it.
    QString frameKey_;
    QWebEngineView* webView_;
    QWebEnginePage* page_;
    SplashView* splash_;
    bool loadedOnce_ = false;
    quint64 loadSerial_ = 0; // counts navigation starts, so a late answer about an older one is dropped
    // The downloads under way by the engine's id, each with its latest request and its landing.
    struct DownloadEntry {
        QPointer<QWebEngineDownloadRequest> request;
        DownloadLanding landing;
    };
    std::map<quint32, DownloadEntry> downloadDest_;
    ClickedAddress clicked_;
    // The main frame's history entry when the followed navigation began: a navigation that commits a
    // document changes it, even one to the same address (which leaves the address as it was).
    struct HistoryMark {
        QUrl url;
        int count = 0;
        qint64 visitedMs = 0;
        bool operator==(const HistoryMark&) const = default;
    };
    HistoryMark followedFrom_;
    HistoryMark historyMark() const;
    platform::QueueTimer timeout_;
    FadeDriver splashFade_;
    // Declared last, so they go first, before everything they may still reach: the developer tools
    // (which inspect the window's page), then the window.
    std::unique_ptr<ZellWindow> window_;
    std::unique_ptr<QWebEngineView> devTools_; // made on first use, then kept
};
