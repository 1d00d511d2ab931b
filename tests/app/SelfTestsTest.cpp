/*
 * Runs the program's self-tests, which environment variables switch on, against the fixture's fake
 * sockets and a clock that moves only when a test advances the queue. A test sets its variables
 * first, then calls start(), then steps the queue to just before and exactly onto a deadline. What
 * happened is read from three places: the log lines, the `hooked` list of opened panels and run
 * tools, and the JSON objects sent on a socket. TearDown clears the variables again.
 */
#include "app/ShellFixture.h"

#include "kit/WidgetParts.h"
#include "session/Config.h"

class SelfTestsTest : public DeskAppTest {
protected:
    void TearDown() override
    {
        // The environment belongs to the whole process, so a variable left set would arm its
        // self-test in the next test too.
        for (const char* name : {"ORLO_OFFICE", "ORLO_OFFICE_GO", "ORLO_OPEN", "ORLO_SAY", "ORLO_DOOR",
                                 "ORLO_AUTOLOGIN", "ORLO_PANEL", "ORLO_SEARCH", "ORLO_DM", "ORLO_DM_SAY"})
            qunsetenv(name);
        DeskAppTest::TearDown();
    }
    // Start-up with the session open on its first socket.
    void start()
    {
        launch();
        answerToken(std::nullopt);
    }
    QStringList selfTestLines() const
    {
        QStringList out;
        // The bare prefix also catches the variants 自测甲, 自测乙 and 自测门, so an empty result means
        // that no self-test logged a line.
        for (const QString& line : logLines()) {
            if (line.startsWith("自测"))
                out << line;
        }
        return out;
    }
    QList<QJsonObject> sentOf(const QString& type, int wire = -1)
    {
        // With no wire given, only the newest socket is read: after a reconnect, what went out on
        // the earlier socket is not counted.
        QList<QJsonObject> out;
        for (const QJsonObject& m : (wire < 0 ? sockets.last() : sockets.wire(wire)).sentObjects()) {
            if (m.value("t") == type)
                out << m;
        }
        return out;
    }
    static QJsonObject join(const QString& id, const QString& name)
    {
        return {{"t", "pjoin"}, {"p", person(id, name)}};
    }
};

TEST_F(SelfTestsTest, ValuesAreSplitAtTheirFirstColon)
{
    using P = std::optional<std::pair<QString, QString>>;
    // Only the first colon separates, so a password may hold more of them: "demo:pa:ss" gives
    // "demo" and "pa:ss". Either half of an account may be empty, but the colon must be there.
    EXPECT_EQ(SelfTests::splitAccount("demo:pa:ss"), (P{{"demo", "pa:ss"}}));
    EXPECT_EQ(SelfTests::splitAccount("demo:"), (P{{"demo", ""}}));
    EXPECT_EQ(SelfTests::splitAccount(":pw"), (P{{"", "pw"}}));
    EXPECT_EQ(SelfTests::splitAccount("demo"), P{});
    EXPECT_EQ(SelfTests::splitToolAndPath("pdf-merge:/tmp/a:b.pdf"), (P{{"pdf-merge", "/tmp/a:b.pdf"}}));
    // Unlike an account, a tool and its path must both be non-empty.
    EXPECT_EQ(SelfTests::splitToolAndPath("pdf-merge:"), P{});
    EXPECT_EQ(SelfTests::splitToolAndPath(":/tmp/a.pdf"), P{});
    EXPECT_EQ(SelfTests::splitToolAndPath("pdf-merge"), P{});
}

TEST_F(SelfTestsTest, WithoutTheirVariablesNothingRuns)
{
    start();
    // Twenty seconds outlast the longest schedule tested here, the auto-login's 13.
    queue.advance(20);
    EXPECT_FALSE(app->expanded());
    EXPECT_TRUE(hooked.isEmpty());
    EXPECT_TRUE(selfTestLines().isEmpty());
}

TEST_F(SelfTestsTest, AnEmptyOpenStillExpandsAfterTwoSecondsAnEmptySayDoesNothing)
{
    qputenv("ORLO_OPEN", "");
    qputenv("ORLO_SAY", "");
    qputenv("ORLO_DOOR", "");
    start();
    queue.advance(1.99);
    EXPECT_FALSE(app->expanded());
    queue.advance(0.01);
    EXPECT_TRUE(app->expanded());
    queue.advance(10);
    EXPECT_EQ(count(logLines(), "展开小憩角"), 1);
    EXPECT_TRUE(selfTestLines().isEmpty());
}

