// The real program against the development town server in this process, on the test display with a
// window manager, driven the way a user would drive it: through the pointer and the keyboard
// (xdotool): the ball and the bar, the login and the chat, drags and clicks on the floor, a close
// request, the bar without a compositing manager and a huge notice. The program's log and a picture
// of the screen are kept in the build folder.
#include "ShellDriver.h"

TEST(ShellEndToEnd, TheBallExpandsIntoTheBarWherePeopleStandAndTheUserLogsInAndChats)
{
    TownServer town;
    town.addAccount("demo", "demo123", "小满");
    town.addResident("青禾");
    town.addResident("老周");
    Config::setServerString(town.base());

    Program app;
    ASSERT_TRUE(app.pid() > 0);
    const KeepOnExit keep{"shell-last"};
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    // The ball is mapped at the bottom-right corner.
    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->rect.topLeft(), QPoint(screen.right() + 1 - 82, screen.bottom() + 1 - 30 - 68));
    // The session opens once the token bridge has answered (no token stored).
    ASSERT_TRUE(QTest::qWaitFor([&] { return town.connectionCount() == 1; }, 30000));

    // A click on the ball expands the bar.
    click(ball->rect.center());
    std::optional<XWin> bar;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar = windowWhere(app.pid(), [](const QRect& r) { return r.width() >= 850; });
            return bool(bar);
        },
        10000));
    EXPECT_EQ(bar->rect.height(), 156);
    EXPECT_EQ(bar->rect.right() + 1, screen.right() + 1 - 22);
    EXPECT_FALSE(windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(68, 68); }));
    EXPECT_TRUE(logged("展开小憩角"));

    // Logged out: the login button opens the login card; logging in there reaches the server.
    click(bar->rect.topLeft() + QPoint(182, 156 - 27));
    std::optional<XWin> card;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            card = windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(300, 262); });
            return bool(card);
        },
        10000));
    EXPECT_EQ(card->rect.left(), bar->rect.left() + 10);
    EXPECT_EQ(card->rect.bottom() + 1, bar->rect.top() - 8);
    click(card->rect.topLeft() + QPoint(150, 96));
    ASSERT_TRUE(activeIs(*card));
    type("demo");
    click(card->rect.topLeft() + QPoint(150, 134));
    type("demo123");
    key("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !town.received("acctLogin").isEmpty(); }, 10000));
    EXPECT_EQ(town.received("acctLogin").first().value("login"), "demo");
    EXPECT_EQ(town.received("acctLogin").first().value("pass"), "demo123");
    ASSERT_TRUE(QTest::qWaitFor([&] { return town.loggedInCount() == 1; }, 10000));

    // The card closes; the people the server announces stand on the floor.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(300, 262); }); },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("可点 青禾 ") && logged("可点 老周 "); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar = windowWhere(app.pid(), [](const QRect& r) { return r.width() >= 850; });
            return bar && bar->rect.width() == 1010; // three people: a floor of 680
        },
        10000))
        << (bar ? bar->rect.width() : 0);

    // Text typed into the chat input reaches the server as a chat message.
    click(bar->rect.topLeft() + QPoint(182, 156 - 27));
    ASSERT_TRUE(activeIs(*bar));
    type("hello town");
    key("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !town.received("chat").isEmpty(); }, 10000));
    EXPECT_EQ(town.received("chat").first().value("text"), "hello town");
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("小工具：") && town.chatHistory().size() == 1; }, 5000));
    ASSERT_TRUE(readByProgram(town) && caughtUp(*bar));
    keepArtefacts("shell-bar");

    // A click on a person opens the person card over the bar; its greeting reaches the server.
    const QStringList at = loggedAfter("可点 青禾 ").split(',');
    ASSERT_EQ(at.size(), 2);
    click(QPoint(at.at(0).toInt(), at.at(1).toInt()));
    std::optional<XWin> personCard;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            personCard = windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(396, 100); });
            return bool(personCard);
        },
        10000));
    EXPECT_EQ(personCard->rect.bottom() + 1, bar->rect.top() - 6);
    ASSERT_TRUE(caughtUp(*personCard));
    keepArtefacts("shell-card");
    click(personCard->rect.topLeft() + QPoint(8 + 32, 34 + 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !town.received("whisper").isEmpty(); }, 10000));
    EXPECT_EQ(town.received("whisper").first().value("text"), "👋 在忙吗？");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(396, 100); }); },
        10000));

    // The gear opens the settings window above the bar; its × hides it again.
    const QPoint gear = bar->rect.topLeft() + QPoint(12 + 14, 12 + 2 * 27 + 12);
    ASSERT_TRUE(clickColumnButton(*bar, gear));
    std::optional<XWin> settings;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settings = windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(460, 552); });
            return bool(settings);
        },
        10000));
    EXPECT_EQ(settings->rect.bottom() + 1, bar->rect.top() - 8);
    EXPECT_EQ(settings->rect.center().x(), bar->rect.center().x());
    ASSERT_TRUE(caughtUp(*settings));
    keepArtefacts("shell-settings");
    click(settings->rect.topLeft() + QPoint(460 - 27, 26));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(460, 552); }); },
        10000));

    // The chevron collapses the bar into the ball again.
    const QPoint chevron = bar->rect.topLeft() + QPoint(12 + 14, 12 + 4 * 27 + 12);
    ASSERT_TRUE(clickColumnButton(*bar, chevron));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return bool(windowWhere(app.pid(), [](const QRect& r) { return r.size() == QSize(68, 68); }));
        },
        10000));
    EXPECT_TRUE(logged("收起小憩角"));

    // A second start with a URL hands it over and ends; the first wakes its bar.
    Program second({"orlo://town/open"});
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("网页唤起来了：orlo://town/open"); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bool(windowWhere(app.pid(), [](const QRect& r) { return r.width() >= 850; })); },
        10000));
    keepArtefacts("shell-woken");
}

