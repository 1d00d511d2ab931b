// The dispatcher: what each message of the town server does to the session.
#include "session/DeskNet.h"

#include "platform/Clock.h"
#include "platform/SoundPlayer.h"
#include "platform/TextRules.h"
#include "session/JsonRead.h"
#include "session/Prefs.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using JsonRead::key;
using JsonRead::objectList;
using JsonRead::text;

namespace {

using Step = void (DeskNet::*)(const QJsonObject&);

// Blanks the text value of any key that names a token or a password, escaped quotes included.
QString withoutSecrets(QString text)
{
    // The first group keeps the field name and the opening quote, and \1 puts them back before the
    // stars. In the value part an escape counts as one unit, so \" does not end the match early.
    // No closing quote is asked for, and the ? after the dot accepts a lone backslash at the end,
    // so a value cut off by the caller's head limit is blanked too.
    static const QRegularExpression secret(
        QStringLiteral(R"(("[^"]*(?:token|pass)[^"]*"\s*:\s*")(?:[^"\\]|\\.?)*)"),
        QRegularExpression::CaseInsensitiveOption);
    return text.replace(secret, QStringLiteral("\\1***"));
}

} // namespace

void DeskNet::handle(const QString& frame)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(frame.toUtf8(), &error);
    // object() gives an empty object when the document is not one, so m can be built before the
    // test below has run.
    const QJsonObject m = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject() ||
        !m.value(QStringLiteral("t")).isString()) {
        // The cut is taken from a bounded head so a huge frame costs no more than a small one. A cut-off
        // account answer may still carry a token: its value never reaches the log.
        log(QStringLiteral("小工具：收到不认识的包 ") +
            platform::firstCharacters(withoutSecrets(frame.left(4096)), 80));
        return;
    }
    // Ids are compared, so they are never cut; a frame with one beyond all reason is not the server's.
    if (const std::optional<QString> over = JsonRead::keyOverBound(m)) {
        log(QStringLiteral("小工具：收到的包里 ") + *over + QStringLiteral(" 太长，不收"));
        return;
    }
    // The type is taken uncut through key(), because it is compared and looked up in the table.
    const QString type = key(m, QStringLiteral("t"));
    // These two types are left out of the log. pupd still has a step below, while pmove has none
    // and ends here without a trace.
    if (type != QStringLiteral("pupd") && type != QStringLiteral("pmove"))
        log(QStringLiteral("小工具：收到 ") + type);

    // pjoin and pupd share a step, since onPersonJoin replaces a person already listed and appends
    // a new one. A new message type needs an entry here as well as its method.
    static const QHash<QString, Step> steps = {
        {QStringLiteral("welcome"), &DeskNet::onWelcome},
        {QStringLiteral("pjoin"), &DeskNet::onPersonJoin},
        {QStringLiteral("pupd"), &DeskNet::onPersonJoin},
        {QStringLiteral("pleave"), &DeskNet::onPersonLeave},
        {QStringLiteral("chat"), &DeskNet::onChat},
        {QStringLiteral("dwhisper"), &DeskNet::onWhisper},
        {QStringLiteral("dwhisperOk"), &DeskNet::onWhisperOk},
        {QStringLiteral("dgSent"), &DeskNet::onGameSent},
        {QStringLiteral("dgInvite"), &DeskNet::onGameInvite},
        {QStringLiteral("dgNo"), &DeskNet::onGameDeclined},
        {QStringLiteral("dmail"), &DeskNet::onMail},
        {QStringLiteral("fsearch"), &DeskNet::onSearch},
        {QStringLiteral("acctOk"), &DeskNet::onAccountOk},
        {QStringLiteral("acctFail"), &DeskNet::onAccountFail},
        {QStringLiteral("loginFail"), &DeskNet::onLoginFail},
        {QStringLiteral("banned"), &DeskNet::onBanned},
        {QStringLiteral("notice"), &DeskNet::onNotice},
        {QStringLiteral("kicked"), &DeskNet::onKicked},
    };
    // value() gives a null member pointer for a type that is not in the table, so an unknown
    // message is logged above and otherwise ignored.
    if (const Step step = steps.value(type))
        (this->*step)(m);
}