TEST_F(SelfTestsTest, PanelAndOfficeTogetherExpandOnceAndOpenBothPanelsOverTheBar)
{
    qputenv("ORLO_PANEL", "");
    qputenv("ORLO_OFFICE", "");
    qputenv("ORLO_OFFICE_GO", "pdf-merge:/tmp/a:b.pdf");
    qputenv("ORLO_SEARCH", "阿竹");
    start();
    queue.advance(2.5);
    EXPECT_TRUE(app->expanded());
    // The steps add up to 3.29 s here, then 3.3 s for the panels and 3.8 s for the search. The
    // list comparison below also fixes the order: office, its tool, settings.
    queue.advance(0.79);
    EXPECT_TRUE(hooked.isEmpty());
    queue.advance(0.01);
    EXPECT_EQ(hooked, (QStringList{"office@bar", "run pdf-merge /tmp/a:b.pdf", "settings@bar"}));
    EXPECT_EQ(count(logLines(), "展开小憩角"), 1);
    queue.advance(0.49);
    EXPECT_TRUE(sentOf("fsearch").isEmpty());
    queue.advance(0.01);
    EXPECT_EQ(sentOf("fsearch"), QList<QJsonObject>{(QJsonObject{{"t", "fsearch"}, {"q", "阿竹"}})});
}

TEST_F(SelfTestsTest, AnOfficeToolIsRunOnlyForAToolAndAPath)
{
    qputenv("ORLO_OFFICE", "");
    // A tool without a path splits to nothing, so the office panel opens but no "run" entry
    // follows.
    qputenv("ORLO_OFFICE_GO", "pdf-merge:");
    qputenv("ORLO_PANEL", "");
    qputenv("ORLO_SEARCH", "");
    start();
    queue.advance(10);
    EXPECT_EQ(hooked, (QStringList{"office@bar", "settings@bar"}));
    EXPECT_TRUE(sentOf("fsearch").isEmpty());
}

TEST_F(SelfTestsTest, AutoLoginLogsInOutAndInAgainAndNeverLogsThePassword)
{
    qputenv("ORLO_AUTOLOGIN", "demo:pa:ss");
    start();
    // The four steps fall at 3, 7, 9 and 13 s after start().
    queue.advance(3);
    EXPECT_EQ(selfTestLines(), QStringList{"自测：① 先登录 demo"});
    EXPECT_EQ(sentOf("acctLogin"),
              QList<QJsonObject>{(QJsonObject{{"t", "acctLogin"}, {"login", "demo"}, {"pass", "pa:ss"}})});
    // The welcome sets net->me, so finding it empty after step ② shows that the logout cleared it.
    receive(welcome());
    ASSERT_TRUE(net->me);

    queue.advance(4);
    EXPECT_EQ(selfTestLines().last(), "自测：② 退出登录（socket 会被关掉）");
    EXPECT_TRUE(sockets.wire(0).closed);
    EXPECT_FALSE(net->me);

    queue.advance(2);
    EXPECT_EQ(selfTestLines().last(), "自测：③ 退出后再登录（这一步以前一点反应都没有）");
    EXPECT_EQ(sentOf("acctLogin").size(), 1); // on the new socket
    receive(welcome());

    queue.advance(4);
    EXPECT_EQ(selfTestLines().last(), "自测：④ 结果 ✅ 第二次登录成功，角色 小满");
    EXPECT_EQ(selfTestLines().size(), 4);
    for (const QString& line : logLines() + logs)
        EXPECT_FALSE(line.contains("pa:ss")) << line.toStdString();
}

TEST_F(SelfTestsTest, AutoLoginSaysSoWhenTheSecondLoginFails)
{
    qputenv("ORLO_AUTOLOGIN", "demo:");
    start();
    queue.advance(3);
    EXPECT_EQ(sentOf("acctLogin").first().value("pass"), "");
    // No welcome answers either login, so at 13 s the last step finds nobody logged in.
    queue.advance(10);
    EXPECT_EQ(selfTestLines().last(), "自测：④ 结果 ❌ 第二次登录失败");
}

