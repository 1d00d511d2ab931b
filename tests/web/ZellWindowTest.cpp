// The town web window with the real web engine on the test display, against the development town
// server in this process: the page loads behind the splash, the page bridge speaks, data links and
// downloads land in the Downloads folder, and addresses elsewhere go to the desktop only when the user
// clicked them.
#include "WebTestSupport.h"
#include "ZellWindowFixture.h"
#include "kit/FileNames.h"
#include "platform/PartialFiles.h"
#include "session/Config.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnv.h"
#include "support/TownServer.h"
#include "web/PageBridge.h"
#include "web/SplashView.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::TownServer;
using webtest::ZellWindowTest;
using namespace webtest;

namespace {

// A server on the town's host whose files never arrive whole: each answer promises more bytes than it
// sends, then hangs up, or sends nothing more.
class ShortFiles {
public:
    struct File {
        QByteArray promised; // the Content-Length
        QByteArray sent;
        bool hangUp = true;
    };
    explicit ShortFiles(QMap<QString, File> files) : files_(std::move(files))
    {
        listening_ = server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray head = socket->readAll();
                const QByteArray path = head.mid(4, head.indexOf(' ', 4) - 4); // after "GET "
                const File file = files_.value(QString::fromUtf8(path));
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    file.promised + "\r\n\r\n" + file.sent);
                if (file.hangUp)
                    socket->disconnectFromHost();
            });
        });
    }
    bool listening() const { return listening_; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

private:
    QMap<QString, File> files_;
    QTcpServer server_;
    bool listening_ = false;
};

} // namespace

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

TEST_F(ZellWindowTest, DataLinksAndDownloadsLandInTheDownloadsFolderUnderFreeNames)
{
    {
        QFile mine(file("report.pdf"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
    }
    open();
    ASSERT_TRUE(loadedAndUncovered());
    ASSERT_TRUE(waitLogged("桥接就绪"));

    // The script injected once more into the same page sets up nothing more.
    zell->page()->runJavaScript(PageBridge::pageBridgeScript(), QWebEngineScript::ApplicationWorld);
    click("data");
    ASSERT_TRUE(waitLogged("存图：" + file("note.txt") + "（11 字节）"));
    EXPECT_EQ(testsupport::readFile(file("note.txt")), "hello world");
    EXPECT_EQ(js("window.pageClicks").toInt(), 0)
        << "the page's own click handler does not see the saved link";
    ASSERT_TRUE(bridgeCaughtUp());
    EXPECT_EQ(count("存图："), 1);
    EXPECT_EQ(count("桥接就绪"), 1);

    click("blob");
    ASSERT_TRUE(waitLogged("存图：" + file("blob.txt")));
    EXPECT_EQ(testsupport::readFile(file("blob.txt")), "blob bytes");

    click("unnamed");
    ASSERT_TRUE(waitLogged("存图：" + file("青苔坞.png")));
    EXPECT_EQ(testsupport::readFile(file("青苔坞.png")), "abc");

    click("file");
    ASSERT_TRUE(waitLogged("下载完成："));
    EXPECT_TRUE(log.has("下载完成：" + file("report 2.pdf"))) << log.lines().join('|').toStdString();
    EXPECT_EQ(testsupport::readFile(file("report 2.pdf")), "%PDF-fake");
    EXPECT_EQ(testsupport::readFile(file("report.pdf")), "mine");
    EXPECT_EQ(workspace.revealed,
              (QStringList{file("note.txt"), file("blob.txt"), file("青苔坞.png"), file("report 2.pdf")}));
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"blob.txt", "note.txt", "report 2.pdf", "report.pdf", "青苔坞.png"}));
    EXPECT_EQ(zell->page()->url(), QUrl(town.base())) << "the download did not replace the page";
    EXPECT_TRUE(workspace.opened.isEmpty());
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

