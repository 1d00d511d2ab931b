#pragma once

#include "session/DeskNet.h"

#include <QList>
#include <QString>
#include <optional>

// What the settings window reads of the session, apart from its views.
namespace SettingsState {

// The tabs of the settings window, in rail order.
enum class Tab { Me = 0, Mail = 1, Friends = 2, Rooms = 3, Settings = 4 };
constexpr int kTabCount = 5;

// The tab of a raw value 0…4; none outside.
std::optional<Tab> tabFromRaw(int raw);
// The tab a name selects: "mail", "friends", "rooms" and "settings" (exactly, case matters) select
// those tabs; every other text selects the me tab.
Tab tabNamed(const QString& name);
// The rail title and header of a tab ("我", "信箱", "好友", "房间", "设置").
QString tabTitle(Tab tab);
// The name of the symbol on the tab's rail item.
QString tabSymbol(Tab tab);

// The short text that decides whether the settings window rebuilds its pane after a session change:
// the number of mails, the number of friends, the user's name ("" when logged out), the search hit's
// id ("-" without one) and whether the last search was answered, joined by "|" ("3|12|小满|-|false").
QString signature(const DeskNet& net);

// The mailbox entries a filter shows (0 all, 1 whispers "dm", 2 files "file"): at most the last 40,
// the last entry first.
QList<DeskNet::MailItem> shownMail(const QList<DeskNet::MailItem>& mails, int filter);

} // namespace SettingsState
