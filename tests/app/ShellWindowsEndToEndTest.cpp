// The real program against the development town server in this process, on the test display with a
// window manager, driven the way a user would drive it (xdotool): the town web window and the web engine
// it starts, a second start, a town link after rest, the sheets over the settings window, and Ctrl+Q.
// The program's log and a picture of the screen are kept in the build folder.
#include "ShellDriver.h"

TEST(ShellEndToEnd, TheStatusMenuOpensTheTownWebWindowAtTheHomePage)
{
    TownServer town;
    Config::setServerString(town.base());
    Program app;
    ASSERT_TRUE(app.pid() > 0);
    const KeepOnExit keep{"shell-web-last"};

    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    ASSERT_TRUE(ball);
    // Without a tray the ball's menu carries the status menu: its second item opens the town.
    ASSERT_TRUE(chooseFromBallMenu(app.pid(), *ball, 2));

    const std::optional<XWin> web = awaitWindow(
        app.pid(), [](const QRect& r) { return r.size() == QSize(1280, 820); }, 30000);
    ASSERT_TRUE(web);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("载入完成：" + town.base()); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("桥接就绪"); }, 10000));
    EXPECT_TRUE(logged("载入 " + town.base()));
    EXPECT_TRUE(town.httpRequests().contains("/"));
    ASSERT_TRUE(caughtUp(*web));
    keepArtefacts("shell-web");

    // Quitting from the web window ends the program cleanly.
    ASSERT_TRUE(activeIs(*web));
    key("ctrl+q");
    ASSERT_TRUE(app.process.waitForFinished(20000));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
}

namespace {

// Whether a process has the web engine's library mapped.
bool mapsEngine(qint64 pid)
{
    return testsupport::readFile("/proc/" + QString::number(pid) + "/maps").contains("libQt6WebEngineCore");
}

// The processes of this test's program that run the web engine: the helper and the engine's own
// processes under it, and any of them the helper may have left behind (they share the test's home
// folder; the engine's own write over the place of their environment, but not before they are seen
// under the helper).
class EngineProcesses {
public:
    explicit EngineProcesses(qint64 program) : program_(program) {}
    QList<qint64> running()
    {
        QList<qint64> tree{program_};
        for (qsizetype i = 0; i < tree.size(); ++i)
            tree << childrenOf(tree[i]);
        const QByteArray home = QByteArray(1, '\0') + "HOME=" + qgetenv("HOME") + '\0';
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (number && pid != QCoreApplication::applicationPid() && !tree.contains(pid) &&
                ('\0' + testsupport::readFile("/proc/" + entry + "/environ")).contains(home))
                tree << pid;
        }
        for (const qint64 pid : tree) {
            if (mapsEngine(pid))
                seen_.insert(pid);
        }
        QList<qint64> out;
        for (const qint64 pid : std::as_const(seen_)) {
            if (mapsEngine(pid))
                out << pid;
        }
        return out;
    }

private:
    qint64 program_;
    QSet<qint64> seen_;
};

} // namespace