void DeskNet::onWelcome(const QJsonObject& m)
{
    retry_ = 0;
    lastError.reset();
    const QJsonValue meValue = m.value(QStringLiteral("me"));
    // A me that cannot be read leaves myId empty, and then no entry of players is skipped as being
    // the user.
    me = person(meValue);
    const QString myId = me ? me->id : QString();

    const QString newToken = JsonRead::wholeText(m, QStringLiteral("token"));
    if (!newToken.isEmpty() && token_ != newToken) {
        // token_ must be set before keepToken, whose postponed save goes ahead only while token_
        // still equals the token it was given. An empty or missing token leaves the held one
        // alone.
        token_ = newToken;
        keepToken(newToken);
    }

    // Cleared even when players is missing or malformed, so nobody from an earlier connection
    // stays listed.
    online.clear();
    if (const auto players = objectList(m.value(QStringLiteral("players")))) {
        online.reserve(players->size());
        for (const QJsonValue& entry : *players) {
            auto p = person(entry);
            if (p && p->id != myId)
                online.append(std::move(*p));
        }
    }

    // Read after the people online: a friend entry without its own flag is online when present.
    friends.clear();
    // Holds the ids of friends whose entry had no boolean online flag, those whose state was
    // derived from the people online. It is rebuilt together with friends.
    presenceFriends_.clear();
    if (const auto list = objectList(meValue.toObject().value(QStringLiteral("friends")))) {
        QSet<QString> present;
        for (const Person& p : online)
            present.insert(p.id);
        for (const QJsonValue& entry : *list) {
            const QJsonObject o = entry.toObject();
            if (auto f = friendEntry(o, present.contains(key(o, QStringLiteral("id"))))) {
                // The id is noted before the move on the next step, which may leave f empty.
                if (!o.value(QStringLiteral("online")).isBool())
                    presenceFriends_.insert(f->id);
                friends.append(std::move(*f));
            }
        }
    }

    // Unlike the people, the world lines are cleared only once a usable list is there: a welcome
    // without one keeps what is already shown.
    if (const auto chat = objectList(m.value(QStringLiteral("chat")))) {
        world.clear();
        world.reserve(chat->size());
        for (const QJsonValue& entry : *chat) {
            auto line = chatLine(entry.toObject());
            if (line && !blocked.contains(line->from))
                world.append(std::move(*line));
        }
    }

    // No letters are read from the welcome. mails and unreadMail change when a dmail message
    // reaches onMail.
    send(QJsonObject{{QStringLiteral("t"), QStringLiteral("mail")}});
    notify();
    log(QStringLiteral("小工具：连上了，%1 人在线").arg(online.size()));
}

void DeskNet::onPersonJoin(const QJsonObject& m)
{
    auto p = person(m.value(QStringLiteral("p")));
    if (!p || p->id == (me ? me->id : QString()))
        return;
    // Must come before the moves below, which may empty p->id. The person is looked up by id, so a
    // repeated join updates the entry instead of doubling it.
    setFriendsOnline(p->id, true);
    const auto it =
        std::find_if(online.begin(), online.end(), [&](const Person& o) { return o.id == p->id; });
    if (it != online.end())
        *it = std::move(*p);
    else
        online.append(std::move(*p));
    notify();
}

void DeskNet::onPersonLeave(const QJsonObject& m)
{
    // Without this test a missing id would be read as empty text and handled as the id of someone
    // who left.
    if (!m.value(QStringLiteral("id")).isString())
        return;
    const QString gone = key(m, QStringLiteral("id"));
    online.removeIf([&gone](const Person& p) { return p.id == gone; });
    setFriendsOnline(gone, false);
    notify();
}

void DeskNet::onChat(const QJsonObject& m)
{
    auto line = chatLine(m.value(QStringLiteral("msg")).toObject());
    if (!line || blocked.contains(line->from))
        return;
    // At the limit the oldest line goes before the new one comes, so the size stays the same.
    if (world.size() >= kMaxLines)
        world.removeFirst();
    world.append(std::move(*line));
    notify();
}

void DeskNet::onWhisper(const QJsonObject& m)
{
    const QJsonValue from = m.value(QStringLiteral("from"));
    const QJsonValue body = m.value(QStringLiteral("text"));
    if (!from.isString() || !body.isString())
        return;
    const QString sender = key(m, QStringLiteral("from"));
    // Tested before anything is stored, so a blocked sender opens no conversation and causes no
    // toast or sound. The log gets the id but not the text.
    if (blocked.contains(sender)) {
        log(QStringLiteral("小工具：丢了一条被拉黑者的悄悄话（") + sender + QStringLiteral("）"));
        return;
    }
    const QJsonValue at = m.value(QStringLiteral("at"));
    ChatLine line;
    line.at = at.isDouble() ? at.toDouble() : platform::Clock::shared().nowMs();
    // The id is built from the time, so a whisper delivered again with the same at gets the same
    // id and appendDM drops it. The prefix keeps it apart from the ids of the user's own lines,
    // which start with me.
    line.id = QStringLiteral("in") + platform::doubleText(line.at);
    line.from = sender;
    line.name = text(m, QStringLiteral("fromName"), QStringLiteral("朋友"));
    line.text = text(m, QStringLiteral("text"));
    // False means a repeat, which must not alert a second time.
    if (!appendDM(sender, line))
        return;
    // dnd silences both toast and sound. With no preference set, the toast is on and the sound is
    // off.
    const bool quiet = Prefs::flag(QStringLiteral("dnd"), false);
    if (!quiet && Prefs::flag(QStringLiteral("dmAlert"), true))
        toastMsg(line.name + QStringLiteral("：") + platform::firstCharacters(line.text, 20));
    if (Prefs::flag(QStringLiteral("dmSound"), false) && !quiet && services_.sound)
        services_.sound->play(QStringLiteral("Ping"));
}

