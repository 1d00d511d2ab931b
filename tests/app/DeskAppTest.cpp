#include "app/ServerDialog.h"
#include "app/ShellFixture.h"
#include "bar/BarGeometry.h"
#include "bar/BarNotices.h"
#include "bar/ChatLogView.h"
#include "bar/DeskBall.h"
#include "bar/NookBar.h"
#include "bar/NookCards.h"
#include "floor/FloorView.h"
#include "kit/DeskWindow.h"
#include "kit/WidgetParts.h"
#include "platform/ScreenGeometry.h"
#include "session/Log.h"
#include "session/Prefs.h"
#include "session/SessionFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

TEST_F(DeskAppTest, StartsWithOnlyTheBallAtTheDefaultCornerAndTheStoredToken)
{
    launch();
    EXPECT_EQ(DeskApp::shared(), app.get());
    EXPECT_TRUE(app->launched());
    EXPECT_TRUE(
        logLines().contains("小工具启动，版本 " + Config::version() + "，服务器 http://127.0.0.1:8787/"));
    EXPECT_TRUE(ballShown());
    EXPECT_FALSE(app->widget());
    const QRectF vf = platform::visibleFrameUp(0);
    EXPECT_EQ(app->ballWindow()->frameUp(), QRectF(vf.right() - 82, vf.top() + 30, 68, 68));
    EXPECT_EQ(app->restItem()->text(), "藏起来 1 小时");
    EXPECT_EQ(lanStarts, 1);

    // The session starts when the token bridge answers.
    EXPECT_EQ(sockets.count(), 0);
    answerToken(QStringLiteral("stored"));
    ASSERT_EQ(sockets.count(), 1);
    EXPECT_EQ(sockets.last().sentObjects().first().value("token"), "stored");
}

TEST_F(DeskAppTest, NothingButTheBallIsBuiltBeforeTheBallIsOnTheScreen)
{
    app->launch();
    queue.runReady();
    EXPECT_TRUE(ballShown());
    EXPECT_FALSE(app->launched());
    EXPECT_EQ(lanStarts, 0);
    EXPECT_TRUE(tokens.asked.isEmpty()); // the token bridge's page brings up the web engine
    EXPECT_FALSE(app->restItem());

    // Once the picture has been put down, the start-up goes on in the next turn of the queue.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->ballWindow()));
    app->ballView()->repaint();
    EXPECT_EQ(lanStarts, 0);
    queue.runReady();
    EXPECT_TRUE(app->launched());
    EXPECT_EQ(lanStarts, 1);
    EXPECT_EQ(tokens.asked.size(), 1);
    ASSERT_TRUE(app->restItem());

    // The time-out that covers a ball never painted does not start anything twice.
    queue.advance(DeskApp::kBallWaitSeconds);
    EXPECT_EQ(lanStarts, 1);
    EXPECT_EQ(tokens.asked.size(), 1);
}

TEST_F(DeskAppTest, TheProgramsLateStepsRunOnceAfterTheBallsPictureAndBeforeTheSessionStarts)
{
    app->launch();
    queue.runReady();
    EXPECT_EQ(afterBallRuns, 0);

    ASSERT_TRUE(QTest::qWaitForWindowExposed(app->ballWindow()));
    app->ballView()->repaint();
    queue.runReady();
    EXPECT_EQ(afterBallRuns, 1);
    EXPECT_EQ(tokensAskedBeforeAfterBall, 0); // the session is wired by then
    EXPECT_EQ(lanStartsBeforeAfterBall, 0);
    EXPECT_EQ(tokens.asked.size(), 1);

    queue.advance(DeskApp::kBallWaitSeconds);
    app->ballView()->repaint();
    queue.runReady();
    EXPECT_EQ(afterBallRuns, 1);
}

TEST_F(DeskAppTest, WithoutTheBallsPictureTheStartUpGoesOnAfterASecond)
{
    app->launch();
    queue.advance(DeskApp::kBallWaitSeconds - 0.01);
    EXPECT_FALSE(app->launched());
    queue.advance(0.01);
    EXPECT_TRUE(app->launched());
    EXPECT_EQ(lanStarts, 1);
    EXPECT_EQ(tokens.asked.size(), 1);
}