TEST(ShellEndToEnd, TheWebEngineRunsOnlyWhileTheWebIsUsed)
{
    // The program itself is made without the engine.
    EXPECT_FALSE(run("ldd", {QStringLiteral(ORLOZELL_PROGRAM)}).contains("WebEngine"));
    TownServer town;
    Config::setServerString(town.base());
    Program app;
    const KeepOnExit keep{"shell-engine"};
    EngineProcesses engine(app.pid());
    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    ASSERT_TRUE(ball);
    EXPECT_FALSE(mapsEngine(app.pid()));

    // The token bridge reads through the web helper, which then ends and takes the engine along.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            engine.running();
            return logged("登录态：");
        },
        30000));
    EXPECT_TRUE(town.httpRequests().contains("/desk.html?probe=1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.running().isEmpty(); }, 30000))
        << engine.running().size();
    EXPECT_FALSE(mapsEngine(app.pid()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return childrenOf(app.pid()).isEmpty(); }, 10000)); // the helper too

    // The web window brings it back, in the helper, and closing the window ends it again.
    ASSERT_TRUE(chooseFromBallMenu(app.pid(), *ball, 2));
    const std::optional<XWin> web = awaitWindow(
        app.pid(), [](const QRect& r) { return r.size() == QSize(1280, 820); }, 30000);
    ASSERT_TRUE(web);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("载入完成：" + town.base()); }, 30000));
    EXPECT_GE(engine.running().size(), 2); // the helper and the engine's processes under it
    EXPECT_FALSE(mapsEngine(app.pid()));
    ASSERT_TRUE(activeIs(*web));
    key("alt+F4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.running().isEmpty(); }, 30000))
        << engine.running().size();
    EXPECT_FALSE(mapsEngine(app.pid()));
    EXPECT_EQ(app.process.state(), QProcess::Running);
}

TEST(ShellEndToEnd, WithoutATrayASecondStartEndsTheRestAndShowsTheBall)
{
    const Started app("shell-rest");
    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    ASSERT_TRUE(ball);

    // "藏起来 1 小时" from the ball's menu, which carries the status menu without a tray.
    ASSERT_TRUE(chooseFromBallMenu(app.pid(), *ball, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged("藏起来 1 小时"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowWhere(app.pid(), isBall); }, 5000));

    Program second;
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("回来了"); }, 10000));
    const std::optional<XWin> back = awaitWindow(app.pid(), isBall, 10000);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rect, ball->rect);
}

TEST(ShellEndToEnd, AfterRestATownLinkBringsTheBarBackWithTheChatThatCameAndNoTipLeftOver)
{
    const Backdrop behind(QColor(255, 0, 255));
    Started app("shell-rest-bar", demoTown);
    TownServer& town = app.town;
    const std::optional<XWin> bar = openBarAndLogIn(app, town, 1010);
    ASSERT_TRUE(bar);
    const QPoint bar0 = bar->rect.topLeft();

    // The pointer rests on the gear until its tip shows, and rests the program from the gear's menu.
    const QPoint gear = bar0 + QPoint(12 + 14, 12 + 2 * 27 + 12);
    run("xdotool", {"mousemove", "--sync", QString::number(gear.x() + 40), QString::number(gear.y())});
    ASSERT_TRUE(caughtUp(*bar));
    const QRect tip(bar0 + QPoint(48, 70), QSize(30, 16)); // inside the bubble right of the gear
    const QImage beforeTip = screenPicture();
    run("xdotool", {"mousemove", "--sync", QString::number(gear.x()), QString::number(gear.y())});
    const QImage tipShown =
        settledPicture(tip, [&](const QImage& p) { return sameIn(beforeTip, p, tip) < 0.5; });
    ASSERT_TRUE(openMenuAt(app.pid(), gear));
    chooseFromMenu(5); // "藏起来 1 小时", the pointer still on the gear
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged("藏起来 1 小时"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windowWhere(app.pid(), isBar); }, 5000));
    run("xdotool", {"mousemove", "--sync", "40", "40"});

    // Chat comes in while the bar is away.
    sayFromQingHe(town, 3);
    ASSERT_TRUE(readByProgram(town));

    // Without a tray a town link ends the rest.
    Program second({"orlo://town/open"});
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("回来了"); }, 10000));
    const std::optional<XWin> back = awaitWindow(app.pid(), isBar, 10000);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->rect, bar->rect);
    const QRect rows(bar0 + QPoint(54, 106 - 3 * 15), QSize(256, 3 * 15));
    const QImage woken = settledPicture(rows.united(tip), [&](const QImage& p) {
        return sameIn(tipShown, p, tip) < 0.5 && shareOf(p, rows, qRgb(255, 0, 255)) < 0.95;
    });
    woken.save(QStringLiteral(SHELL_E2E_ARTEFACTS) + "/shell-rest-bar-woken.png");

    // No tip beside the gear.
    EXPECT_LT(sameIn(tipShown, woken, tip), 0.5);
    // The chat log's rows show as they do once the pointer has crossed the bar.
    const QPoint floor = bar0 + QPoint(460, bar->rect.height() - 14);
    run("xdotool", {"mousemove", "--sync", QString::number(floor.x()), QString::number(floor.y())});
    ASSERT_TRUE(caughtUp(*back));
    run("xdotool", {"mousemove", "--sync", "40", "40"});
    // Once the column has faded out, what leaving the bar set going has run.
    const QRect column(bar0 + QPoint(12, 12), QSize(28, 134));
    const QImage crossed = settledPicture(
        rows.united(column), [&](const QImage& p) { return shareOf(p, column, qRgb(255, 0, 255)) == 1.0; });
    EXPECT_LT(shareOf(crossed, rows, qRgb(255, 0, 255)), 0.95);
    EXPECT_EQ(sameIn(woken, crossed, rows), 1.0);
}

