// The town web window's downloads, with the real web engine on the test display against the development
// town server in this process: data links and downloads land in the Downloads folder under free names,
// visible, short and with the user's mode, only when the user clicked a download link; a download cut
// short or still running when the window goes leaves nothing.
#include "WebTestSupport.h"
#include "ZellWindowFixture.h"
#include "platform/PartialFiles.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnv.h"
#include "support/TownServer.h"
#include "web/PageBridge.h"

#include <QDateTime>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineScript>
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
