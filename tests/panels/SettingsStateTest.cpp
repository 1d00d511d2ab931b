#include "panels/SettingsState.h"

#include <gtest/gtest.h>

using SettingsState::Tab;

TEST(SettingsState, TabNamesAreExactAndEverythingElseIsMe)
{
    const std::pair<QString, Tab> cases[] = {
        {"mail", Tab::Mail}, {"friends", Tab::Friends}, {"rooms", Tab::Rooms}, {"settings", Tab::Settings},
        {"me", Tab::Me},     {"Mail", Tab::Me},         {" mail", Tab::Me},    {"", Tab::Me},
        {"信箱", Tab::Me},
    };
    for (const auto& [name, tab] : cases)
        EXPECT_EQ(SettingsState::tabNamed(name), tab) << name.toStdString();
    EXPECT_EQ(SettingsState::tabFromRaw(3), Tab::Rooms);
    EXPECT_FALSE(SettingsState::tabFromRaw(5).has_value());
    EXPECT_FALSE(SettingsState::tabFromRaw(-1).has_value());
    EXPECT_EQ(SettingsState::tabTitle(Tab::Settings), "设置");
    EXPECT_EQ(SettingsState::tabSymbol(Tab::Friends), "person.2");
}

TEST(SettingsState, TheSignatureCoversMailsFriendsNameAndSearch)
{
    DeskNet net(DeskNet::Services{});
    EXPECT_EQ(SettingsState::signature(net), "0|0||-|false");
    net.mails.resize(3);
    net.friends.resize(12);
    DeskNet::Person me;
    me.name = "N";
    net.me = me;
    EXPECT_EQ(SettingsState::signature(net), "3|12|N|-|false");
    net.searchHit = DeskNet::SearchHit{"u9", "阿青", "123456", true, false};
    net.searchDone = true;
    EXPECT_EQ(SettingsState::signature(net), "3|12|N|u9|true");
    // What the panes do not show stays out of it.
    const QString before = SettingsState::signature(net);
    net.world << DeskNet::ChatLine{};
    net.online << me;
    net.unreadMail = 4;
    EXPECT_EQ(SettingsState::signature(net), before);
}

TEST(SettingsState, TheMailboxShowsTheLastFortyOfAKindNewestFirst)
{
    QList<DeskNet::MailItem> mails;
    for (int i = 0; i < 50; ++i) {
        DeskNet::MailItem m;
        m.id = QString::number(i);
        m.kind = i % 5 == 0 ? "file" : i % 5 == 1 ? "dm" : "letter";
        mails << m;
    }
    const QList<DeskNet::MailItem> all = SettingsState::shownMail(mails, 0);
    ASSERT_EQ(all.size(), 40);
    EXPECT_EQ(all.first().id, "49");
    EXPECT_EQ(all.last().id, "10");

    const QList<DeskNet::MailItem> files = SettingsState::shownMail(mails, 2);
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files.first().id, "45");
    for (const DeskNet::MailItem& m : files)
        EXPECT_EQ(m.kind, "file");
    EXPECT_EQ(SettingsState::shownMail(mails, 1).size(), 10);
    EXPECT_TRUE(SettingsState::shownMail({}, 0).isEmpty());
}