TEST(ShellEndToEnd, OverTheSettingsWindowTheLogoutSheetAndTheGamePickerAreSeenWhereTheyTakeClicks)
{
    // Thirty people on the floor, as when the bar keeps the X server busiest.
    Started app("shell-sheets", [](TownServer& town) {
        demoTown(town);
        for (int i = 0; i < 27; ++i)
            town.addResident(QString("邻居%1").arg(i));
    });
    TownServer& town = app.town;
    const std::optional<XWin> bar = openBarAndLogIn(app, town, 1864);
    ASSERT_TRUE(bar);
    const QPoint gear = bar->rect.topLeft() + QPoint(12 + 14, 12 + 2 * 27 + 12);
    ASSERT_TRUE(clickColumnButton(*bar, gear));
    const auto isSettings = [](const QRect& r) { return r.size() == QSize(460, 552); };
    const std::optional<XWin> settings = awaitWindow(app.pid(), isSettings, 10000);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(caughtUp(*settings));

    // 我 → 退出登录: the question shows, with its red 退出, and 取消 answers it.
    click(settings->rect.topLeft() + QPoint(149, 396));
    const std::optional<XWin> sheet = awaitWindow(
        app.pid(), [](const QRect& r) { return r.width() == 380; }, 10000);
    ASSERT_TRUE(sheet);
    const QRect quit(sheet->rect.topLeft() + QPoint(266 + 6, 78 + 4), QSize(96 - 12, 4)); // above its title
    const QImage asked =
        settledPicture(quit, [&](const QImage& p) { return shareOf(p, quit, qRgb(178, 58, 44)) >= 0.9; });
    asked.save(QStringLiteral(SHELL_E2E_ARTEFACTS) + "/shell-sheets-logout.png");
    EXPECT_GE(shareOf(asked, quit, qRgb(178, 58, 44)), 0.9) << sheet->rect.x() << "," << sheet->rect.y();
    click(sheet->rect.topLeft() + QPoint(210, 93));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !windowWhere(app.pid(), [](const QRect& r) { return r.width() == 380; }); }, 5000));
    // The click has been handled, and what the server said to it read.
    ASSERT_TRUE(caughtUp(*settings) && readByProgram(town));
    EXPECT_FALSE(logged("提示：已退出登录"));

    // 小游戏 on a person's card: the picker shows.
    const QStringList at = loggedAfter("可点 青禾 ").split(',');
    ASSERT_EQ(at.size(), 2);
    click(QPoint(at.at(0).toInt(), at.at(1).toInt()));
    const std::optional<XWin> card = awaitWindow(
        app.pid(), [](const QRect& r) { return r.size() == QSize(396, 100); }, 10000);
    ASSERT_TRUE(card);
    click(card->rect.topLeft() + QPoint(8 + 64 * 4 + 32, 34 + 30));
    const std::optional<XWin> picker = awaitWindow(
        app.pid(), [](const QRect& r) { return r.size() == QSize(364, 452); }, 10000);
    ASSERT_TRUE(picker);
    // The top of its close button's plate (which the settings window has nothing like there).
    const QRect closePlate(picker->rect.topLeft() + QPoint(333, 14), QSize(10, 3));
    const QImage picking = settledPicture(
        closePlate, [&](const QImage& p) { return shareOf(p, closePlate, qRgb(241, 232, 212)) >= 0.9; });
    picking.save(QStringLiteral(SHELL_E2E_ARTEFACTS) + "/shell-sheets-picker.png");
    EXPECT_GE(shareOf(picking, closePlate, qRgb(241, 232, 212)), 0.9)
        << picker->rect.x() << "," << picker->rect.y();
}

