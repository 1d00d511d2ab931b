// The town web window with the real web engine on the test display, against the development town
// server in this process: the page loads behind the splash, the page bridge speaks, addresses elsewhere
// go to the desktop only when the user clicked them, a page that goes elsewhere or saves a file on its
// own reaches nothing, and a town that fails or ends its page process shows the splash until a page
// loads again.
#include "WebTestSupport.h"
#include "ZellWindowFixture.h"
#include "session/Config.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWorkspace.h"
#include "support/TownServer.h"
#include "web/SplashView.h"

#include <QApplication>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <csignal>
#include <gtest/gtest.h>

using testsupport::TownServer;
using webtest::ZellWindowTest;
using namespace webtest;

TEST_F(ZellWindowTest, ThePageLoadsBehindTheSplashAndTheBridgeSpeaks)
{
    make();
    EXPECT_TRUE(zell->splash()->isVisible());
    EXPECT_EQ(status(), "正在推开宫门…");
    zell->load();
    EXPECT_EQ(log.lines().value(0), "载入 " + town.base());
    ASSERT_TRUE(loadedAndUncovered());
    EXPECT_TRUE(log.has("载入完成：" + town.base()));
    EXPECT_EQ(zell->splash()->alpha(), 1);

    ASSERT_TRUE(waitLogged("桥接就绪"));
    ASSERT_TRUE(waitFor([&] { return badge.label() == "5"; }));
    EXPECT_TRUE(js("navigator.userAgent").toString().endsWith(" OrloMac/2.0"));
    // The page's own scripts cannot reach the bridge.
    EXPECT_EQ(js("typeof window.webkit + ' ' + typeof qt + ' ' + typeof window.__orloMac").toString(),
              "undefined undefined undefined");

    // A second opening loads the home page again, now without the splash.
    zell->load();
    EXPECT_EQ(count("载入 "), 2);
    ASSERT_TRUE(waitFor([&] { return count("载入完成：") == 2; }));
    EXPECT_TRUE(zell->splash()->isHidden());
    EXPECT_TRUE(waitFor([&] { return count("桥接就绪") == 2; }));
}

TEST_F(ZellWindowTest, AddressesElsewhereGoToTheDesktopOnlyWhenTheUserClicked)
{
    open();
    ASSERT_TRUE(loadedAndUncovered());

    click("out");
    ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == 1; }));
    click("mail");
    ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == 2; }));
    click("blank");
    ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == 3; }));
    // A town link the server sends elsewhere, Enter on a focused link, a middle click and a form.
    click("redirector");
    ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == 4; }));
    js("document.getElementById('out').focus()");
    QTest::keyClick(input(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == 5; }));
    click("out", Qt::MiddleButton);
    ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == 6; }));
    click("submit");
    ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == 7; }));
    ASSERT_TRUE(navigationsCaughtUp());
    EXPECT_EQ(workspace.opened,
              (QList<QUrl>{QUrl("https://elsewhere.example/x"), QUrl("mailto:mayor@town.example"),
                           QUrl(town.base() + "plaza"), QUrl("https://elsewhere.example/redirected"),
                           QUrl("https://elsewhere.example/x"), QUrl("https://elsewhere.example/x"),
                           QUrl("https://elsewhere.example/search?q=%E9%9D%92%E8%8B%94+%E5%9D%9E")}));

    // What the page does on its own reaches nobody, and the page stays where it is.
    js("location.href = 'https://elsewhere.example/auto'");
    ASSERT_TRUE(waitLogged("没有打开页面自己要去的地址：https://elsewhere.example/auto"));
    js("window.open('https://elsewhere.example/pop')");
    js("var f = document.createElement('iframe'); f.src = 'https://elsewhere.example/frame';"
       "document.body.appendChild(f); 1");
    ASSERT_TRUE(waitLogged("没有打开页面自己要去的地址：https://elsewhere.example/frame"));
    ASSERT_TRUE(navigationsCaughtUp());
    EXPECT_EQ(workspace.opened.size(), 7);
    EXPECT_EQ(zell->page()->url(), QUrl(town.base()));

    // A link on the town's own host stays inside, without the splash; its hidden badge clears the count.
    ASSERT_TRUE(waitFor([&] { return badge.label() == "5"; }));
    click("plaza");
    ASSERT_TRUE(waitFor([&] { return zell->page()->url() == QUrl(town.base() + "plaza"); }));
    ASSERT_TRUE(waitFor([&] { return count("载入完成：") == 2; }));
    EXPECT_TRUE(zell->splash()->isHidden());
    EXPECT_EQ(workspace.opened.size(), 7);
    ASSERT_TRUE(waitFor([&] { return badge.label() == std::nullopt; }));
}

