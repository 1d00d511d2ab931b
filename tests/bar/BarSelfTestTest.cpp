/*
 * Checks the bar's self-test aids: sample people asked for through ORLO_FAKE, a typing run through
 * the window and a run on the floor's door. Both runs report through the log, so the tests compare
 * the lines added since SetUp by prefix, and read sent chats from the last socket. With a bar,
 * makeBar() comes before loginWith(), and delayed steps wait until the test advances the queue.
 */
#include "BarFixture.h"

#include "bar/BarNotices.h"
#include "floor/FloorView.h"
#include "kit/WidgetParts.h"
#include "platform/ScreenGeometry.h"
#include "session/Config.h"
#include "session/Log.h"

namespace {

QStringList ids(const QList<DeskNet::Person>& people)
{
    QStringList out;
    for (const DeskNet::Person& p : people)
        out << p.id;
    return out;
}

} // namespace

// Swallows the presses meant for a widget.
struct EatPresses : QObject {
    // Returning true ends the delivery of a press to the watched object; other events, releases
    // included, still reach it.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MouseButtonPress; }
};

class BarSelfTest : public BarRootTest {
protected:
    // Log length once the base SetUp is done, so linesFrom() skips lines from earlier tests and
    // from the setup itself.
    qsizetype logStart = 0;

    void SetUp() override
    {
        BarRootTest::SetUp();
        logStart = logLines().size();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process: left set, it would add sample people to
        // later tests. Here it is cleared even when an ASSERT ends the test early.
        qunsetenv("ORLO_FAKE");
        BarRootTest::TearDown();
    }
    // Texts of the chat messages on the newest socket, in sending order. There must be a socket
    // already, as last() needs a non-empty list.
    QStringList chats()
    {
        QStringList texts;
        for (const QJsonObject& m : sockets.last().sentObjects()) {
            if (m.value("t") == "chat")
                texts << m.value("text").toString();
        }
        return texts;
    }
    // The log lines written since the test began that start with `prefix`.
    QStringList linesFrom(const QString& prefix) const
    {
        QStringList out;
        for (const QString& line : logLines().mid(logStart)) {
            if (line.startsWith(prefix))
                out << line;
        }
        return out;
    }
};

TEST_F(BarSelfTest, SamplePeopleComeOnlyForADecimalNumberOfAtLeastOne)
{
    struct Case {
        std::optional<QString> value;
        qsizetype count;
    };
    // A leading plus is accepted, but a trailing space, an exponent or a number too big to parse
    // gives nobody. 100000 does parse and is cut to kMaxFakes. std::nullopt stands for an unset
    // variable, apart from an empty one.
    const Case cases[] = {{"3", 3},
                          {"+2", 2},
                          {"0", 0},
                          {"-2", 0},
                          {"abc", 0},
                          {"3 ", 0},
                          {"", 0},
                          {std::nullopt, 0},
                          {"1e2", 0},
                          {"99999999999999999999", 0},
                          {"100000", BarRoot::kMaxFakes}};
    for (const Case& c : cases)
        EXPECT_EQ(BarRoot::samplePeople(c.value).size(), c.count) << c.value.value_or("(none)").toStdString();

    const QList<DeskNet::Person> people = BarRoot::samplePeople(QStringLiteral("15"));
    EXPECT_EQ(ids(people).mid(0, 3), (QStringList{"fake0", "fake1", "fake2"}));
    // Names repeat in a cycle: person 14 has the name of person 0, person 13 does not.
    EXPECT_EQ(people.at(14).name, people.at(0).name);
    EXPECT_NE(people.at(13).name, people.at(0).name);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(people.at(i).act, (i == 3 || i == 8 || i == 13) ? "away" : "") << i;
        EXPECT_EQ(people.at(i).at, "desk");
    }
    const QJsonObject fake0 = people.at(0).outfit;
    EXPECT_EQ(fake0.value("skin"), "#F6D7BE");
    EXPECT_EQ(fake0.value("hair").toObject(), (QJsonObject{{"id", "bun"}, {"color", "#2A2433"}}));
    // toObject() also gives an empty object for a missing key, so this passes with no "acc" at
    // all.
    EXPECT_EQ(fake0.value("acc").toObject(), QJsonObject());
    EXPECT_EQ(people.at(1).outfit.value("acc").toObject().value("head").toObject(),
              (QJsonObject{{"id", "wusha"}, {"color", "#22222A"}}));
    EXPECT_EQ(people.at(2).outfit.value("acc").toObject().value("head").toObject().value("id"), "cap");
    EXPECT_EQ(people.at(7).outfit.value("top").toObject(),
              (QJsonObject{{"id", "ming"}, {"color", "#8C3A2E"}}));
}