TEST(ShellEndToEnd, CtrlQQuitsFromTheLoginCardAndFromTheBarOnceTheWebWindowOrTheOfficeToolsWereOpened)
{
    const auto quitsWithCtrlQ = [](Started& app) {
        key("ctrl+q");
        return app.app->process.waitForFinished(20000) &&
               app.app->process.exitStatus() == QProcess::NormalExit && app.app->process.exitCode() == 0;
    };
    {
        Started app("shell-quit-card");
        const std::optional<XWin> bar = openBar(app);
        ASSERT_TRUE(bar);
        click(bar->rect.topLeft() + QPoint(182, 156 - 27));
        const std::optional<XWin> card = awaitWindow(
            app.pid(), [](const QRect& r) { return r.size() == QSize(300, 262); }, 10000);
        ASSERT_TRUE(card);
        ASSERT_TRUE(activeIs(*card));
        EXPECT_TRUE(quitsWithCtrlQ(app));
    }
    {
        Started app("shell-quit-after-web");
        const std::optional<XWin> bar = openBar(app);
        ASSERT_TRUE(bar);
        const QPoint floor = bar->rect.topLeft() + QPoint(460, bar->rect.height() - 14);
        click(floor);
        ASSERT_TRUE(activeIs(*bar));
        key("ctrl+o");
        const std::optional<XWin> web = awaitWindow(
            app.pid(), [](const QRect& r) { return r.size() == QSize(1280, 820); }, 30000);
        ASSERT_TRUE(web);
        ASSERT_TRUE(activeIs(*web));
        key("alt+F4");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(1280, 820); });
            },
            10000));
        click(floor);
        ASSERT_TRUE(activeIs(*bar));
        EXPECT_TRUE(quitsWithCtrlQ(app));
    }
    {
        Started app("shell-quit-after-office");
        const std::optional<XWin> bar = openBar(app);
        ASSERT_TRUE(bar);
        // The office button, once the pointer on the bar has shown the column.
        const QPoint office = bar->rect.topLeft() + QPoint(12 + 14, 12 + 3 * 27 + 12);
        ASSERT_TRUE(clickColumnButton(*bar, office));
        const auto isPanel = [](const QRect& r) { return r.size() == QSize(566, 704); };
        const std::optional<XWin> panel = awaitWindow(app.pid(), isPanel, 10000);
        ASSERT_TRUE(panel);
        // The first tool asks for files; the question is left unanswered.
        QStringList shown;
        for (const XWin& w : windowsOf(app.pid()))
            shown << w.id;
        click(panel->rect.topLeft() + QPoint(20 + 129, 74 + 35));
        std::optional<XWin> asking;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const XWin& w : windowsOf(app.pid())) {
                    if (!shown.contains(w.id))
                        asking = w;
                }
                return bool(asking);
            },
            10000));
        ASSERT_TRUE(caughtUp(*asking)); // the question has the keyboard
        key("Escape");
        click(bar->rect.topLeft() + QPoint(460, bar->rect.height() - 14));
        ASSERT_TRUE(activeIs(*bar));
        EXPECT_TRUE(quitsWithCtrlQ(app));
    }
}
