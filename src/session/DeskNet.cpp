/*
 * Keeps one WebSocket to the town server alive and holds what the server reported for the views to
 * read. Socket events are queued to the main thread and dropped there unless they belong to the
 * current socket, which a generation counter decides. start() sets the token and connects, a
 * failure schedules a reconnect, and stop() ends both. Account packets that find no usable socket
 * wait in a single slot that the next connect() empties. The block list is loaded from the
 * preferences at construction and outlives logouts and server changes.
 */
#include "session/DeskNet.h"

#include "platform/MainQueue.h"
#include "platform/TextRules.h"
#include "session/Config.h"
#include "session/GameDef.h"
#include "session/JsonRead.h"
#include "session/Log.h"
#include "session/Prefs.h"
#include "session/TokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

using JsonRead::boolean;
using JsonRead::key;
using JsonRead::number;
using JsonRead::text;

namespace {

const QString kBlockedIds = QStringLiteral("blockedIDs");
const QString kBlockedNames = QStringLiteral("blockedNames");

QSet<QString> loadBlockedIds()
{
    const QVariant stored = Prefs::d().value(kBlockedIds);
    QSet<QString> ids;
    // Both list forms are accepted because a preference backend may hand back either one for the
    // same stored strings.
    if (stored.typeId() == QMetaType::QStringList) {
        const QStringList list = stored.toStringList();
        return QSet<QString>(list.begin(), list.end());
    }
    if (stored.typeId() != QMetaType::QVariantList)
        return ids;
    for (const QVariant& v : stored.toList()) {
        // One entry that is not a string voids the whole list, not just that entry.
        if (v.typeId() != QMetaType::QString)
            return {};
        ids.insert(v.toString());
    }
    return ids;
}

QHash<QString, QString> loadBlockedNames()
{
    const QVariant stored = Prefs::d().value(kBlockedNames);
    if (stored.typeId() != QMetaType::QVariantMap && stored.typeId() != QMetaType::QVariantHash)
        return {};
    QHash<QString, QString> names;
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // As with the ids, a single mistyped name discards the whole map; blockList() then shows
        // its placeholder name for those ids.
        if (it.value().typeId() != QMetaType::QString)
            return {};
        names.insert(it.key(), it.value().toString());
    }
    return names;
}

} // namespace

DeskNet::DeskNet(Services services)
    : blocked(loadBlockedIds()), blockedNames(loadBlockedNames()), services_(std::move(services))
{
}

DeskNet::~DeskNet() = default;

DeskNet& DeskNet::shared()
{
    // Allocated once and not deleted, so its destructor does not run during program exit, when
    // other statics may already be gone.
    static DeskNet* session = new DeskNet(Services{
        platform::QtWsConn::factory(),
        [](const QString& line) { Log::write(line); },
        nullptr,
        nullptr,
        {},
    });
    return *session;
}

void DeskNet::log(const QString& line) const
{
    if (services_.log)
        services_.log(line);
}

void DeskNet::later(double seconds, std::function<void()> fn)
{
    // alive_ is the only strong reference, so the weak one expires with the session. The check and
    // the call run in the same main-queue item, so the session cannot end between them.
    const std::weak_ptr<char> alive = alive_;
    auto guarded = [alive, fn = std::move(fn)] {
        if (!alive.expired())
            fn();
    };
    // A zero delay is still queued and not run inline, so callers finish changing the state before
    // fn sees it.
    if (seconds > 0)
        platform::MainQueue::shared().after(seconds, std::move(guarded));
    else
        platform::MainQueue::shared().post(std::move(guarded));
}

// ---- Derived lists ----

QList<DeskNet::Person> DeskNet::visibleOnline() const
{
    QList<Person> visible;
    visible.reserve(online.size());
    for (const Person& p : online) {
        if (!blocked.contains(p.id))
            visible.append(p);
    }
    return visible;
}

QList<DeskNet::Blocked> DeskNet::blockList() const
{
    QList<Blocked> list;
    for (const QString& id : blocked)
        list.append({id, blockedNames.value(id, QStringLiteral("已注销的账号"))});
    // The set has no order; sort by id first so equal names still come out the same way each time.
    std::sort(list.begin(), list.end(), [](const Blocked& a, const Blocked& b) { return a.id < b.id; });
    std::stable_sort(list.begin(), list.end(),
                     [](const Blocked& a, const Blocked& b) { return platform::nameLess(a.name, b.name); });
    return list;
}

