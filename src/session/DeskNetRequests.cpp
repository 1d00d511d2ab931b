// The session's operations for the views: chat, whispers, invitations, blocks, reports and friends.
#include "session/DeskNet.h"

#include "platform/Clock.h"
#include "platform/TextRules.h"

#include <cmath>

namespace {

// Builds a message with its type under t, the field the receiving side also dispatches on.
// message("fadd", {{"to", "7"}}) gives {"t":"fadd","to":"7"}. A field named t would replace the
// type, as insert overwrites.
QJsonObject message(const char* type, std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject m{{QStringLiteral("t"), QString::fromLatin1(type)}};
    for (const auto& [key, value] : fields)
        m.insert(key, value);
    return m;
}

} // namespace

// Nothing is added to world here; a line appears there when a chat message or a welcome brings it.
void DeskNet::say(const QString& line)
{
    const QString trimmed = platform::trimmedWhitespaceAndNewlines(line);
    if (trimmed.isEmpty())
        return;
    send(message("chat", {{QStringLiteral("text"), trimmed}}));
}

void DeskNet::whisper(const QString& to, const QString& body)
{
    const QString trimmed = platform::trimmedWhitespaceAndNewlines(body);
    if (trimmed.isEmpty() || to.isEmpty())
        return;
    // Checked before sending, so a refused whisper leaves neither a message nor an echo.
    if (blocked.contains(to)) {
        toastMsg(QStringLiteral("你把 TA 拉黑了，先解除才能发消息"));
        return;
    }
    send(message("whisper", {{QStringLiteral("to"), to}, {QStringLiteral("text"), trimmed}}));
    log(QStringLiteral("小工具：发悄悄话给 ") + to + QStringLiteral("：") +
        platform::firstCharacters(trimmed, 24));

    const double nowMs = platform::Clock::shared().nowMs();
    ChatLine echo;
    // The id uses seconds but at stays in milliseconds, the unit appendDM compares: at 1500 ms the
    // id is made from 1.5 and at is 1500.
    echo.id = QStringLiteral("me") + platform::doubleText(nowMs / 1000.0);
    echo.from = QStringLiteral("me");
    echo.name = me ? me->name : QStringLiteral("我");
    echo.text = trimmed;
    echo.at = nowMs;
    echo.mine = true;
    appendDM(to, echo);
}

// Adds a line to the conversation with peer, creating it on first use. Returns false, without
// notifying, when the line is a repeat; onWhisper relies on that to stay quiet.
bool DeskNet::appendDM(const QString& peer, const ChatLine& line)
{
    QList<ChatLine>& conversation = dms[peer];
    const auto sameId = [&](const ChatLine& l) { return l.id == line.id; };
    // The server may deliver a whisper twice (once live, once again after a reconnect); a repeat of a
    // recent line is the same whisper.
    const auto repeated = [&](const ChatLine& l) {
        // Times are in milliseconds and the bound is exclusive: lines at 1000 and 3400 are 2400
        // apart and count as one, while 1000 and 3500 are kept as two.
        return l.from == line.from && l.text == line.text && std::abs(l.at - line.at) < 2500.0;
    };
    // Ids are compared over the whole conversation, but sender and text only over the last six
    // lines: with 8 lines, from index 2 on. With six or fewer, all are compared.
    const auto recent = conversation.size() > 6 ? conversation.end() - 6 : conversation.begin();
    if (std::any_of(conversation.begin(), conversation.end(), sameId) ||
        std::any_of(recent, conversation.end(), repeated))
        return false;
    if (conversation.size() >= kMaxLines)
        conversation.removeFirst();
    conversation.append(line);
    notify();
    return true;
}

void DeskNet::invite(const Person& person, const QString& game)
{
    if (person.id.isEmpty())
        return;
    // Kept for onGameSent, which names the game from it when the answer comes.
    pendingGame_ = game;
    send(message("invite", {{QStringLiteral("to"), person.id}, {QStringLiteral("g"), game}}));
    log(QStringLiteral("小工具：约 ") + person.name + QStringLiteral(" 玩 ") + game);
}

void DeskNet::block(const Person& person)
{
    // Both collections change before saveBlocks, so that the new state is what gets saved. The
    // whisper conversation is dropped, while lines already in world stay; onWelcome, onChat and
    // onWhisper filter what arrives later.
    blocked.insert(person.id);
    blockedNames.insert(person.id, person.name);
    saveBlocks();
    send(message("block", {{QStringLiteral("to"), person.id}, {QStringLiteral("on"), true}}));
    dms.remove(person.id);
    notify();
    toastMsg(QStringLiteral("已拉黑 ") + person.name + QStringLiteral("，以后看不到 TA 说话了"));
    log(QStringLiteral("小工具：拉黑 ") + person.name + QStringLiteral("（") + person.id +
        QStringLiteral("）"));
}

void DeskNet::unblock(const QString& id, const QString& name)
{
    // Later messages pass the filters again, but the conversation that block() removed does not
    // come back.
    blocked.remove(id);
    blockedNames.remove(id);
    saveBlocks();
    send(message("block", {{QStringLiteral("to"), id}, {QStringLiteral("on"), false}}));
    notify();
    toastMsg(QStringLiteral("已把 ") + name + QStringLiteral(" 移出黑名单"));
    log(QStringLiteral("小工具：移出黑名单 ") + name + QStringLiteral("（") + id + QStringLiteral("）"));
}

void DeskNet::report(const Person& person, const QString& reason)
{
    send(message("report", {{QStringLiteral("to"), person.id}, {QStringLiteral("reason"), reason}}));
    log(QStringLiteral("小工具：举报 ") + person.name + QStringLiteral("：") + reason);
    toastMsg(QStringLiteral("已举报 ") + person.name + QStringLiteral("：") + reason);
}

void DeskNet::addFriend(const QString& id)
{
    send(message("fadd", {{QStringLiteral("to"), id}}));
    toastMsg(QStringLiteral("好友申请已发出，对方同意后就是好友"));
    log(QStringLiteral("小工具：加好友 ") + id);
}

void DeskNet::searchFriend(const QString& q)
{
    searchQ = q;
    // The old hit goes before the request is sent, so the views do not show it beside the new
    // query. onSearch sets searchDone again.
    searchHit.reset();
    searchDone = false;
    send(message("fsearch", {{QStringLiteral("q"), q}}));
    notify();
}

void DeskNet::openWhisper(const QString& id, const QString& name)
{
    // The online entry is preferred because it is the full record; someone offline gets only the
    // id and name passed in.
    const auto it = std::find_if(online.begin(), online.end(), [&](const Person& p) { return p.id == id; });
    Person person;
    if (it != online.end()) {
        person = *it;
    } else {
        person.id = id;
        person.name = name;
    }
    if (services_.openWhisper)
        services_.openWhisper(person);
}
