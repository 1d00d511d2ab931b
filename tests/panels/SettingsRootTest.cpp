#include "PanelFixture.h"

#include "kit/DeskWindow.h"
#include "panels/NookSettings.h"
#include "panels/PanelGeometry.h"
#include "panels/SettingsPanes.h"
#include "platform/ScreenGeometry.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

class SettingsRootTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        loginWith({person("u2", "阿青")});
        panel = std::make_unique<SettingsPanel>(*net);
        root = panel->root();
    }
    void TearDown() override
    {
        qunsetenv("ORLO_TAB");
        PanelTest::TearDown();
    }
    std::unique_ptr<SettingsPanel> panel;
    SettingsRoot* root = nullptr;

    void mail(int n)
    {
        QJsonArray items;
        for (int i = 0; i < n; ++i)
            items.append(QJsonObject{{"id", QString::number(i)}, {"k", "letter"}, {"text", "信"}});
        receive(QJsonObject{{"t", "dmail"}, {"list", items}});
    }
    int scroll() const { return root->scroller()->verticalScrollBar()->value(); }
};

TEST_F(SettingsRootTest, TheRootBuildsTheMePaneAndLaysOutItsRail)
{
    EXPECT_EQ(root->size(), QSize(460, 552));
    EXPECT_EQ(root->tab(), SettingsRoot::Tab::Me);
    EXPECT_NE(qobject_cast<MePane*>(root->pane()), nullptr);
    EXPECT_EQ(root->header()->text(), "我");
    QStringList titles;
    for (int i = 0; i < 5; ++i) {
        RailItem* item = root->railItems().at(i);
        titles << item->title();
        EXPECT_EQ(item->geometry(), QRect(8, 22 + 62 * i, 80, 54));
        EXPECT_EQ(item->selected, i == 0);
    }
    EXPECT_EQ(titles, (QStringList{"我", "信箱", "好友", "房间", "设置"}));
    EXPECT_EQ(root->header()->geometry(), QRect(114, 16, 260, 22));
    EXPECT_EQ(root->closeBtn()->geometry(), QRect(420, 14, 26, 24));
    EXPECT_EQ(root->scroller()->geometry(), QRect(96, 52, 364, 500));
    EXPECT_EQ(root->pane()->geometry(), QRect(0, 0, 364, 500));
    EXPECT_EQ(root->sig(), "0|0|小满|-|false");
}

TEST_F(SettingsRootTest, OnlyChangesOfTheSignatureRebuildThePane)
{
    panel->show(nullptr);
    root->selectTab("settings");
    QPointer<PaneBase> first = root->pane();
    EXPECT_GT(first->height(), 500); // the preferences scroll
    root->scroller()->verticalScrollBar()->setValue(120);

    // Chat, people coming and going: the pane and its scroll position stay.
    receive(QJsonObject{{"t", "chat"}, {"from", "u2"}, {"name", "阿青"}, {"text", "大家好"}});
    receive(QJsonObject{{"t", "join"}, {"p", QJsonObject{{"id", "u5"}, {"name", "老周"}}}});
    EXPECT_EQ(root->pane(), first);
    EXPECT_EQ(scroll(), 120);

    // A new mail rebuilds whatever tab is shown, at its top.
    mail(3);
    EXPECT_NE(root->pane(), first);
    EXPECT_NE(qobject_cast<PrefPane*>(root->pane()), nullptr);
    EXPECT_EQ(scroll(), 0);
    EXPECT_EQ(root->sig(), "3|0|小满|-|false");
    collect();
    EXPECT_TRUE(first.isNull()); // the old pane is gone

    // Logging out changes the name: rebuilt again, now for nobody.
    QPointer<PaneBase> second = root->pane();
    net->logout();
    queue.runReady();
    EXPECT_NE(root->pane(), second);
    EXPECT_EQ(root->sig(), "0|0||-|false");
}

TEST_F(SettingsRootTest, AForcedRenderOfTheSameTabBuildsAFreshPaneAtItsTop)
{
    panel->show(nullptr);
    root->selectTab("settings");
    root->scroller()->verticalScrollBar()->setValue(200);
    ASSERT_EQ(scroll(), 200);
    PaneBase* before = root->pane();
    root->render(true);
    EXPECT_NE(root->pane(), before);
    EXPECT_EQ(scroll(), 0);
    root->render(false); // nothing changed
    EXPECT_EQ(root->header()->text(), "设置");
}

TEST_F(SettingsRootTest, ARailPressSelectsItsTab)
{
    press(root->railItems().at(2));
    EXPECT_EQ(root->tab(), SettingsRoot::Tab::Friends);
    EXPECT_EQ(root->header()->text(), "好友");
    EXPECT_NE(qobject_cast<FriendsPane*>(root->pane()), nullptr);
    EXPECT_TRUE(root->railItems().at(2)->selected);
    EXPECT_FALSE(root->railItems().at(0)->selected);

    RailItem* item = root->railItems().at(3);
    EXPECT_EQ(item->cursor().shape(), Qt::PointingHandCursor);
    enter(item);
    EXPECT_TRUE(item->hot());
    leave(item);
    EXPECT_FALSE(item->hot());
}

TEST_F(SettingsRootTest, OrloTabChoosesTheTabWhenTheWindowIsShown)
{
    struct Case {
        const char* value; // nullptr: not set
        SettingsRoot::Tab tab;
    };
    root->selectTab("rooms");
    const Case cases[] = {
        {nullptr, SettingsRoot::Tab::Rooms},                                      // kept
        {"", SettingsRoot::Tab::Rooms},                                           // empty: kept
        {"mail", SettingsRoot::Tab::Mail},       {"Mail", SettingsRoot::Tab::Me}, // case matters
        {"friends", SettingsRoot::Tab::Friends}, {"whatever", SettingsRoot::Tab::Me},
    };
    for (const Case& c : cases) {
        if (c.value)
            qputenv("ORLO_TAB", c.value);
        else
            qunsetenv("ORLO_TAB");
        panel->show(nullptr);
        EXPECT_EQ(root->tab(), c.tab) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(SettingsRootTest, TheWindowStandsAboveItsAnchorAndHidesWithItsCloseButton)
{
    const QRectF vf = platform::visibleFrameUp(0);
    panel->show(nullptr);
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->window()->frameUp(), QRectF(vf.center().x() - 230, vf.top() + 208, 460, 552));

    DeskWindow bar;
    bar.show();
    bar.setFrameUp(QRectF(538, vf.top() + 8, 880, 156));
    panel->show(&bar);
    EXPECT_EQ(panel->window()->frameUp(), PanelGeometry::settingsFrame(bar.frameUp(), vf));
    EXPECT_EQ(panel->window()->frameUp(), QRectF(748, vf.top() + 172, 460, 552));

    root->selectTab("mail");
    root->closeBtn()->click();
    EXPECT_FALSE(panel->window()->isVisible());
    // Shown again on the tab it had.
    panel->show(&bar);
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(root->tab(), SettingsRoot::Tab::Mail);
    panel->close();
    EXPECT_FALSE(panel->window()->isVisible());
}

TEST_F(SettingsRootTest, AHiddenWindowIsRebuiltToo)
{
    panel->show(nullptr);
    panel->close();
    PaneBase* before = root->pane();
    mail(1);
    EXPECT_NE(root->pane(), before);
}