QString DeskNet::gameTitle(const QString& id)
{
    for (const GameDef& game : GameDef::all()) {
        if (game.id == id)
            return game.name;
    }
    return QStringLiteral("游戏");
}

// ---- Readers ----

std::optional<DeskNet::Person> DeskNet::person(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    // The id is what the block list and the conversations are keyed by, so a record without one is
    // dropped, while every other field has a default.
    if (!o.value(QStringLiteral("id")).isString())
        return std::nullopt;
    Person p;
    p.id = key(o, QStringLiteral("id"));
    p.name = text(o, QStringLiteral("name"), QStringLiteral("朋友"));
    p.at = text(o, QStringLiteral("at"));
    p.act = text(o, QStringLiteral("act"));
    p.note = text(o, QStringLiteral("note"));
    // Only a whole number counts; 7.5 or "7" are not a coin balance. Numbers beyond the 64-bit range
    // cannot be whole balances either.
    if (const auto coins = number(o, QStringLiteral("coins"));
        coins && std::trunc(*coins) == *coins && std::abs(*coins) < 9.2e18)
        p.coins = qint64(*coins);
    // Anything but an object becomes an empty object here.
    p.outfit = o.value(QStringLiteral("outfit")).toObject();
    p.uid = key(o, QStringLiteral("uid"));
    return p;
}

std::optional<DeskNet::ChatLine> DeskNet::chatLine(const QJsonObject& o)
{
    if (!o.value(QStringLiteral("text")).isString())
        return std::nullopt;
    ChatLine line;
    line.text = text(o, QStringLiteral("text"));
    // The time comes from "at", then from "ts", then is 0. It is read before the id because a line
    // without an id takes the text of its time as one.
    line.at = number(o, QStringLiteral("at")).value_or(number(o, QStringLiteral("ts")).value_or(0));
    line.id = key(o, QStringLiteral("id"), platform::doubleText(line.at));
    line.from = key(o, QStringLiteral("from"));
    line.name = text(o, QStringLiteral("name"));
    return line;
}

DeskNet::MailItem DeskNet::mailItem(const QJsonObject& o)
{
    MailItem item;
    item.at = number(o, QStringLiteral("at")).value_or(0);
    item.id = key(o, QStringLiteral("id"), platform::doubleText(item.at));
    item.kind = key(o, QStringLiteral("k"), QStringLiteral("letter"));
    item.fromName = text(o, QStringLiteral("fromName"), QStringLiteral("小镇"));
    // An entry without "text" shows its "title" instead, or nothing when it has neither.
    item.text = text(o, QStringLiteral("text"), text(o, QStringLiteral("title")));
    return item;
}

std::optional<DeskNet::Friend> DeskNet::friendEntry(const QJsonObject& o, bool onlineNow)
{
    if (!o.value(QStringLiteral("id")).isString())
        return std::nullopt;
    return Friend{key(o, QStringLiteral("id")), text(o, QStringLiteral("name"), QStringLiteral("朋友")),
                  key(o, QStringLiteral("uid")), boolean(o, QStringLiteral("online"), onlineNow)};
}

std::optional<DeskNet::SearchHit> DeskNet::readSearchHit(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    // toObject() gives an empty object for any other kind of value, so reading it before this
    // check does no harm.
    if (!value.isObject() || !o.value(QStringLiteral("id")).isString())
        return std::nullopt;
    return SearchHit{key(o, QStringLiteral("id")), text(o, QStringLiteral("name"), QStringLiteral("朋友")),
                     key(o, QStringLiteral("uid")), boolean(o, QStringLiteral("online")),
                     boolean(o, QStringLiteral("friend"))};
}

// ---- Change notification ----

void DeskNet::notify()
{
    // Emitted when the work item runs, so a receiver connected in between is called too.
    later(0, [this] { Q_EMIT changed(); });
}

void DeskNet::toastMsg(const QString& message)
{
    later(0, [this, message] { Q_EMIT toasted(message); });
}

// ---- Connection ----

