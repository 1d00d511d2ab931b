/*
 * Turns raw numbers and names into tabs and tabs into titles and symbols, condenses the session
 * into a comparable text and picks the mailbox entries to show. The functions work from their
 * arguments alone and keep nothing between calls.
 */
#include "panels/SettingsState.h"

namespace SettingsState {

std::optional<Tab> tabFromRaw(int raw)
{
    // Checked before the cast, which would accept other numbers too: 4 gives Settings, 5 gives
    // none.
    if (raw < 0 || raw >= kTabCount)
        return std::nullopt;
    return Tab(raw);
}

Tab tabNamed(const QString& name)
{
    if (name == QLatin1String("mail"))
        return Tab::Mail;
    if (name == QLatin1String("friends"))
        return Tab::Friends;
    if (name == QLatin1String("rooms"))
        return Tab::Rooms;
    if (name == QLatin1String("settings"))
        return Tab::Settings;
    return Tab::Me;
}

QString tabTitle(Tab tab)
{
    switch (tab) {
    case Tab::Me:
        return QStringLiteral("我");
    case Tab::Mail:
        return QStringLiteral("信箱");
    case Tab::Friends:
        return QStringLiteral("好友");
    case Tab::Rooms:
        return QStringLiteral("房间");
    case Tab::Settings:
        return QStringLiteral("设置");
    }
    return {};
}

QString tabSymbol(Tab tab)
{
    switch (tab) {
    case Tab::Me:
        return QStringLiteral("person.crop.square");
    case Tab::Mail:
        return QStringLiteral("envelope");
    case Tab::Friends:
        return QStringLiteral("person.2");
    case Tab::Rooms:
        return QStringLiteral("house");
    case Tab::Settings:
        return QStringLiteral("slider.horizontal.3");
    }
    return {};
}

QString signature(const DeskNet& net)
{
    return QStringList{QString::number(net.mails.size()), QString::number(net.friends.size()),
                       net.me ? net.me->name : QString(),
                       net.searchHit ? net.searchHit->id : QStringLiteral("-"),
                       net.searchDone ? QStringLiteral("true") : QStringLiteral("false")}
        .join(u'|');
}

QList<DeskNet::MailItem> shownMail(const QList<DeskNet::MailItem>& mails, int filter)
{
    QList<DeskNet::MailItem> shown;
    // Walks back from the newest index, and the limit counts entries taken, not entries visited.
    // With filter 0 and 41 mails, indexes 40 to 1 are shown and 0 is left out. An empty list
    // starts at -1, so the index has to be signed.
    for (qsizetype i = mails.size() - 1; i >= 0 && shown.size() < 40; --i) {
        const DeskNet::MailItem& item = mails.at(i);
        if ((filter == 1 && item.kind != QLatin1String("dm")) ||
            (filter == 2 && item.kind != QLatin1String("file")))
            continue;
        shown << item;
    }
    return shown;
}

} // namespace SettingsState