TEST_F(ZellWindowTest, APageTheUserClickedToSendsNothingOutAndSavesNothingOnItsOwn)
{
    // Each page is reached by the user's click on a town link; once there, with no further input, it
    // tries to send an address elsewhere or to save a file, while it loads or after.
    const QString refused = QStringLiteral("没有打开页面自己要去的地址：");
    const QString notSaved = QStringLiteral("没有保存页面自己要下的文件：");
    const QString attachment = town.base() + "files/attached.bin";
    struct Case {
        QString path;
        QByteArray body;
        QString logged;
    };
    const std::vector<Case> cases = {
        {"/inline", "<script>location.href = 'https://elsewhere.example/inline';</script>",
         refused + "https://elsewhere.example/inline"},
        {"/onload",
         "<script>addEventListener('load', function () { location.href = 'https://elsewhere.example/onload'; "
         "});"
         "</script>",
         refused + "https://elsewhere.example/onload"},
        {"/bounce-inline", "<script>location.href = '/bounce';</script>",
         refused + "https://elsewhere.example/bounced"},
        {"/refresh", "<meta http-equiv=\"refresh\" content=\"0;url=https://elsewhere.example/refresh\">",
         refused + "https://elsewhere.example/refresh"},
        {"/attach-inline", "<script>location.href = '/files/attached.bin';</script>", notSaved + attachment},
        {"/attach-onload",
         "<script>addEventListener('load', function () { location.href = '/files/attached.bin'; });</script>",
         notSaved + attachment},
        {"/scripted-click",
         "<a id=\"away\" href=\"https://elsewhere.example/scripted\">away</a><script>"
         "setTimeout(function () { document.getElementById('away').click(); }, 300);</script>",
         refused + "https://elsewhere.example/scripted"},
        {"/timer",
         "<script>setTimeout(function () { location.href = 'https://elsewhere.example/timer'; }, 300);"
         "</script>",
         refused + "https://elsewhere.example/timer"},
        {"/popup", "<script>window.open('https://elsewhere.example/popup');</script>",
         refused + "https://elsewhere.example/popup"},
        {"/framed", "<iframe src=\"https://elsewhere.example/frame\"></iframe>",
         refused + "https://elsewhere.example/frame"},
    };
    QList<std::pair<QString, QString>> links;
    for (const Case& c : cases) {
        links.append({c.path.mid(1), c.path});
        town.setHttp(c.path,
                     {200, "<!doctype html><body>" + c.body + "</body>", "text/html; charset=utf-8", {}});
    }
    town.setHttp("/", {200, linkPage(links), "text/html; charset=utf-8", {}});
    town.setHttp("/bounce", {302, "", "text/html", "https://elsewhere.example/bounced"});
    town.setHttp("/files/attached.bin", {200,
                                         "attached",
                                         "application/octet-stream",
                                         {},
                                         "Content-Disposition: attachment; filename=\"attached.bin\"\r\n"});
    const auto homeLoads = [&] { return int(log.lines().count("载入完成：" + town.base())); };
    make();
    for (const Case& c : cases) {
        const int loads = homeLoads();
        zell->load();
        ASSERT_TRUE(waitFor([&] { return homeLoads() == loads + 1; })) << c.path.toStdString();
        const int before = count(c.logged);
        click(c.path.mid(1));
        EXPECT_TRUE(waitFor([&] { return count(c.logged) > before; })) << c.path.toStdString();
        EXPECT_TRUE(workspace.opened.isEmpty()) << c.path.toStdString();
        EXPECT_TRUE(saved().isEmpty()) << c.path.toStdString() << " " << saved().join('|').toStdString();
        workspace.opened.clear();
    }
    ASSERT_TRUE(bridgeCaughtUp());
    ASSERT_TRUE(downloadsCaughtUp());
    EXPECT_TRUE(saved().isEmpty()) << saved().join('|').toStdString();
    EXPECT_TRUE(workspace.revealed.isEmpty());
}