TEST_F(ZellWindowTest, AClickOnAButtonLetsThePageSaveNothing)
{
    // The button the user clicks starts every kind of download by script: download links to data,
    // blob and town addresses, an address that answers with an attachment, the same in a frame, and a
    // data link 3 s later.
    town.setHttp("/", {200,
                       R"(<!doctype html><meta charset="utf-8"><body>
<button id="button" style="display:block;height:30px">button</button>
<script>
  function fetchLink(href, name) {
    var a = document.createElement('a');
    a.href = href;
    a.download = name;
    document.body.appendChild(a);
    a.click();
  }
  document.getElementById('button').addEventListener('click', function () {
    fetchLink('data:text/plain,data', 'data.txt');
    fetchLink(URL.createObjectURL(new Blob(['blob'])), 'blob.txt');
    fetchLink('/files/report.pdf', 'report.pdf');
    var frame = document.createElement('iframe');
    frame.src = '/files/attached.bin';
    document.body.appendChild(frame);
    setTimeout(function () { fetchLink('data:text/plain,late', 'late.txt'); }, 3000);
    setTimeout(function () { location.href = '/files/attached.bin'; }, 200);
  });
</script></body>)",
                       "text/html; charset=utf-8",
                       {}});
    town.setHttp("/files/attached.bin", {200,
                                         "attached",
                                         "application/octet-stream",
                                         {},
                                         "Content-Disposition: attachment; filename=\"attached.bin\"\r\n"});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    ASSERT_TRUE(waitLogged("桥接就绪"));
    click("button");
    ASSERT_TRUE(waitLogged("没有保存页面自己要下的文件：data:text/plain,late"))
        << log.lines().join('|').toStdString();
    ASSERT_TRUE(bridgeCaughtUp());
    ASSERT_TRUE(downloadsCaughtUp());
    EXPECT_GE(count("没有保存页面自己要下的文件："), 5) << log.lines().join('|').toStdString();
    EXPECT_EQ(count("存图："), 0);
    EXPECT_EQ(count("下载完成："), 0);
    EXPECT_TRUE(workspace.revealed.isEmpty());
    EXPECT_TRUE(saved().isEmpty()) << saved().join('|').toStdString();
}

TEST_F(ZellWindowTest, OnlyTheUsersClickOnADownloadLinkSavesAFile)
{
    // On loading, the page clicks its download links by script, a link of its own that is in no
    // document, and goes to a file.
    town.setHttp("/", {200,
                       R"(<!doctype html><body>
<a id="data" download="note.txt" href="data:text/plain,hello%20world" style="display:block;height:30px">data</a>
<a id="file" download href="/files/report.pdf" style="display:block;height:30px">file</a>
<a id="go" href="/go" style="display:block;height:30px">go</a>
<script>
  window.addEventListener('load', function () {
    for (var i = 0; i < 5; i++) document.getElementById('data').click();
    document.getElementById('file').click();
    var loose = document.createElement('a');
    loose.download = 'loose.txt';
    loose.href = 'data:text/plain,loose';
    loose.click();
    setTimeout(function () { location.href = '/files/report.pdf'; }, 100);
  });
</script></body>)",
                       "text/html; charset=utf-8",
                       {}});
    // A town link that leads, through a redirect, to a file.
    town.setHttp("/go", {302, "", "text/html", (town.base() + "files/other.bin").toUtf8()});
    town.setHttp("/files/other.bin", {200, "other", "application/octet-stream", {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    ASSERT_TRUE(waitFor([&] { return count("没有保存页面自己要下的文件：") >= 2; }))
        << log.lines().join('|').toStdString();
    // The page's last try, a file it goes to after 100 ms, has been turned down as well.
    ASSERT_TRUE(waitFor([&] { return count(kNotSaved + town.base() + "files/report.pdf") >= 2; }))
        << log.lines().join('|').toStdString();
    ASSERT_TRUE(bridgeCaughtUp());
    ASSERT_TRUE(downloadsCaughtUp());
    EXPECT_EQ(count("存图："), 0);
    EXPECT_EQ(count("下载完成："), 0);
    EXPECT_TRUE(workspace.revealed.isEmpty());
    EXPECT_TRUE(
        QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    click("data");
    ASSERT_TRUE(waitLogged("存图：" + file("note.txt")));
    click("file");
    ASSERT_TRUE(waitLogged("下载完成：" + file("report.pdf")));
    click("go");
    ASSERT_TRUE(waitLogged("下载完成：" + file("other.bin")));
    ASSERT_TRUE(bridgeCaughtUp());
    ASSERT_TRUE(downloadsCaughtUp());
    EXPECT_EQ(count("存图："), 1);
    EXPECT_EQ(count("下载完成："), 2);
    EXPECT_EQ(workspace.revealed, (QStringList{file("note.txt"), file("report.pdf"), file("other.bin")}));
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"note.txt", "other.bin", "report.pdf"}));
}