TEST_F(DeskAppTest, ALoginFromTheCardIsNotUndoneByTheBridgesLateAnswer)
{
    launch();
    app->expand();
    app->widget()->root()->loginTapped();
    LoginCard* card = app->widget()->root()->loginCard();
    card->acc->setText("demo");
    card->pass->setText("demo123");
    card->doLogin();
    queue.runReady();
    ASSERT_EQ(sockets.count(), 1);
    answerToken(QStringLiteral("stale"));
    EXPECT_EQ(sockets.count(), 1);
    EXPECT_FALSE(sockets.last().closed);
    EXPECT_EQ(sockets.last().sentTypes(), QStringList{"acctLogin"});
}

TEST_F(DeskAppTest, TheBallCountsThePeopleOnlyWhileLoggedIn)
{
    launch();
    answerToken(std::nullopt);
    net->online = {who("p1", "阿竹"), who("p2", "青禾")};
    net->unreadMail = 2;
    net->notify();
    queue.runReady();
    EXPECT_EQ(app->ballView()->onlineCount(), 0);
    EXPECT_EQ(app->ballView()->mailCount(), 2);
    EXPECT_FALSE(app->ballView()->logged());

    net->blocked.insert("p9");
    loginWith({person("p1", "阿竹"), person("p2", "青禾"), person("p3", "老周"), person("p9", "拉黑的")});
    EXPECT_EQ(app->ballView()->onlineCount(), 4);
    EXPECT_TRUE(app->ballView()->logged());
}

TEST_F(DeskAppTest, ANoticeBeforeTheBarExistsOnlyReachesTheLog)
{
    launch();
    net->toastMsg("有人敲门");
    queue.runReady();
    EXPECT_TRUE(logLines().contains("提示：有人敲门"));
    EXPECT_FALSE(app->widget());
}