TEST_F(ZellWindowTest, InputThatIsNoClickOnALinkLeavesNothingForThePageToSpend)
{
    // The page tries another site four times a second, and once more 1.5 s after a click that only
    // changes its own history.
    town.setHttp("/", {200,
                       R"(<!doctype html><meta charset="utf-8"><body>
<p id="text" style="height:30px">plain text</p>
<input id="field" style="display:block;height:30px">
<iframe id="frame" src="/inner" style="display:block;width:300px;height:60px;border:0"></iframe>
<button id="spa" style="display:block;height:30px">spa</button>
<a id="link" href="https://elsewhere.example/link" style="display:block;height:30px">link</a>
<script>
  setInterval(function () { location.href = 'https://elsewhere.example/poll'; }, 250);
  document.getElementById('spa').addEventListener('click', function () {
    history.pushState({}, '', '/spa');
    setTimeout(function () { location.href = 'https://elsewhere.example/later'; }, 1500);
  });
</script></body>)",
                       "text/html; charset=utf-8",
                       {}});
    town.setHttp("/inner",
                 {200,
                  "<!doctype html><body style=\"margin:0\"><a href=\"https://elsewhere.example/framed\" "
                  "style=\"display:block;height:60px\">framed</a></body>",
                  "text/html; charset=utf-8",
                  {}});
    // The page's own tries stop its load before it is complete: it is ready, not loaded.
    open();
    ASSERT_TRUE(waitLogged("桥接就绪"));

    // After each input the page tries again, twice: a try the input let through would have been the
    // first.
    const QString poll = QStringLiteral("https://elsewhere.example/poll");
    click("text");
    ASSERT_TRUE(refusedAgain(poll, 2));
    click("field");
    QTest::keyClicks(input(), "hello");
    ASSERT_TRUE(refusedAgain(poll, 2));
    click("text", Qt::RightButton);
    waitFor([] { return QApplication::activePopupWidget() != nullptr; }); // the view's menu
    QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : input(),
                    Qt::Key_Escape);
    QTest::keyClick(input(), Qt::Key_Escape);
    ASSERT_TRUE(refusedAgain(poll, 2));
    EXPECT_TRUE(workspace.opened.isEmpty()) << workspace.opened.value(0).toString().toStdString();

    // A link inside a frame is the user's click as well, and leaves once; the top page's tries after it
    // are the page's.
    click("frame");
    ASSERT_TRUE(waitFor([&] { return !workspace.opened.isEmpty(); }));
    ASSERT_TRUE(refusedAgain(poll, 3));
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("https://elsewhere.example/framed")});
    workspace.opened.clear();

    click("spa");
    ASSERT_TRUE(waitLogged("没有打开页面自己要去的地址：https://elsewhere.example/later"));
    EXPECT_TRUE(workspace.opened.isEmpty()) << workspace.opened.value(0).toString().toStdString();

    // A long press on a link, with the page trying all the while, sends the link and nothing else.
    const QPoint link = centre("link");
    QTest::mousePress(input(), Qt::LeftButton, {}, link);
    ASSERT_TRUE(refusedAgain(poll, 1)); // the page tries while the button is held
    QTest::mouseRelease(input(), Qt::LeftButton, {}, link);
    ASSERT_TRUE(waitFor([&] { return !workspace.opened.isEmpty(); }));
    ASSERT_TRUE(refusedAgain(poll, 2));
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("https://elsewhere.example/link")});
}

TEST_F(ZellWindowTest, AnUnreachableTownShowsTheFailedSplashAndRetryLoadsAgain)
{
    town.stop();
    open();
    ASSERT_TRUE(waitFor([&] { return zell->splash()->failed(); }));
    EXPECT_EQ(status(), "连不上小镇（服务器拒绝连接）\n检查一下网络，或者稍后再试。");
    EXPECT_TRUE(zell->splash()->retryButton()->isVisible());
    EXPECT_FALSE(zell->splash()->dots()->isVisible());
    EXPECT_TRUE(log.has("打不开：服务器拒绝连接"));

    ASSERT_TRUE(town.restart());
    QTest::mouseClick(zell->splash()->retryButton(), Qt::LeftButton);
    EXPECT_EQ(status(), "正在推开宫门…");
    EXPECT_TRUE(zell->splash()->dots()->isVisible());
    EXPECT_EQ(count("载入 "), 2);
    ASSERT_TRUE(loadedAndUncovered());
}

TEST_F(ZellWindowTest, AfterTheFirstPageAFailingPageStillShowsTheSplashUntilTheNextOneLoads)
{
    open();
    ASSERT_TRUE(loadedAndUncovered());
    zell->page()->load(QUrl(town.base() + "broken"));
    ASSERT_TRUE(waitFor([&] { return zell->splash()->isVisible() && zell->splash()->failed(); }));
    EXPECT_EQ(status(), "页面没能打开（服务器回了 500）");
    EXPECT_TRUE(log.has("页面出错：服务器回了 500"));

    zell->page()->load(QUrl(town.base() + "plaza"));
    ASSERT_TRUE(waitFor([&] { return zell->splash()->isHidden(); }));
    EXPECT_TRUE(log.has("载入完成：" + town.base() + "plaza"));
}

