#pragma once

// The town web window with the real web engine on the test display, against the development town
// server in this process: a window made for each test, its splash, log, badge, workspace and Downloads
// folder, and the clicks, scripts and barriers the tests drive it with.
#include "WebTestSupport.h"
#include "kit/FileNames.h"
#include "session/Config.h"
#include "support/FakeWorkspace.h"
#include "session/SessionEnv.h"
#include "support/TownServer.h"
#include "web/PageBridge.h"
#include "web/SplashView.h"
#include "web/ZellWindow.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace webtest {

using testsupport::TownServer;

inline constexpr int kWaitMs = 20000;
inline const QString kRefused = QStringLiteral("没有打开页面自己要去的地址：");
inline const QString kNotSaved = QStringLiteral("没有保存页面自己要下的文件：");
// In the addresses the barriers send the page to.
inline const QString kBarrierMark = QStringLiteral("caught-up-");

inline const QByteArray kHome = R"(<!doctype html><html><head><meta charset="utf-8"><title>青苔坞</title>
<style>body{margin:0;font:16px sans-serif} a{display:block;height:30px;line-height:30px}</style></head>
<body><span id="mailBadge">5</span>
<a id="data" download="note.txt" href="data:text/plain,hello%20world">data</a>
<a id="blob" download="blob.txt" href="#">blob</a>
<a id="unnamed" download href="data:text/plain,abc">unnamed</a>
<a id="file" download href="/files/report.pdf">file</a>
<a id="out" href="https://elsewhere.example/x">out</a>
<a id="mail" href="mailto:mayor@town.example">mail</a>
<a id="blank" target="_blank" href="/plaza">blank</a>
<a id="plaza" href="/plaza">plaza</a>
<a id="redirector" href="/away">redirector</a>
<form action="https://elsewhere.example/search"><input name="q" value="青苔 坞"><button id="submit">go</button></form>
<script>
  window.pageClicks = 0;
  document.getElementById('data').addEventListener('click', function () { window.pageClicks++; });
  var blob = new Blob(['blob bytes'], {type: 'text/plain'});
  document.getElementById('blob').href = URL.createObjectURL(blob);
</script></body></html>)";

inline const QByteArray kPlaza =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>广场</title></head>
<body><span id="mailBadge" class="hidden">7</span>plaza</body></html>)";

// A page of links, one under the other, each with an id to click: (id, address) in order.
inline QByteArray linkPage(const QList<std::pair<QString, QString>>& links)
{
    QByteArray page = "<!doctype html><meta charset=\"utf-8\"><body>";
    for (const auto& [id, address] : links) {
        page += "<a id=\"" + id.toUtf8() + "\" style=\"display:block;height:30px\" href=\"" +
                address.toUtf8() + "\">" + id.toUtf8() + "</a>";
    }
    return page + "</body>";
}

// The engine's download threads can still rename or remove a file a moment after the download's end
// was reported, and say nothing when they have: nothing tells the test they are done, so it gives them
// two seconds before it looks at the Downloads folder.
inline void letTheEngineFinishItsFiles()
{
    QTest::qWait(2000);
}

class ZellWindowTest : public ::testing::Test {
protected:
    testsupport::ScopedPrefs prefs;
    TownServer town;
    testsupport::FakeWorkspace workspace;
    testsupport::ScopedDownloads downloads;
    webtest::BadgeProbe badge;
    testsupport::LogTail log;
    std::unique_ptr<ZellWindowController> zell;
    int marks_ = 0;

    ZellWindowTest()
    {
        Config::setServerString(town.base());
        town.setHttp("/", {200, kHome, "text/html; charset=utf-8", {}});
        town.setHttp("/plaza", {200, kPlaza, "text/html; charset=utf-8", {}});
        town.setHttp("/files/report.pdf", {200, "%PDF-fake", "application/octet-stream", {}});
        town.setHttp("/broken", {500, "", "text/html", {}});
        town.setHttp("/away", {302, "", "text/html", "https://elsewhere.example/redirected"});
    }
    ~ZellWindowTest() override { zell.reset(); }

    void make()
    {
        zell = std::make_unique<ZellWindowController>(QString(), QStringLiteral("青苔坞"), QSize(1280, 820));
        zell->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(zell->window()));
    }
    void open()
    {
        make();
        zell->load();
    }
    bool waitFor(const std::function<bool()>& test, int ms = kWaitMs) { return QTest::qWaitFor(test, ms); }
    bool waitLogged(const QString& prefix)
    {
        return waitFor([&] { return log.has(prefix); });
    }
    // Lines that begin with `prefix`; the barriers' own lines below do not count.
    int count(const QString& prefix) const
    {
        const QStringList lines = log.lines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.startsWith(prefix) && !l.contains(kBarrierMark);
        }));
    }
    // Returns once the page bridge has handled every message the page posted to it before: a badge
    // message posted behind them, from the bridge's own script world, has come through. The badge is
    // left as it was.
    bool bridgeCaughtUp()
    {
        const std::optional<QString> before = badge.label();
        const int n = !before ? 0 : *before == "99+" ? 100 : before->toInt();
        badge.set(QStringLiteral("…"));
        zell->page()->runJavaScript(
            QStringLiteral("window.webkit.messageHandlers.vek.postMessage({k: 'badge', n: %1})").arg(n),
            QWebEngineScript::ApplicationWorld);
        return waitFor([&] { return badge.label() == before; });
    }
    // Returns once the window has decided every navigation the page asked for before: one of the
    // page's own to an address elsewhere, asked for behind them, has been refused.
    bool navigationsCaughtUp()
    {
        const QString mark =
            QStringLiteral("https://elsewhere.example/") + kBarrierMark + QString::number(++marks_);
        js("location.href = '" + mark + "'; 1");
        return waitLogged(kRefused + mark);
    }
    // Returns once the window has decided every download the page started before: one the page
    // starts on its own behind them has been refused.
    bool downloadsCaughtUp()
    {
        const QString mark = QStringLiteral("data:text/plain,") + kBarrierMark + QString::number(++marks_);
        js("var a = document.createElement('a'); a.download = 'mark.txt'; a.href = '" + mark +
           "'; document.body.appendChild(a); a.click(); 1");
        return waitLogged(kNotSaved + mark);
    }
    // Waits until the page's own repeated try at `address` has been refused `times` more times.
    bool refusedAgain(const QString& address, int times)
    {
        const int before = count(kRefused + address);
        return waitFor([&] { return count(kRefused + address) >= before + times; });
    }
    bool loadedAndUncovered()
    {
        return waitFor([&] { return zell->loadedOnce() && zell->splash()->isHidden(); });
    }
    QVariant js(const QString& script)
    {
        QVariant result;
        bool done = false;
        zell->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        waitFor([&] { return done; });
        return result;
    }
    // The middle of the element with this id, in the view.
    QPoint centre(const QString& id)
    {
        const QVariantList at =
            js(QStringLiteral("(function(){var r=document.getElementById('%1')"
                              ".getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()")
                   .arg(id))
                .toList();
        EXPECT_EQ(at.size(), 2) << id.toStdString();
        return at.size() == 2 ? QPoint(at[0].toInt(), at[1].toInt()) : QPoint();
    }
    QWidget* input() const { return zell->webView()->focusProxy(); }
    void click(const QString& id, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint at = centre(id);
        QTest::mouseClick(input(), button, {}, at);
    }
    // Everything in the Downloads folder, hidden files included.
    QStringList saved() const
    {
        return QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString file(const QString& name) const { return downloads.path() + "/" + name; }
    QString status() const { return zell->splash()->statusLabel()->text(); }
};

} // namespace webtest