// Drags the pointer from `from` by `by` with the left button held, in ten steps 50 ms apart.
void dragBy(QPoint from, QPoint by)
{
    run("xdotool", {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
    run("xdotool", {"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = from + by * step / 10;
        run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        handPause(50);
    }
    run("xdotool", {"mouseup", "1"});
}

// Waits until the bar has stood still at one place for a while, and answers that place.
std::optional<QPoint> settledBar(qint64 pid)
{
    std::optional<QPoint> last;
    int same = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            const std::optional<XWin> bar = windowWhere(pid, isBar);
            const std::optional<QPoint> now = bar ? std::optional(bar->rect.topLeft()) : std::nullopt;
            same = now == last ? same + 1 : 0;
            last = now;
            return now && same >= 4;
        },
        5000);
    return settled ? last : std::nullopt;
}

TEST(ShellEndToEnd, ADragOnTheBareFloorMovesTheBarExactlyAsFarAsThePointer)
{
    const Started app("shell-drag");
    const std::optional<XWin> bar = openBar(app);
    ASSERT_TRUE(bar);
    QPoint at = bar->rect.topLeft();
    for (const QPoint by : {QPoint(0, -200), QPoint(-300, 0), QPoint(120, 90)}) {
        dragBy(at + QPoint(460, bar->rect.height() - 14), by);
        const std::optional<QPoint> now = settledBar(app.pid());
        ASSERT_TRUE(now);
        EXPECT_EQ(*now, at + by) << by.x() << "," << by.y();
        at = *now;
    }
}

TEST(ShellEndToEnd, InstantClicksAndDragsOnTheFloorLeaveNoMoveRunning)
{
    const Started app("shell-floor-click");
    const std::optional<XWin> bar = openBar(app);
    ASSERT_TRUE(bar);

    // Press and release come together, as from a touchpad tap, on the bare marble of the floor.
    const QPoint floor = bar->rect.topLeft() + QPoint(460, bar->rect.height() - 14);
    for (int i = 0; i < 4; ++i) {
        run("xdotool", {"mousemove", "--sync", QString::number(floor.x()), QString::number(floor.y())});
        run("xdotool", {"click", "1"});
        run("xdotool",
            {"mousemove", "--sync", QString::number(floor.x() - 300), QString::number(floor.y() - 400)});
        // A move left running would have followed the pointer by then.
        ASSERT_TRUE(caughtUp(*bar));
        const std::optional<XWin> now = windowWhere(app.pid(), isBar);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->rect, bar->rect) << "click " << i;
    }
    // A press, a move of 100 and a release that come together leave no move running once they are
    // done: the pointer's next moves leave the bar where they left it.
    for (int i = 0; i < 4; ++i) {
        const std::optional<QPoint> before = settledBar(app.pid());
        ASSERT_TRUE(before);
        const QPoint from = *before + QPoint(460, bar->rect.height() - 14);
        run("xdotool", {"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())});
        run("xdotool", {"mousedown", "1", "mousemove", QString::number(from.x() - 100),
                        QString::number(from.y()), "mouseup", "1"});
        const std::optional<QPoint> after = settledBar(app.pid());
        ASSERT_TRUE(after);
        run("xdotool",
            {"mousemove", "--sync", QString::number(from.x() - 400), QString::number(from.y() - 300)});
        ASSERT_TRUE(caughtUp(*bar));
        run("xdotool",
            {"mousemove", "--sync", QString::number(from.x() - 200), QString::number(from.y() - 500)});
        EXPECT_EQ(settledBar(app.pid()), after) << "instant drag " << i;
    }
    // A real drag still moves the bar.
    const std::optional<QPoint> before = settledBar(app.pid());
    ASSERT_TRUE(before);
    const QPoint start = *before + QPoint(460, bar->rect.height() - 14);
    run("xdotool", {"mousemove", "--sync", QString::number(start.x()), QString::number(start.y())});
    run("xdotool", {"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        run("xdotool", {"mousemove", "--sync", QString::number(start.x() - 12 * step),
                        QString::number(start.y() - 6 * step)});
        handPause(30);
    }
    run("xdotool", {"mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<XWin> now = windowWhere(app.pid(), isBar);
            return now && now->rect.topLeft() != *before;
        },
        5000));
}

