// The town web window with the real engine: what leaves it. Clicks on links in frames of any origin,
// addresses without their user and password, the context menu, and the names downloads are saved under.
#include "ZellWindowFixture.h"

#include <QApplication>
#include <QMenu>

using webtest::ZellWindowTest;
using namespace webtest;
using namespace Qt::StringLiterals;

TEST_F(ZellWindowTest, AClickOnALinkInAFrameLeavesOnceWhereverTheFrameComesFrom)
{
    // A frame of the town's own origin and one of another origin on the town's host, each with a plain
    // link, one for the top window, one for a new window and a download link, and a button. After each
    // click the frame tries on its own: the link's address again, and an address of its own.
    TownServer foreign;
    const auto frame = [](const QString& tag) {
        return QStringLiteral(R"HTML(<!doctype html><meta charset="utf-8"><body style="margin:0">
<a id="plain" href="https://elsewhere.example/%1-plain" style="display:block;height:30px">plain</a>
<a id="top" target="_top" href="https://elsewhere.example/%1-top" style="display:block;height:30px">top</a>
<a id="blank" target="_blank" href="https://elsewhere.example/%1-blank" style="display:block;height:30px">blank</a>
<a id="file" download href="/files/%1.pdf" style="display:block;height:30px">file</a>
<button id="button" style="display:block;height:30px;width:100px;margin:0;padding:0">button</button>
<script>
  document.addEventListener('click', function (event) {
    var link = event.target.closest('a');
    setTimeout(function () {
      if (link && link.id === 'plain') location.href = link.href;
      else if (!link) location.href = 'https://elsewhere.example/%1-own';
    }, 300);
  });
</script></body>)HTML")
            .arg(tag)
            .toUtf8();
    };
    town.setHttp("/frame", {200, frame("same"), "text/html; charset=utf-8", {}});
    town.setHttp("/files/same.pdf", {200, "%PDF-same", "application/pdf", {}});
    foreign.setHttp("/frame", {200, frame("foreign"), "text/html; charset=utf-8", {}});
    foreign.setHttp("/files/foreign.pdf", {200, "%PDF-foreign", "application/pdf", {}});
    town.setHttp(
        "/", {200,
              "<!doctype html><body style=\"margin:0\">"
              "<iframe id=\"same\" src=\"/frame\" style=\"display:block;width:400px;height:160px;border:0\">"
              "</iframe><iframe id=\"foreign\" src=\"" +
                  foreign.base().toUtf8() +
                  "frame\" style=\"display:block;width:400px;height:160px;border:0\"></iframe></body>",
              "text/html; charset=utf-8",
              {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    // The middle of a frame's n-th row (30 pixels each).
    const auto row = [&](const QString& frameId, int n) {
        const QVariantList at =
            js(QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                              "return [r.x+50,r.y];})()")
                   .arg(frameId))
                .toList();
        return QPoint(at.value(0).toInt(), at.value(1).toInt() + 30 * n + 15);
    };
    QList<QUrl> expected;
    for (const QString tag : {"same", "foreign"}) {
        const QString& frameId = tag;
        const QString base = "https://elsewhere.example/" + tag;
        for (const auto& [n, suffix] :
             QList<std::pair<int, QString>>{{0, "-plain"}, {1, "-top"}, {2, "-blank"}}) {
            QTest::mouseClick(input(), Qt::LeftButton, {}, row(frameId, n));
            expected << QUrl(base + suffix);
            ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == expected.size(); }))
                << (tag + suffix).toStdString() << " " << log.lines().join('|').toStdString();
        }
        // The frame's own try at the plain link's address, after the user's click had used it.
        EXPECT_TRUE(waitLogged(kRefused + base + "-plain")) << tag.toStdString();
        QTest::mouseClick(input(), Qt::LeftButton, {}, row(frameId, 3));
        ASSERT_TRUE(waitLogged("下载完成：" + file(tag + ".pdf"))) << log.lines().join('|').toStdString();
        QTest::mouseClick(input(), Qt::LeftButton, {}, row(frameId, 4));
        EXPECT_TRUE(waitLogged(kRefused + base + "-own")) << tag.toStdString();
    }
    ASSERT_TRUE(navigationsCaughtUp());
    EXPECT_EQ(workspace.opened, expected);
    EXPECT_EQ(testsupport::readFile(file("same.pdf")), "%PDF-same");
    EXPECT_EQ(testsupport::readFile(file("foreign.pdf")), "%PDF-foreign");
    EXPECT_EQ(zell->page()->url(), QUrl(town.base()));
    // Nobody blames the page for the user's own clicks.
    for (const QUrl& url : expected)
        EXPECT_EQ(count(kRefused + url.toString()), url.path().endsWith("-plain") ? 1 : 0)
            << url.toString().toStdString();
}