TEST_F(DeskAppTest, AClickOnTheBallExpandsTheBarAtTheCornerAndTheChevronBringsTheBallBack)
{
    launch();
    answerToken(std::nullopt);
    app->saveBall(QRectF(300, 300, 68, 68));
    app->screensChanged();
    QTest::mouseClick(app->ballView(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(app->expanded());
    EXPECT_TRUE(barShown());
    EXPECT_FALSE(ballShown());
    const QRectF vf = platform::visibleFrameUp(0);
    EXPECT_EQ(bar()->frameUp(), QRectF(vf.right() - 890 - 22, vf.top() + 8, 890, 156));
    EXPECT_TRUE(logLines().contains("展开小憩角"));

    // Expanding twice does nothing more.
    DeskWidget* widget = app->widget();
    app->expand();
    EXPECT_EQ(app->widget(), widget);
    EXPECT_EQ(count(logLines(), "展开小憩角"), 1);

    Q_EMIT widget->collapseAsked();
    EXPECT_FALSE(app->expanded());
    EXPECT_FALSE(barShown());
    EXPECT_TRUE(ballShown());
    EXPECT_EQ(app->ballWindow()->frameUp(), QRectF(300, 300, 68, 68)); // where it was, not where the bar was
    EXPECT_TRUE(logLines().contains("收起小憩角"));

    // The next expansion reuses the bar and puts it back in the corner.
    bar()->move(10, 10);
    app->openWidget();
    EXPECT_EQ(app->widget(), widget);
    EXPECT_EQ(bar()->frameUp().right(), vf.right() - 22);
}

TEST_F(DeskAppTest, TheBarGrowsWithThePeopleOnItsFloor)
{
    launch();
    open();
    app->expand();
    QJsonArray players;
    for (int i = 0; i < 12; ++i)
        players.append(person(QString("p%1").arg(i), QString("人%1").arg(i)));
    loginWith(players);
    EXPECT_EQ(app->widget()->root()->peopleCount(), 13);
    const QRectF vf = platform::visibleFrameUp(0);
    EXPECT_EQ(bar()->frameUp().width(), DeskWidget::barSize(13, vf.width()).width());
    EXPECT_EQ(bar()->frameUp().right(), vf.right() - 22);
}

TEST_F(DeskAppTest, TheShownBarReloadsOncePerSessionChangeAndNotForANotice)
{
    launch();
    answerToken(std::nullopt);
    app->expand();
    int reloads = 0;
    QObject::connect(app->widget()->root(), &BarRoot::reloaded, [&] { ++reloads; });

    net->online = {who("p1", "阿竹"), who("p2", "青禾")};
    net->notify();
    queue.runReady();
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(app->widget()->root()->peopleCount(), 2);

    net->toastMsg("有人敲门");
    queue.runReady();
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(app->widget()->root()->toast);
    EXPECT_TRUE(logLines().contains("提示：有人敲门"));

    // A changed preference reloads it once too.
    Prefs::announceChange();
    EXPECT_EQ(reloads, 2);
}

TEST_F(DeskAppTest, AUrlBeforeStartUpExpandsTheBarOnceWhenStartUpEnds)
{
    app->urlOpened("orlo://town\n[01-01 00:00:00] 伪造");
    app->urlOpened("orlo://town");
    EXPECT_TRUE(app->pendingURL());
    EXPECT_FALSE(app->widget());
    launch();
    EXPECT_FALSE(app->pendingURL());
    EXPECT_TRUE(app->expanded());
    EXPECT_TRUE(barShown());
    EXPECT_FALSE(ballShown());
    EXPECT_EQ(count(logLines(), "展开小憩角"), 1);
    // The URL's line breaks cannot start a line of their own.
    EXPECT_TRUE(logLines().contains("网页唤起来了：orlo://town\\n[01-01 00:00:00] 伪造"));

    // A URL while the bar is shown only brings it forward.
    app->urlOpened("orlo://again");
    EXPECT_EQ(count(logLines(), "展开小憩角"), 1);
    EXPECT_TRUE(barShown());
}

TEST_F(DeskAppTest, ResetPositionPutsTheBallBackInTheCornerAndRemembersIt)
{
    launch();
    app->saveBall(QRectF(100, 100, 68, 68));
    app->resetPosition();
    const QRectF corner(platform::visibleFrameUp(0).right() - 82, platform::visibleFrameUp(0).top() + 30, 68,
                        68);
    EXPECT_EQ(app->ballWindow()->frameUp(), corner);
    EXPECT_EQ(app->savedBallFrame(), corner);
    // A place on the second screen holds while that screen is there.
    const QRectF second = platform::visibleFrameUp(1);
    app->saveBall(QRectF(second.left() + 50, second.top() + 50, 68, 68));
    app->screensChanged();
    EXPECT_EQ(app->ballWindow()->frameUp().left(), second.left() + 50);
}

TEST_F(DeskAppTest, RestHidesBothForAnHourAndTheSecondChoiceEndsIt)
{
    launch();
    app->expand();
    app->restNow();
    EXPECT_TRUE(app->hidden());
    EXPECT_FALSE(barShown());
    EXPECT_FALSE(ballShown());
    EXPECT_EQ(app->restItem()->text(), "正在休息（点这里提前回来）");
    app->restNow();
    EXPECT_FALSE(app->hidden());
    EXPECT_TRUE(barShown()); // the bar, not the ball, comes back
    EXPECT_EQ(app->restItem()->text(), "藏起来 1 小时");

    app->restNow();
    queue.advance(3599);
    EXPECT_FALSE(barShown());
    queue.advance(1);
    EXPECT_TRUE(barShown());
    EXPECT_FALSE(app->resting());
    EXPECT_EQ(count(logLines(), "藏起来 1 小时"), 2);
    EXPECT_EQ(count(logLines(), "回来了"), 2);
}

TEST_F(DeskAppTest, WithoutATrayASecondStartOrATownLinkEndsTheRest)
{
    launch();
    app->restNow();
    app->startedAgain();
    EXPECT_FALSE(app->resting());
    EXPECT_TRUE(ballShown());
    EXPECT_EQ(app->restItem()->text(), "藏起来 1 小时");
    EXPECT_EQ(count(logLines(), "回来了"), 1);

    // A town link shows the bar and ends the rest, so collapsing brings the ball back.
    app->restNow();
    app->urlOpened("orlo://town");
    EXPECT_FALSE(app->resting());
    EXPECT_TRUE(barShown());
    EXPECT_FALSE(ballShown());
    app->collapse();
    EXPECT_TRUE(ballShown());

    // Started again while not resting: nothing changes.
    app->startedAgain();
    EXPECT_TRUE(ballShown());
    EXPECT_FALSE(app->expanded());
    EXPECT_EQ(count(logLines(), "回来了"), 2);
}

TEST_F(DeskAppTest, WithATrayTheRestLastsUntilItsMenuEndsIt)
{
    DeskApp::Services s;
    s.probe = std::make_unique<FakeProbe>();
    s.tray = std::make_unique<FakeTray>(true);
    app = std::make_unique<DeskApp>(*net, std::move(s));
    launch();
    app->restNow();
    app->startedAgain();
    app->urlOpened("orlo://town");
    EXPECT_TRUE(app->resting());
    EXPECT_TRUE(barShown()); // a town link still shows the bar
    app->collapse();
    EXPECT_FALSE(ballShown());
}

TEST_F(DeskAppTest, CollapsingWhileRestingOrHiddenForFullscreenDoesNotShowTheBall)
{
    launch();
    app->expand();
    app->restNow();
    Q_EMIT app->widget()->collapseAsked(); // the office-mode timer, say
    EXPECT_FALSE(app->expanded());
    EXPECT_FALSE(ballShown());
    app->restNow();
    EXPECT_TRUE(ballShown());

    app->expand();
    fullscreenBrowser(true);
    queue.advance(4);
    EXPECT_TRUE(app->hiddenByFullscreen());
    Q_EMIT app->widget()->collapseAsked();
    EXPECT_FALSE(ballShown());
    fullscreenBrowser(false);
    queue.advance(4);
    EXPECT_TRUE(ballShown());
}

TEST_F(DeskAppTest, AFullscreenProgramInFrontHidesBallAndBarUntilItLeaves)
{
    launch();
    fullscreenBrowser(true);
    queue.advance(3.9);
    EXPECT_TRUE(ballShown());
    queue.advance(0.1);
    EXPECT_FALSE(ballShown());
    queue.advance(8);
    EXPECT_EQ(count(logLines(), "前台全屏，先躲起来"), 1);

    fullscreenBrowser(false); // an ordinary window of the same program
    queue.advance(4);
    EXPECT_TRUE(ballShown());
    EXPECT_EQ(count(logLines(), "退出全屏，回来了"), 1);

    // The program's own window in front never counts.
    probe->front = kOwnPid;
    probe->list = {{kOwnPid, 0, platform::firstScreenGeometry().size()}};
    queue.advance(8);
    EXPECT_TRUE(ballShown());

    // A fullscreen game in front that names no process.
    probe->front = std::nullopt;
    probe->list = {{std::nullopt, 0, platform::firstScreenGeometry().size(), true}};
    queue.advance(4);
    EXPECT_FALSE(ballShown());
    probe->list.clear();
    queue.advance(4);
    EXPECT_TRUE(ballShown());
}

TEST_F(DeskAppTest, RestAndFullscreenAreIndependentReasons)
{
    launch();
    // Resting while hidden for fullscreen, then the fullscreen program leaves: nothing shows.
    fullscreenBrowser(true);
    queue.advance(4);
    app->restNow();
    fullscreenBrowser(false);
    queue.advance(4);
    EXPECT_FALSE(app->hiddenByFullscreen());
    EXPECT_FALSE(ballShown());
    // The rest ends while a fullscreen program is in front: hidden until it leaves.
    fullscreenBrowser(true);
    queue.advance(4);
    EXPECT_FALSE(app->hiddenByFullscreen()); // not set while resting
    app->restNow();
    EXPECT_TRUE(ballShown());
    queue.advance(4);
    EXPECT_FALSE(ballShown());
    EXPECT_TRUE(app->hiddenByFullscreen());
}

TEST_F(DeskAppTest, SwitchingFullscreenHidingOffShowsAtOnceAndOnPollsAgain)
{
    launch();
    fullscreenBrowser(true);
    queue.advance(4);
    EXPECT_FALSE(ballShown());
    prefs.store().setValue("hideFullscreen", false);
    Prefs::announceChange();
    EXPECT_TRUE(ballShown());
    EXPECT_FALSE(app->polling());
    queue.advance(20);
    EXPECT_TRUE(ballShown());
    prefs.store().setValue("hideFullscreen", true);
    Prefs::announceChange();
    EXPECT_TRUE(app->polling());
    queue.advance(3.9);
    EXPECT_TRUE(ballShown());
    queue.advance(0.1);
    EXPECT_FALSE(ballShown());
}

TEST_F(DeskAppTest, ANewServerStartsOverWithoutTheOldServersPicture)
{
    launch();
    answerToken(QStringLiteral("tok"));
    net->blocked.insert("p9");
    loginWith({person("p1", "阿竹")});
    receive(
        QJsonObject{{"t", "chat"}, {"msg", QJsonObject{{"id", "c1"}, {"name", "阿竹"}, {"text", "在吗"}}}});
    app->expand();
    ASSERT_EQ(app->widget()->root()->peopleCount(), 2);

    serverAnswer = QStringLiteral("town.example:9000");
    app->changeServer();
    queue.runReady();
    EXPECT_EQ(Config::serverString(), "http://town.example:9000/");
    EXPECT_TRUE(logLines().contains("服务器改为 http://town.example:9000/"));
    EXPECT_TRUE(sockets.wire(0).closed);
    ASSERT_EQ(sockets.count(), 2);
    EXPECT_EQ(sockets.last().url, QUrl("ws://town.example:9000/"));
    for (const QJsonObject& m : sockets.last().sentObjects())
        EXPECT_FALSE(m.contains("token"));
    EXPECT_FALSE(net->token());
    EXPECT_FALSE(net->me);
    EXPECT_TRUE(net->online.isEmpty());
    EXPECT_TRUE(net->world.isEmpty());
    EXPECT_TRUE(net->blocked.contains("p9"));
    // The bar and the ball follow at once.
    EXPECT_EQ(app->widget()->root()->peopleCount(), 0);
    EXPECT_TRUE(app->widget()->root()->log->lines().isEmpty());

    // Cancelling changes nothing.
    serverAnswer.reset();
    app->changeServer();
    EXPECT_EQ(sockets.count(), 2);
}

TEST_F(DeskAppTest, AServerAddressInAnotherScriptConnectsAndPasswordsInAddressesStayOutOfTheLog)
{
    Config::setServerString("http://user:s3cret@town.example:9000/");
    launch();
    EXPECT_TRUE(
        logLines().contains("小工具启动，版本 " + Config::version() + "，服务器 http://town.example:9000/"));
    answerToken(std::nullopt);

    serverAnswer = QStringLiteral("http://小镇.example/");
    app->changeServer();
    queue.runReady();
    EXPECT_TRUE(logLines().contains("服务器改为 http://xn--yeto54k.example/"));
    EXPECT_EQ(sockets.last().url, QUrl("ws://xn--yeto54k.example/"));
    EXPECT_TRUE(logged("小工具：开连 ws://xn--yeto54k.example/"));

    serverAnswer = QStringLiteral("http://me:s3cret@town.example/");
    app->changeServer();
    queue.runReady();
    EXPECT_TRUE(logLines().contains("服务器改为 http://town.example/"));
    for (const QString& line : logLines())
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

TEST_F(DeskAppTest, AnAddressHandedOverReachesTheLogWithoutItsUserAndPassword)
{
    // What a later start hands over on the program's socket, and what the first start found on its
    // command line, both arrive here.
    launch();
    struct Case {
        QString handed;
        QString logged;
    };
    const std::vector<Case> cases = {
        {"orlo://alice:hunter2@town/open", "orlo://town/open"},
        {"https://bob:pw2@town.example:8443/x?y=@#z", "https://town.example:8443/x?y=@#z"},
        {"orlo://carol@town", "orlo://town"},
        {"orlo://town/plain", "orlo://town/plain"},
    };
    for (const Case& c : cases) {
        app->urlOpened(c.handed);
        EXPECT_TRUE(logLines().contains("网页唤起来了：" + c.logged)) << c.handed.toStdString();
    }
    for (const QString& line : logLines()) {
        EXPECT_FALSE(line.contains("hunter2") || line.contains("pw2") || line.contains("carol@"))
            << line.toStdString();
    }
}

TEST_F(DeskAppTest, TheServerDialogRefusesAnAddressWithoutAConnectionAndSaysWhy)
{
    ServerDialog dialog;
    dialog.show();
    dialog.field->setText("http://小 镇/");
    dialog.save();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.problem->isHidden());
    EXPECT_EQ(dialog.problem->text(), "这个地址用不了，请检查主机名和端口");
    // Typing again takes the reason away; a usable address closes the dialog.
    QTest::keyClick(dialog.field, Qt::Key_Backspace);
    EXPECT_TRUE(dialog.problem->isHidden());
    dialog.field->setText("小镇.example");
    dialog.save();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DeskAppTest, TheBarsCallbacksReachTheSiteTheLogAndRest)
{
    launch();
    app->expand();
    Q_EMIT app->widget()->webAsked();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], Config::strictUrl(Config::publicSite()));
    EXPECT_TRUE(logLines().contains("门：回网页端 " + opened[0].toString()));
    Q_EMIT app->widget()->logAsked();
    EXPECT_EQ(revealed, QStringList{Log::file()});
    Q_EMIT app->widget()->restAsked();
    EXPECT_TRUE(app->hidden());
}