TEST(ShellEndToEnd, ACloseRequestOnTheBarFoldsItIntoTheBallAndOnACardHidesIt)
{
    const Started app("shell-close");
    std::optional<XWin> bar = openBar(app);
    ASSERT_TRUE(bar);

    // Alt+F4 on the login card hides it; the login button shows it again.
    const QPoint loginButton = bar->rect.topLeft() + QPoint(182, bar->rect.height() - 27);
    const auto isCard = [](const QRect& r) { return r.size() == QSize(300, 262); };
    click(loginButton);
    std::optional<XWin> card = awaitWindow(app.pid(), isCard, 10000);
    ASSERT_TRUE(card);
    ASSERT_TRUE(activeIs(*card));
    key("alt+F4");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowWhere(app.pid(), isCard); }, 10000));
    click(loginButton);
    EXPECT_TRUE(awaitWindow(app.pid(), isCard, 10000));

    // Alt+F4 on the bar folds it into the ball, as the chevron does.
    click(bar->rect.topLeft() + QPoint(460, bar->rect.height() - 14));
    ASSERT_TRUE(activeIs(*bar));
    key("alt+F4");
    EXPECT_TRUE(awaitWindow(app.pid(), isBall, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowWhere(app.pid(), isBar); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged("收起小憩角"); }, 5000));

    // A town link then shows the bar again.
    Program second({"orlo://town/open"});
    ASSERT_TRUE(second.process.waitForFinished(20000));
    bar = awaitWindow(app.pid(), isBar, 10000);
    EXPECT_TRUE(bar);
    EXPECT_EQ(app.app->process.state(), QProcess::Running);
}