void DeskNet::onWhisperOk(const QJsonObject& m)
{
    const QJsonValue delivered = m.value(QStringLiteral("delivered"));
    // Only an explicit false counts; a missing or differently typed field shows nothing.
    if (delivered.isBool() && !delivered.toBool())
        toastMsg(QStringLiteral("对方不在线，上线后会在信箱里看到"));
}

void DeskNet::onGameSent(const QJsonObject& m)
{
    // The game's title comes from pendingGame_, set by invite(); of the message only the name is
    // read.
    toastMsg(QStringLiteral("已约 ") + text(m, QStringLiteral("name"), QStringLiteral("对方")) +
             QStringLiteral(" 玩「") + gameTitle(pendingGame_) + QStringLiteral("」，TA 在网页上就能接"));
}

void DeskNet::onGameInvite(const QJsonObject& m)
{
    const QJsonValue from = m.value(QStringLiteral("from"));
    const QString name = from.isObject()
                             ? text(from.toObject(), QStringLiteral("name"), QStringLiteral("有人"))
                             : QStringLiteral("有人");
    toastMsg(name + QStringLiteral(" 约你玩「") + text(m, QStringLiteral("title"), QStringLiteral("游戏")) +
             QStringLiteral("」，到网页上接一局"));
}

void DeskNet::onGameDeclined(const QJsonObject& m)
{
    toastMsg(text(m, QStringLiteral("name"), QStringLiteral("对方")) + QStringLiteral(" 这次没空"));
}

void DeskNet::onMail(const QJsonObject& m)
{
    // A message without a list keeps the letters. One whose list is malformed gets past this test
    // and empties them.
    if (!m.contains(QStringLiteral("list")))
        return;
    mails.clear();
    if (const auto list = objectList(m.value(QStringLiteral("list")))) {
        mails.reserve(list->size());
        for (const QJsonValue& entry : *list)
            mails.append(mailItem(entry.toObject()));
    }
    // Recounted from the whole list rather than adjusted, so it matches mails: three letters with
    // one read give 2.
    unreadMail = int(std::count_if(mails.begin(), mails.end(), [](const MailItem& i) { return !i.read; }));
    notify();
}

void DeskNet::onSearch(const QJsonObject& m)
{
    // Without a usable q, the query that searchFriend stored stays.
    if (m.value(QStringLiteral("q")).isString())
        searchQ = text(m, QStringLiteral("q"));
    searchHit = readSearchHit(m.value(QStringLiteral("hit")));
    // Set even when there is no hit: searchDone with an empty searchHit is a finished search that
    // found nobody, while false means still waiting.
    searchDone = true;
    notify();
}

void DeskNet::onAccountOk(const QJsonObject& m)
{
    const QJsonValue value = m.value(QStringLiteral("token"));
    if (!value.isString())
        return;
    const QString newToken = value.toString();
    // Set before keepToken for the same reason as in onWelcome: the postponed save compares
    // against it. An answer without a text token returns above and sends no login.
    token_ = newToken;
    send(QJsonObject{{QStringLiteral("t"), QStringLiteral("login")},
                     {QStringLiteral("token"), newToken},
                     {QStringLiteral("desk"), true}});
    // The welcome that answers brings the same token and would not store it; store it here so the
    // account login survives a restart and reaches the web site.
    if (!newToken.isEmpty())
        keepToken(newToken);
}

// The lambda holds its own copy of the token, because the caller's string may be gone by the time
// it runs.
void DeskNet::keepToken(const QString& newToken)
{
    later(0, [this, newToken] {
        // A logout or a change of server in between has let go of this token: the store must not get
        // it back.
        if (services_.tokens && token_ == newToken)
            services_.tokens->save(newToken);
    });
}

void DeskNet::onAccountFail(const QJsonObject& m)
{
    // The error stays until the next welcome clears it. me is left as it was, unlike in
    // onLoginFail.
    lastError = text(m, QStringLiteral("msg"), QStringLiteral("登录失败"));
    notify();
}

void DeskNet::onLoginFail(const QJsonObject&)
{
    lastError = QStringLiteral("登录态过期了，请重新登录");
    // With me empty, the user counts as not signed in here: whisper() falls back to a general name
    // for its echo.
    me.reset();
    notify();
}

void DeskNet::onBanned(const QJsonObject& m)
{
    lastError = text(m, QStringLiteral("msg"), QStringLiteral("这个账号被停用了"));
    notify();
}

void DeskNet::onNotice(const QJsonObject& m)
{
    if (m.value(QStringLiteral("text")).isString())
        toastMsg(text(m, QStringLiteral("text")));
}

void DeskNet::onKicked(const QJsonObject&)
{
    toastMsg(QStringLiteral("这个账号在别处登录了"));
}