TEST_F(ZellWindowTest, AnErrorStatusWithAPageOfItsOwnIsShownLikeAnyPage)
{
    // The town's own pages for a missing or failing address are shown, not covered by the splash.
    const QByteArray notHere = "<!doctype html><meta charset=\"utf-8\"><body>这里没有东西</body>";
    town.setHttp("/", {404, notHere, "text/html; charset=utf-8", {}});
    town.setHttp("/busy", {503, "<!doctype html><body><img src=\"/x.png\"></body>", "text/html", {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    EXPECT_TRUE(log.has("载入完成：" + town.base()));

    zell->page()->load(QUrl(town.base() + "busy"));
    ASSERT_TRUE(waitLogged("载入完成：" + town.base() + "busy"));
    EXPECT_TRUE(zell->splash()->isHidden());
    EXPECT_FALSE(log.has("页面出错："));
}

TEST_F(ZellWindowTest, AnEndedPageProcessIsReloadedBehindTheSplash)
{
    open();
    ASSERT_TRUE(loadedAndUncovered());
    const qint64 pid = zell->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitLogged("网页进程被系统回收，重新载入"));
    EXPECT_TRUE(zell->splash()->isVisible());
    EXPECT_EQ(status(), "页面被系统回收了，正在重开…");
    EXPECT_FALSE(zell->splash()->failed());
    ASSERT_TRUE(waitFor([&] { return count("载入完成：") == 2 && zell->splash()->isHidden(); }));
}

TEST_F(ZellWindowTest, AServerThatNeverAnswersTimesOutButASlowPictureDoesNot)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString silentBase = QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort());
    testsupport::FakeMainQueue queue;

    // The town answers; one picture on the page never comes.
    town.setHttp("/", {200,
                       "<!doctype html><body>town<img src=\"" + silentBase.toUtf8() + "x.png\"></body>",
                       "text/html; charset=utf-8",
                       {}});
    open();
    ASSERT_TRUE(waitLogged("桥接就绪"));
    queue.advance(ZellWindowController::kLoadTimeout + 1);
    EXPECT_FALSE(zell->splash()->failed());
    EXPECT_FALSE(log.has("打不开："));

    // A server that takes the connection and never answers.
    Config::setServerString(silentBase);
    zell.reset();
    make();
    // The load's start, which shows the loading splash again, has come before the time runs out.
    bool started = false;
    QObject::connect(zell->page(), &QWebEnginePage::loadingChanged, [&](const QWebEngineLoadingInfo& info) {
        started = started || info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    });
    zell->load();
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections() && started; }));
    queue.advance(ZellWindowController::kLoadTimeout - 0.5);
    EXPECT_FALSE(zell->splash()->failed());
    queue.advance(0.5);
    EXPECT_TRUE(zell->splash()->failed());
    EXPECT_EQ(status(), "连不上小镇（连接超时）\n检查一下网络，或者稍后再试。");
    EXPECT_TRUE(log.has("打不开：连接超时"));
}

TEST_F(ZellWindowTest, ReloadAndGoHomeLoadWhatTheyShould)
{
    make();
    zell->reload();
    EXPECT_EQ(log.lines().value(0), "载入 " + town.base()) << "nothing loaded yet: reload loads";
    ASSERT_TRUE(loadedAndUncovered());

    zell->reload();
    ASSERT_TRUE(waitFor([&] { return count("载入完成：") == 2; }));
    EXPECT_EQ(count("载入 "), 1) << "a reload writes no line of its own";

    TownServer other;
    other.setHttp("/", {200, kPlaza, "text/html; charset=utf-8", {}});
    Config::setServerString(other.base());
    zell->goHome();
    EXPECT_TRUE(log.has("载入 " + other.base()));
    ASSERT_TRUE(waitLogged("载入完成：" + other.base()));
}

TEST_F(ZellWindowTest, ClosingTheLastShownWindowRemovesTheBadge)
{
    make();
    QWidget ball;
    ball.show();
    badge.set("5");
    zell->window()->close();
    EXPECT_EQ(badge.label(), "5");

    ball.hide();
    zell->window()->show();
    zell->window()->close();
    EXPECT_EQ(badge.label(), std::nullopt);
    EXPECT_FALSE(zell->window()->isVisible());
}

TEST_F(ZellWindowTest, TheInspectorOpensInAWindowOfItsOwn)
{
    open();
    ASSERT_TRUE(loadedAndUncovered());
    zell->inspect();
    ASSERT_TRUE(zell->devTools());
    EXPECT_TRUE(zell->devTools()->isVisible());
    EXPECT_EQ(zell->page()->devToolsPage(), zell->devTools()->page());
    ASSERT_TRUE(waitFor([&] { return zell->devTools()->page()->url().scheme() == "devtools"; }));
    EXPECT_TRUE(workspace.opened.isEmpty());
}