TEST(ShellEndToEnd, WithoutACompositorTheBarShowsNothingBlackWhereNothingIsPainted)
{
    const Backdrop behind(QColor(255, 0, 255));
    Started app("shell-shape", demoTown);
    TownServer& town = app.town;
    const std::optional<XWin> bar = openBarAndLogIn(app, town, 1010);
    ASSERT_TRUE(bar);

    // The chat log with lines and a toast over the floor, the pointer away from the bar.
    sayFromQingHe(town, 3);
    town.push(QJsonObject{{"t", "notice"}, {"text", "小镇广场今晚放烟花"}});
    run("xdotool", {"mousemove", "--sync", "40", "40"});
    ASSERT_TRUE(readByProgram(town));
    const QRgb backdrop = qRgb(255, 0, 255);
    const QPoint bar0 = bar->rect.topLeft();
    const QRect column(bar0 + QPoint(12, 12), QSize(28, 134));
    const QPoint toast = bar0 + QPoint(bar->rect.width() / 2, 24);
    // The column has faded out, the toast is up.
    // (Only these parts need to have settled: people on the floor may walk.)
    const QImage shown = settledPicture(column.united(QRect(toast, QSize(1, 1))), [&](const QImage& p) {
        return shareOf(p, column, backdrop) == 1.0 && (p.pixel(toast) & 0xFFFFFF) != (backdrop & 0xFFFFFF);
    });
    shown.save(QStringLiteral(SHELL_E2E_ARTEFACTS) + "/shell-shape-bar.png");

    // Where nothing is painted the backdrop shows, not black: the sky over the floor, between the
    // lanterns and above the name plates; the chat log above its rows, where only its faint shade lies;
    // the corners outside the input's rounded plate; the faded column.
    const QRect sky(bar0 + QPoint(322 + 240, 40), bar0 + QPoint(bar->rect.width() - 8 - 110, 55));
    EXPECT_GE(shareOf(shown, sky, backdrop), 0.99);
    const QRect logTop(bar0 + QPoint(54, 14), bar0 + QPoint(310, 55));
    EXPECT_GE(shareOf(shown, logTop, backdrop), 0.99);
    for (const QPoint corner : {QPoint(50, 112), QPoint(313, 112), QPoint(50, 145), QPoint(313, 145)})
        EXPECT_EQ(shown.pixel(bar0 + corner) & 0xFFFFFF, backdrop & 0xFFFFFF)
            << corner.x() << "," << corner.y();
    EXPECT_EQ(shareOf(shown, column, backdrop), 1.0);
    // What is painted shows: the floor's marble, the middle of the input's plate, the toast's plate.
    for (const QPoint painted : {QPoint(460, 142), QPoint(100, 129), QPoint(bar->rect.width() / 2, 24)})
        EXPECT_NE(shown.pixel(bar0 + painted) & 0xFFFFFF, backdrop & 0xFFFFFF)
            << painted.x() << "," << painted.y();

    // Moving the pointer straight onto the faded column shows it.
    run("xdotool", {"mousemove", "--sync", QString::number(bar0.x() + 26), QString::number(bar0.y() + 24)});
    const QPoint button = bar0 + QPoint(12 + 14, 12 + 12);
    const QImage hovered = settledPicture(column, [&](const QImage& p) {
        return shareOf(p, column, backdrop) < 0.8 && (p.pixel(button) & 0xFFFFFF) != (backdrop & 0xFFFFFF);
    });
    hovered.save(QStringLiteral(SHELL_E2E_ARTEFACTS) + "/shell-shape-column.png");
    EXPECT_LT(shareOf(hovered, column, backdrop), 0.8);
    EXPECT_NE(hovered.pixel(button) & 0xFFFFFF, backdrop & 0xFFFFFF);
}

TEST(ShellEndToEnd, AHugeNoticeIsCutAndLeavesTheLogWhole)
{
    Started app("shell-notice");
    TownServer& town = app.town;
    const std::optional<XWin> ball = awaitWindow(app.pid(), isBall, 30000);
    ASSERT_TRUE(ball);
    ASSERT_TRUE(QTest::qWaitFor([&] { return town.connectionCount() == 1; }, 30000));
    // With the bar open, as a notice is laid out there.
    click(ball->rect.center());
    ASSERT_TRUE(awaitWindow(app.pid(), isBar, 10000));

    const QString huge = QString(4 << 20, u'x');
    // 2,000 letters, each piled with 3,500 accents: 14 MB, cut by the server's frames inside accents.
    const QString piled = (QStringLiteral("a") + QString(3500, QChar(0x0301))).repeated(2000);
    town.push(QJsonObject{{"t", "notice"}, {"text", huge}});
    town.push(QJsonObject{{"t", "notice"}, {"text", piled}});
    town.push(QJsonObject{{"t", "notice"}, {"text", "之后的提示"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged("提示：之后的提示"); }, 10000));
    EXPECT_EQ(loggedAfter("提示：x"), platform::displayText(huge).mid(1));
    EXPECT_TRUE(logged("提示：a" + QString(platform::kDisplayMarks, QChar(0x0301)) + "a"));
    EXPECT_FALSE(QFile::exists(Log::file() + ".1"));
    EXPECT_TRUE(logged("小工具启动，版本 ")); // the history is still there
    EXPECT_EQ(town.connectionCount(), 1) << "the connection stayed";
}