QUrl DeskNet::socketUrl(const QString& serverAddress)
{
    const QUrl server = Config::strictUrl(serverAddress);
    if (server.isEmpty() || server.host().isEmpty())
        return {};
    QUrl url;
    url.setScheme(server.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(server.host());
    if (server.port() != -1)
        url.setPort(server.port());
    url.setPath(QStringLiteral("/"));
    return url.isValid() ? url : QUrl();
}

void DeskNet::start(std::optional<QString> token)
{
    token_ = std::move(token);
    // Has to be cleared before connect(), which returns at once while the session is closed.
    closed_ = false;
    retry_ = 0;
    started_ = true;
    connect();
}

void DeskNet::startWithStoredToken()
{
    if (!services_.tokens) {
        if (!started_)
            start(std::nullopt);
        return;
    }
    const std::weak_ptr<char> alive = alive_;
    // The answer may come much later, after a page load, so both the session's existence and
    // started_ are checked when it arrives, not when it is asked for.
    services_.tokens->token([this, alive](std::optional<QString> stored) {
        if (alive.expired())
            return;
        // An account login may have opened the session while the bridge was still loading; starting
        // again would drop that socket and the login on it.
        if (started_) {
            log(QStringLiteral("小工具：会话已经开始，不再用存着的令牌重开"));
            return;
        }
        start(std::move(stored));
    });
}

void DeskNet::stop()
{
    closed_ = true;
    // Makes frames, failures and reconnect delays already queued for the old socket stale, so none
    // of them acts after the stop.
    ++generation_;
    if (task_) {
        task_->close();
        task_.reset();
    }
}

void DeskNet::connect()
{
    if (closed_)
        return;
    // The address is read anew for each connection. An unusable one returns before the generation
    // changes, and a waiting account packet stays waiting.
    const QUrl url = socketUrl(Config::serverString());
    if (url.isEmpty())
        return;

    const quint64 gen = ++generation_;
    const std::weak_ptr<char> alive = alive_;
    // Evaluated when the queued item runs, not when the event arrives. alive comes first because
    // the other two conditions read members of the session.
    const auto current = [this, alive, gen] { return !alive.expired() && gen == generation_ && task_; };
    platform::WsConn::Events events;
    events.text = [this, current](const QString& frame) {
        later(0, [this, current, frame] {
            if (current())
                handle(frame);
        });
    };
    events.binary = [this, current](const QByteArray& bytes) {
        later(0, [this, current, bytes] {
            if (current())
                handle(QString::fromUtf8(bytes)); // invalid sequences become U+FFFD
        });
    };
    events.failed = [this, current](const QString& reason) {
        later(0, [this, current, reason] {
            if (!current())
                return;
            // task_ stays set after a failure, so this flag is what tells sendAuth() that the
            // socket is no longer usable.
            taskFailed_ = true;
            log(QStringLiteral("小工具：断了 ") + reason);
            notify();
            reconnect();
        });
    };
    // A copy, so the two callbacks below can log without touching the session or going through the
    // main queue.
    const auto logger = services_.log;
    events.sendFailed = [logger](const QString& reason) {
        if (logger)
            logger(QStringLiteral("小工具：发包失败 ") + reason);
    };
    events.dropped = [logger](const QString& reason) {
        if (logger)
            logger(QStringLiteral("小工具：丢了一个包 ") + reason);
    };

    // The generation has already moved on, so whatever the old socket still reports on closing is
    // ignored.
    if (task_)
        task_->close();
    task_ = services_.connect(url, std::move(events));
    taskFailed_ = false;

    log(QStringLiteral("小工具：开连 ") + url.toString() +
        (token_ ? QString() : QStringLiteral("（无令牌）")));
    // The token login goes out ahead of any waiting account packet. With no login to send, the
    // views are told of the new connection right away.
    if (token_ && !token_->isEmpty())
        send(QJsonObject{{QStringLiteral("t"), QStringLiteral("login")},
                         {QStringLiteral("token"), *token_},
                         {QStringLiteral("desk"), true}});
    else
        notify();
    flushPendingAuth();
}

void DeskNet::reconnect()
{
    if (closed_)
        return;
    ++retry_;
    // The first retry waits 0.7 s, the second 1.4 s and the eleventh 7.7 s; from the twelfth on,
    // 8.4 s and more are cut to 8 s. start() sets the count back to 0.
    const double delay = std::min(retry_ * 0.7, 8.0);
    // The generation is not raised here but in connect(). If one socket reports two failures, the
    // first reconnect to run makes the second one stale.
    const quint64 gen = generation_;
    later(delay, [this, gen] {
        // A newer socket (a logout, a change of server) makes this reconnect moot.
        if (closed_ || gen != generation_)
            return;
        log(QStringLiteral("小工具：重连第 %1 次").arg(retry_));
        connect();
    });
}

void DeskNet::send(const QJsonObject& message)
{
    if (!task_)
        return;
    task_->sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void DeskNet::sendAuth(const QJsonObject& packet)
{
    // A socket that failed and waits to reconnect would only lose the packet: keep it for the next one.
    if (!task_ || closed_ || taskFailed_) {
        // There is one slot: a newer account packet replaces one still waiting.
        pendingAuth_ = packet;
        log(QStringLiteral("小工具：socket 没开着，登录包先存着，连上再发"));
        // With no socket at all, no reconnect is due, so one is opened here, without the held
        // token, and connect() sends the packet. After a failure the scheduled reconnect does that
        // instead.
        if (!task_)
            start(std::nullopt);
        return;
    }
    send(packet);
}

void DeskNet::flushPendingAuth()
{
    if (!pendingAuth_)
        return;
    // The slot is emptied before sending, so the packet goes out once and not again on later
    // reconnects.
    const QJsonObject packet = *std::exchange(pendingAuth_, std::nullopt);
    // Only the type is logged, since the packet carries the password.
    log(QStringLiteral("小工具：补发登录包 ") + text(packet, QStringLiteral("t")));
    send(packet);
}

void DeskNet::login(const QString& account, const QString& pass)
{
    sendAccountPacket(QStringLiteral("acctLogin"), QStringLiteral("小工具：点登录 "), account, pass);
}

void DeskNet::registerAccount(const QString& account, const QString& pass)
{
    sendAccountPacket(QStringLiteral("register"), QStringLiteral("小工具：点登记 "), account, pass);
}

void DeskNet::sendAccountPacket(const QString& type, const QString& logText, const QString& account,
                                const QString& pass)
{
    // The password goes to the server as typed and never into the log.
    const QString trimmed = platform::trimmedWhitespaceAndNewlines(account);
    log(logText + trimmed);
    sendAuth(QJsonObject{
        {QStringLiteral("t"), type}, {QStringLiteral("login"), trimmed}, {QStringLiteral("pass"), pass}});
}

void DeskNet::clearPicture()
{
    // lastError, the search and a waiting account packet are left alone; switchServer() resets the
    // last two itself.
    me.reset();
    token_.reset();
    online.clear();
    friends.clear();
    presenceFriends_.clear();
    world.clear();
    mails.clear();
    unreadMail = 0;
    dms.clear();
}

void DeskNet::logout()
{
    // Stopping comes first, so a frame still queued from the old login cannot refill the lists
    // cleared next.
    stop();
    clearPicture();
    notify();
    if (services_.tokens)
        services_.tokens->clear();
    toastMsg(QStringLiteral("已退出登录"));
    log(QStringLiteral("小工具：退出登录"));
    // Opens a fresh connection without a login, so the user can log in again on it.
    start(std::nullopt);
}

void DeskNet::switchServer()
{
    // The new address must be stored before this call, because the start() below connects to
    // whatever the preferences hold.
    stop();
    // What the old server said (who is online, the chat, the mailbox, who the user is there) does not
    // hold on the new one; the block list is the user's own and stays. An account packet still waiting
    // was typed for the old server: its password must not go to the new one.
    clearPicture();
    pendingAuth_.reset();
    searchHit.reset();
    searchQ.clear();
    searchDone = false;
    notify();
    start(std::nullopt);
}

void DeskNet::saveBlocks()
{
    // A set has no fixed order; sorting makes equal block lists store equal values.
    QStringList ids(blocked.begin(), blocked.end());
    ids.sort();
    QVariantMap names;
    for (auto it = blockedNames.begin(); it != blockedNames.end(); ++it)
        names.insert(it.key(), it.value());
    // Both are stored as types the loaders at the top accept: a string list and a map of strings.
    Prefs::d().setValue(kBlockedIds, ids);
    Prefs::d().setValue(kBlockedNames, names);
}

void DeskNet::setFriendsOnline(const QString& id, bool isOnline)
{
    // Friends outside this set keep the online flag from their own record, whatever the online
    // list says.
    if (!presenceFriends_.contains(id))
        return;
    for (Friend& f : friends) {
        if (f.id == id)
            f.online = isOnline;
    }
}