TEST_F(SelfTestsTest, AutoLoginWithoutAColonArmsNothing)
{
    qputenv("ORLO_AUTOLOGIN", "demo");
    start();
    queue.advance(15);
    EXPECT_TRUE(selfTestLines().isEmpty());
    EXPECT_TRUE(sentOf("acctLogin").isEmpty());
}

TEST_F(SelfTestsTest, TheWhisperTestWaitsForThePersonThenOpensTheBarTheWindowAndWhispersOnce)
{
    qputenv("ORLO_DM", "p2");
    qputenv("ORLO_DM_SAY", "在吗");
    start();
    loginWith({person("p1", "阿竹")});
    // p2 is not among the people at login, so these five seconds must pass without effect.
    queue.advance(5);
    EXPECT_FALSE(app->expanded());
    EXPECT_TRUE(hooked.isEmpty());

    receive(join("p2", "青禾"));
    // Counted from the join, the bar opens at 0.8 s, the whisper window is there by 1.7 s and the
    // text is sent by 2.6 s.
    queue.advance(0.79);
    EXPECT_FALSE(app->expanded());
    queue.advance(0.01);
    EXPECT_TRUE(app->expanded());
    queue.advance(0.9);
    EXPECT_EQ(hooked, QStringList{"whisper p2@bar"});
    EXPECT_TRUE(sentOf("whisper").isEmpty());
    queue.advance(0.9);
    EXPECT_EQ(sentOf("whisper"),
              QList<QJsonObject>{(QJsonObject{{"t", "whisper"}, {"to", "p2"}, {"text", "在吗"}})});

    // At most once per run.
    receive(QJsonObject{{"t", "pleave"}, {"id", "p2"}});
    // Coming back online is the same event that fired the test before, so the counts of one show
    // that it does not fire again.
    receive(join("p2", "青禾"));
    queue.advance(5);
    EXPECT_EQ(hooked.size(), 1);
    EXPECT_EQ(sentOf("whisper").size(), 1);
}

TEST_F(SelfTestsTest, TheWhisperTestFiresForABlockedPersonAlreadyOnlineAtTheFirstNotice)
{
    qputenv("ORLO_DM", "p3");
    net->blocked.insert("p3");
    start();
    loginWith({person("p3", "老周")});
    // Slightly more than the 1.7 s counted above, this time from the login, since p3 is already in
    // its list.
    queue.advance(1.75);
    EXPECT_EQ(hooked, QStringList{"whisper p3@bar"});
    queue.advance(5);
    EXPECT_TRUE(sentOf("whisper").isEmpty()); // no ORLO_DM_SAY
}

TEST_F(SelfTestsTest, TheTypingTestRunsTwiceOnTheBarsWindow)
{
    qputenv("ORLO_SAY", "你好");
    start();
    loginWith({});
    queue.advance(3.79);
    EXPECT_TRUE(selfTestLines().isEmpty());
    queue.advance(0.01);
    QStringList steps;
    // Cutting at the first space keeps the step's name and drops the details after it.
    for (const QString& line : selfTestLines())
        steps << line.section(' ', 0, 0);
    EXPECT_EQ(steps,
              (QStringList{"自测甲·直接点①", "自测甲·直接点②", "自测甲·直接点③", "自测甲·直接点④",
                           "自测乙·点名编辑①", "自测乙·点名编辑②", "自测乙·点名编辑③", "自测乙·点名编辑④"}));
    // One chat for each of the two runs, 甲 and 乙.
    EXPECT_EQ(sentOf("chat").size(), 2);
    EXPECT_EQ(sentOf("chat").first().value("text"), "你好");
}

TEST_F(SelfTestsTest, TheDoorTestClicksTheDoorAndTheSiteOpens)
{
    qputenv("ORLO_DOOR", "click");
    start();
    // The bar must be open and painted before the click, which has happened by 3.8 s; the hover
    // line follows by 4.4 s.
    queue.advance(3);
    ASSERT_TRUE(bar());
    bar()->grab(); // the floor places its door when it paints
    queue.advance(0.8);
    EXPECT_EQ(opened, QList<QUrl>{Config::strictUrl(Config::publicSite())});
    queue.advance(0.6);
    const QStringList lines = selfTestLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).startsWith("自测门 窗口内="));
    EXPECT_EQ(lines.at(1), "自测门 已点，应该去浏览器打开 " + Config::publicSite());
    EXPECT_EQ(lines.at(2), "自测门 悬停 doorHot=true 提示=弹了");
}