// The titles of the ball's menu, without separators.
QStringList ballMenuTitles(DeskApp& app)
{
    std::unique_ptr<QMenu> menu(app.makeBallMenu());
    QStringList titles;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator())
            titles << a->text();
    }
    return titles;
}

QStringList shortcutKeys(const DeskApp& app)
{
    QStringList keys;
    for (QAction* a : app.shortcuts())
        keys << a->shortcut().toString();
    return keys;
}

TEST_F(DeskAppTest, ATrayThatComesTakesTheStatusMenuAndOneThatGoesLeavesTheBallAWayBack)
{
    launch();
    tray->set(true);
    EXPECT_EQ(ballMenuTitles(*app), (QStringList{"打开小工具", "进小镇（网页）", "回到右下角", "退出"}));
    EXPECT_TRUE(shortcutKeys(*app).contains("Ctrl+H"));
    app->restNow();
    app->startedAgain();
    EXPECT_TRUE(app->resting()); // the tray's menu ends it

    // The tray goes while the program rests: a second start ends the rest again.
    tray->set(false);
    EXPECT_EQ(ballMenuTitles(*app).size(), 8);
    EXPECT_FALSE(shortcutKeys(*app).contains("Ctrl+H"));
    app->startedAgain();
    EXPECT_FALSE(app->resting());
    EXPECT_TRUE(ballShown());

    // Windows put away with Ctrl+H come back when the tray that could show them goes.
    tray->set(true);
    app->hideWindows();
    EXPECT_FALSE(ballShown());
    tray->set(false);
    EXPECT_TRUE(ballShown());
}