TEST_F(ZellWindowTest, SuggestedNamesAreSavedVisibleShortAndWithTheUsersMode)
{
    const QByteArray longName = QString(100, QChar(u'长')).toUtf8().toPercentEncoding() + ".txt";
    const auto attachment = [](const QByteArray& disposition) {
        return TownServer::HttpReply{200,
                                     "bytes",
                                     "application/octet-stream",
                                     {},
                                     "Content-Disposition: attachment; " + disposition + "\r\n"};
    };
    town.setHttp("/files/dot", attachment("filename=\".bashrc\""));
    town.setHttp("/files/staging", attachment("filename*=UTF-8''" +
                                              QString(".青苔坞下载中-Ab12Cd").toUtf8().toPercentEncoding()));
    town.setHttp("/files/long", attachment("filename*=UTF-8''" + longName));
    town.setHttp("/", {200,
                       linkPage({{"dot", "/files/dot"},
                                 {"staging", "/files/staging"},
                                 {"long", "/files/long"},
                                 {"data", "data:text/plain,x"}})
                           .replace("href=\"data:", "download=\"x.txt\" href=\"data:"),
                       "text/html; charset=utf-8",
                       {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    ASSERT_TRUE(waitLogged("桥接就绪"));
    for (const QString id : {"dot", "staging", "long"}) {
        const int done = count("下载完成：");
        click(id);
        ASSERT_TRUE(waitFor([&] { return count("下载完成：") == done + 1; })) << id.toStdString();
    }
    click("data");
    ASSERT_TRUE(waitLogged("存图："));
    const QString shortened = safeFileName(QString(100, QChar(u'长')) + ".txt");
    QStringList expected = {"bashrc", "x.txt", "青苔坞下载中-Ab12Cd", shortened};
    QStringList names = saved();
    expected.sort();
    names.sort();
    EXPECT_EQ(names, expected);

    // The engine's downloads and the bridge's saves are the user's files alike.
    const mode_t umask = ::umask(0);
    ::umask(umask);
    for (const QString& name : saved()) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~umask) << name.toStdString();
    }
    // What a later start sweeps away is never a finished download.
    platform::removeStalePartials(downloads.path(), QDateTime::currentMSecsSinceEpoch() + 60000);
    EXPECT_EQ(saved().size(), 4);
}

TEST_F(ZellWindowTest, ADownloadCutShortIsLoggedAndLeavesNothing)
{
    // Downloads the server cuts short, one of ten bytes and four of 5 MB of a promised 300 MB. The
    // engine tries each again a few times before it gives up, and can still move its part file for a
    // moment after it reported the failure: nothing may be left in the Downloads folder after that.
    ShortFiles cutting({{"/small.bin", {"100000", "only ten b"}},
                        {"/big.bin", {"314572800", QByteArray(5 * 1024 * 1024, 'x')}}});
    ASSERT_TRUE(cutting.listening());
    town.setHttp("/", {200,
                       linkPage({{"small", cutting.url("/small.bin")}, {"big", cutting.url("/big.bin")}}),
                       "text/html; charset=utf-8",
                       {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    const QStringList order = {"small", "big", "big", "big", "big"};
    for (int i = 0; i < order.size(); ++i) {
        click(order.at(i));
        ASSERT_TRUE(waitFor([&] { return count("下载失败：") == i + 1; }))
            << log.lines().join('|').toStdString();
    }
    EXPECT_TRUE(log.has("下载失败：服务器出了问题，文件没下完"));
    letTheEngineFinishItsFiles();
    EXPECT_FALSE(log.has("下载完成："));
    EXPECT_TRUE(workspace.revealed.isEmpty());
    EXPECT_TRUE(workspace.opened.isEmpty());
    const QStringList left =
        QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join('|').toStdString() << " " << log.lines().join('|').toStdString();
}

TEST_F(ZellWindowTest, ADownloadStillRunningWhenTheWindowGoesLeavesNothing)
{
    ShortFiles stalling({{"/slow.bin", {"314572800", QByteArray(1024 * 1024, 'x'), false}}});
    ASSERT_TRUE(stalling.listening());
    town.setHttp("/", {200, linkPage({{"slow", stalling.url("/slow.bin")}}), "text/html; charset=utf-8", {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    click("slow");
    const auto entries = [&] {
        return QDir(downloads.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // Under way: the reserved name and the engine's part file, with what has come so far.
    ASSERT_TRUE(waitFor([&] {
        const QFileInfoList now = entries();
        return std::any_of(now.begin(), now.end(),
                           [](const QFileInfo& f) { return f.size() >= 1024 * 1024; });
    }));
    zell.reset();
    EXPECT_TRUE(waitFor([&] { return entries().isEmpty(); }, 5000));
    letTheEngineFinishItsFiles();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_FALSE(log.has("下载完成："));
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