namespace {

// The texts of a menu's items, separators left out, and whether each is enabled.
QStringList itemTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text() + (action->isEnabled() ? "" : "（灰）");
    }
    return texts;
}

QAction* item(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

TEST_F(ZellWindowTest, AddressesLeaveTheWindowWithoutTheirUserAndPassword)
{
    // Every way an address leaves: a click (to the browser, as a new window too), a refused page
    // address and a refused download in the log, a page loaded by a click in the log.
    town.setHttp("/", {200,
                       linkPage({{"out", "https://alice:hunter2@elsewhere.example/a?q=1#f"},
                                 {"blank", "https://bob:pw2@elsewhere.example/b"},
                                 {"mail", "mailto:mayor@town.example"},
                                 {"home", town.base().replace("http://", "http://dave:pw4@") + "plaza"}})
                           .replace("id=\"blank\"", "id=\"blank\" target=\"_blank\""),
                       "text/html; charset=utf-8",
                       {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    ASSERT_TRUE(waitLogged("桥接就绪"));
    for (const QString id : {"out", "blank", "mail"}) {
        const qsizetype before = workspace.opened.size();
        click(id);
        ASSERT_TRUE(waitFor([&] { return workspace.opened.size() == before + 1; })) << id.toStdString();
    }
    EXPECT_EQ(workspace.opened,
              (QList<QUrl>{QUrl("https://elsewhere.example/a?q=1#f"), QUrl("https://elsewhere.example/b"),
                           QUrl("mailto:mayor@town.example")}));

    js("location.href = 'https://carol:pw3@elsewhere.example/own'; 1");
    EXPECT_TRUE(waitLogged(kRefused + "https://elsewhere.example/own"));
    js("var a = document.createElement('a'); a.download = 'x.pdf'; a.href = '" +
       town.base().replace("http://", "http://erin:pw5@") +
       "files/report.pdf'; document.body.appendChild(a); a.click(); 1");
    EXPECT_TRUE(waitLogged(kNotSaved + town.base() + "files/report.pdf"));

    click("home");
    ASSERT_TRUE(waitFor([&] { return zell->page()->url().path() == "/plaza"; }));
    EXPECT_TRUE(waitLogged("载入完成：" + town.base() + "plaza"));
    for (const QString& line : log.lines()) {
        for (const QString password : {"hunter2", "pw2", "pw3", "pw4", "pw5"})
            EXPECT_FALSE(line.contains(password)) << line.toStdString();
    }
}

TEST_F(ZellWindowTest, TheContextMenuOffersOnlyWhatWorksInChinese)
{
    town.setHttp("/", {200,
                       linkPage({{"out", "https://alice:hunter2@elsewhere.example/a"},
                                 {"script", "javascript:void(0)"},
                                 {"mail", "mailto:mayor@town.example"}}) +
                           "<p id=\"text\" style=\"height:30px\">plain words</p>"
                           "<input id=\"field\" value=\"typed\">",
                       "text/html; charset=utf-8",
                       {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    ASSERT_TRUE(waitLogged("桥接就绪"));
    // Right-clicks the element and returns the menu that came, or none.
    const auto menuOn = [&](const QString& id) -> QMenu* {
        if (QWidget* open = QApplication::activePopupWidget())
            open->close();
        QTest::mouseClick(input(), Qt::RightButton, {}, centre(id));
        waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };

    QMenu* menu = menuOn("out");
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemTexts(menu), (QStringList{"复制（灰）", "粘贴（灰）", "全选", "复制链接地址", "用浏览器打开",
                                           "重新载入", "检查元素"}));
    item(menu, "复制链接地址")->trigger();
    EXPECT_EQ(workspace.clipboard, "https://elsewhere.example/a");
    menu = menuOn("out");
    ASSERT_TRUE(menu);
    item(menu, "用浏览器打开")->trigger();
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl("https://elsewhere.example/a")});

    // A mail link opens in the mail program; an address the desktop may not open is only copied.
    menu = menuOn("mail");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(item(menu, "用浏览器打开"));
    menu = menuOn("script");
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemTexts(menu),
              (QStringList{"复制（灰）", "粘贴（灰）", "全选", "复制链接地址", "重新载入", "检查元素"}));

    // Off a link: the edit items as the engine can do them there, and nothing about links.
    js("getSelection().selectAllChildren(document.getElementById('text')); 1");
    menu = menuOn("text");
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemTexts(menu), (QStringList{"复制", "粘贴（灰）", "全选", "重新载入", "检查元素"}));
    item(menu, "重新载入")->trigger();
    ASSERT_TRUE(waitFor([&] { return count("载入完成：") == 2; }));
    click("field");
    menu = menuOn("field");
    ASSERT_TRUE(menu);
    EXPECT_EQ(itemTexts(menu).mid(0, 3), (QStringList{"复制（灰）", "粘贴", "全选"}));
    menu->close();
    EXPECT_EQ(workspace.opened.size(), 1);
}

TEST_F(ZellWindowTest, DownloadNamesLoseDirectionMarksAndControlsOnBothPaths)
{
    // Each name arrives by the engine's download (the server's Content-Disposition) and by the page
    // bridge (a data link's download attribute).
    struct Case {
        QString sent;
        QString saved;
        QString savedAgain; // the free name of the second
    };
    const QList<Case> cases = {
        {u"报告\u202Efdp.exe"_s, u"报告fdp.exe"_s, u"报告fdp 2.exe"_s},
        {u"a\u2066b\u2069\u200E\u200Fc.txt"_s, u"abc.txt"_s, u"abc 2.txt"_s},
        {u"line\nbreak\t.txt"_s, u"linebreak.txt"_s, u"linebreak 2.txt"_s},
        {u"\u061C\u202D.hidden\u001B"_s, u"hidden"_s, u"hidden 2"_s},
    };
    QList<std::pair<QString, QString>> links;
    for (int i = 0; i < cases.size(); ++i) {
        const QString path = QStringLiteral("/files/n%1").arg(i);
        town.setHttp(path.toUtf8(),
                     {200, "server", "application/octet-stream", {},
                      "Content-Disposition: attachment; filename*=UTF-8''" +
                          cases[i].sent.toUtf8().toPercentEncoding() + "\r\n"});
        links.append({QStringLiteral("file%1").arg(i), path});
        links.append({QStringLiteral("data%1").arg(i), QStringLiteral("data:text/plain,page")});
    }
    QByteArray page = linkPage(links);
    for (int i = 0; i < cases.size(); ++i) {
        // The attribute's value as the page writes it: every character a reference of its own.
        QString attribute;
        for (const char32_t c : cases[i].sent.toUcs4())
            attribute += QStringLiteral("&#%1;").arg(uint(c));
        page.replace(QStringLiteral("id=\"data%1\"").arg(i).toUtf8(),
                     QStringLiteral("id=\"data%1\" download=\"%2\"").arg(i).arg(attribute).toUtf8());
    }
    town.setHttp("/", {200, page, "text/html; charset=utf-8", {}});
    open();
    ASSERT_TRUE(loadedAndUncovered());
    ASSERT_TRUE(waitLogged("桥接就绪"));
    QStringList expected;
    for (int i = 0; i < cases.size(); ++i) {
        const int done = count("下载完成：");
        click(QStringLiteral("file%1").arg(i));
        ASSERT_TRUE(waitFor([&] { return count("下载完成：") == done + 1; })) << i;
        const int stored = count("存图：");
        click(QStringLiteral("data%1").arg(i));
        ASSERT_TRUE(waitFor([&] { return count("存图：") == stored + 1; })) << i;
        expected << cases[i].saved << cases[i].savedAgain;
    }
    letTheEngineFinishItsFiles();
    QStringList names = saved();
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
}