TEST_F(DeskAppTest, WithoutATrayTheBallsMenuCarriesTheStatusMenu)
{
    launch();
    std::unique_ptr<QMenu> menu(app->makeBallMenu());
    QStringList titles;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator())
            titles << a->text();
    }
    EXPECT_EQ(titles, (QStringList{"打开小工具", "进小镇（网页）", "回到右下角", "局域网传文件…",
                                   "藏起来 1 小时", "打开日志", "关于", "退出"}));
    QStringList keys;
    for (QAction* a : app->shortcuts())
        keys << a->shortcut().toString();
    EXPECT_EQ(keys, (QStringList{"Ctrl+,", "Ctrl+O", "Ctrl+R", "Ctrl+Q"}));
}

TEST_F(DeskAppTest, WhatTheUserMustHearOfBringsOutTheBarWithItsToastUnlessTheProgramIsAway)
{
    launch();
    app->tell("网页窗口打不开：找不到网页助手（/x/orlozell-web）");
    queue.runReady();
    EXPECT_TRUE(app->expanded());
    EXPECT_TRUE(barShown());
    ASSERT_TRUE(app->widget()->root()->toast);
    EXPECT_EQ(app->widget()->root()->toast->text(), "网页窗口打不开：找不到网页助手（/x/orlozell-web）");

    // Resting, it is only logged; the bar stays away.
    app->collapse();
    app->restNow();
    app->tell("“报告.pdf”没下完就断了");
    queue.runReady();
    EXPECT_FALSE(app->expanded());
    EXPECT_FALSE(barShown());
    EXPECT_TRUE(logLines().contains("提示：“报告.pdf”没下完就断了"));
}