TEST_F(BarSelfTest, TheFloorShowsTheSamplePeopleAfterTheRealOnesButNotTheBlocked)
{
    qputenv("ORLO_FAKE", "3");
    makeBar();
    loginWith({person("p1", "阿竹")});
    net->blocked.insert("fake1");
    root()->reload();
    EXPECT_EQ(ids(root()->floor->people()), (QStringList{"me1", "p1", "fake0", "fake2"}));
    EXPECT_EQ(root()->peopleCount(), 4);
}

TEST_F(BarSelfTest, TheTypingTestClicksTypesAndSendsThroughTheWindow)
{
    makeBar();
    loginWith({});
    root()->probe("甲·直接点", bar->window(), "你👍🏽", false);
    const QStringList lines = linesFrom("自测甲·直接点");
    // One line per step, ① to ④. The isActive and isKey values are left out of the comparisons
    // below. The text is two visible characters but five UTF-16 units, and must arrive whole.
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith("自测甲·直接点① isActive="));
    EXPECT_TRUE(lines.at(0).endsWith(" 可编辑=true 可选中=true 命中=VertField 可拖=false"));
    EXPECT_TRUE(lines.at(1).startsWith("自测甲·直接点② 点完 first=VertField isKey="));
    EXPECT_EQ(lines.at(2), "自测甲·直接点③ 打完 编辑器=你👍🏽 field=你👍🏽");
    EXPECT_EQ(lines.at(3), "自测甲·直接点④ 回车后 field= 编辑器=");
    EXPECT_EQ(chats(), QStringList{"你👍🏽"});
}

TEST_F(BarSelfTest, OnlyTheForcedTypingTestGivesTheInputTheKeyboardWhenTheClickDidNot)
{
    makeBar();
    loginWith({});
    // A click no longer gives the input the keyboard.
    EatPresses eat;
    // Both steps are needed: the filter keeps the press from the field's own handlers, while Qt
    // gives focus on a click by the focus policy, before the filter sees the press.
    root()->field->installEventFilter(&eat);
    root()->field->setFocusPolicy(Qt::NoFocus);
    // The unforced run goes first, since focus left by the forced one could hide that the click
    // gave none.
    root()->probe("甲", bar->window(), "好", false);
    root()->probe("乙", bar->window(), "好", true);
    EXPECT_TRUE(linesFrom("自测甲②").first().startsWith("自测甲② 点完 first=nil isKey="));
    EXPECT_EQ(linesFrom("自测甲③"), QStringList{"自测甲③ 打完 编辑器=无 field="});
    EXPECT_TRUE(linesFrom("自测乙②").first().startsWith("自测乙② 点完 first=VertField"));
    EXPECT_EQ(linesFrom("自测乙③"), QStringList{"自测乙③ 打完 编辑器=好 field=好"});
    EXPECT_EQ(chats(), QStringList{"好"});
}

TEST_F(BarSelfTest, TheDoorTestHoversTheDoorAndClicksItOnlyWhenAsked)
{
    makeBar();
    loginWith({person("p1", "阿竹")});
    bar->window()->grab(); // the floor places its door when it paints
    const QRectF r = root()->doorRectInRoot();
    ASSERT_FALSE(r.isEmpty());
    const QRectF s = platform::qtToUp(r.translated(root()->mapTo(bar->window(), QPoint(0, 0)))
                                          .translated(bar->window()->geometry().topLeft()),
                                      platform::firstScreenGeometry());
    // Cuts fractions towards zero, so 12.9 gives "12", to match the whole numbers in the log.
    const auto n = [](qreal v) { return QString::number(qint64(v)); };

    root()->debugDoor("hover");
    // The prefix also matches the hover result, so this equality shows that nothing more is logged
    // before the queue advances.
    EXPECT_EQ(linesFrom("自测门"),
              QStringList{"自测门 窗口内=" + n(r.x()) + "," + n(r.y()) + " " + n(r.width()) + "x" +
                          n(r.height()) + " 屏幕=" + n(s.x()) + "," + n(s.y())});
    EXPECT_TRUE(root()->floor->scene().doorHot());
    // The hover result is due at 0.6 s: still absent after 0.59, there after another 0.01.
    queue.advance(0.59);
    EXPECT_EQ(linesFrom("自测门 悬停").size(), 0);
    queue.advance(0.01);
    EXPECT_EQ(linesFrom("自测门 悬停"), QStringList{"自测门 悬停 doorHot=true 提示=弹了"});
    EXPECT_EQ(webs, 0);

    root()->debugDoor("click");
    EXPECT_EQ(webs, 1);
    EXPECT_EQ(linesFrom("自测门 已点"), QStringList{"自测门 已点，应该去浏览器打开 " + Config::publicSite()});
}

TEST_F(BarSelfTest, TheDoorTestWithoutAWindowOnlySaysSo)
{
    BarRoot lone(*net);
    lone.debugDoor("click");
    EXPECT_EQ(linesFrom("自测门"), QStringList{"自测门：还没窗口"});
}
