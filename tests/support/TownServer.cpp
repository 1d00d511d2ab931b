/*
 * Plain HTTP and WebSocket clients arrive at one listening TCP socket; the request head decides
 * whether a connection gets one canned reply or is handed to a WebSocket server that never listens
 * itself. An upgraded connection becomes an entry in the client list, and its frames go through
 * one dispatcher that records them, then answers from the in-memory accounts, chat and mailboxes.
 * A connection counts as logged in while its entry holds an account id: a login with a token sets
 * it, and a newer login or a disconnect ends it. Everything runs from socket signals on one event
 * loop, so the shared state has no locks.
 */
#include "support/TownServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace testsupport {

namespace {

// An id that is not in the table comes back unchanged, so an invitation to an unlisted game shows
// the raw id as its title.
QString gameName(const QString& id)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("gomoku"), QStringLiteral("五子棋")},
        {QStringLiteral("xq"), QStringLiteral("中国象棋")},
        {QStringLiteral("animal"), QStringLiteral("斗兽棋")},
        {QStringLiteral("tiaoqi"), QStringLiteral("跳棋")},
        {QStringLiteral("uno"), QStringLiteral("最后一张")},
        {QStringLiteral("ddz"), QStringLiteral("斗地主")},
        {QStringLiteral("tank"), QStringLiteral("坦克小队")},
        {QStringLiteral("draw"), QStringLiteral("你画我猜")},
        {QStringLiteral("idiom"), QStringLiteral("成语接龙")},
        {QStringLiteral("bus"), QStringLiteral("追公交")},
    };
    return names.value(id, id);
}

// JSON numbers are doubles here; a millisecond count of today's size is far below 2^53, so no
// digit is lost.
double nowMs()
{
    return double(QDateTime::currentMSecsSinceEpoch());
}

// A missing key and a value that is not a string both give an empty string, so a frame with "to":
// 5 is treated like one without "to".
QString str(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

const QByteArray kProbePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>青苔坞</title></head>"
    "<body>probe</body></html>";
const QByteArray kHomePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>青苔坞</title>"
    "<style>.hidden{display:none}</style></head>"
    "<body><h1>青苔坞</h1><span id=\"mailBadge\" class=\"hidden\">0</span></body></html>";

} // namespace

// Both servers are children of this object, so Qt deletes them with it.
TownServer::TownServer(quint16 port, QObject* parent)
    : QObject(parent), tcp_(new QTcpServer(this)),
      ws_(new QWebSocketServer(QStringLiteral("townsim"), QWebSocketServer::NonSecureMode, this))
{
    QObject::connect(tcp_, &QTcpServer::newConnection, this, &TownServer::accept);
    // This fires after handleConnection() has finished the handshake on a socket that routeHttp()
    // passed over. The loop takes every waiting connection, as one signal may stand for several.
    QObject::connect(ws_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* ws = ws_->nextPendingConnection())
            adopt(ws);
    });
    setVersion(QStringLiteral("2.0"), QString());
    // The query is part of the key: "/desk.html?probe=1" is found, while "/desk.html" alone gets
    // the 404 reply.
    http_.insert(QStringLiteral("/desk.html?probe=1"),
                 HttpReply{200, kProbePage, "text/html; charset=utf-8", {}});
    http_.insert(QStringLiteral("/"), HttpReply{200, kHomePage, "text/html; charset=utf-8", {}});
    // Listening comes last, when the replies are in place. With port 0 the system picks a free
    // port, so the real number has to be read back; if listening fails, port_ stays 0 and
    // isListening() tells the test.
    if (tcp_->listen(QHostAddress::LocalHost, port))
        port_ = tcp_->serverPort();
}

// Cutting the connections here lets the disconnect handlers run while clients_ and closes_ still
// exist. The child sockets are destroyed only by the QObject base, after those members are gone.
TownServer::~TownServer()
{
    stop();
}

bool TownServer::isListening() const
{
    return tcp_->isListening();
}

QString TownServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

// Sixty-four random bits in hexadecimal follow the current counter. addAccount() calls this before
// it advances nextId_, so the token of account "u3" starts with "tk-3-".
QString TownServer::makeToken()
{
    return QStringLiteral("tk-%1-%2").arg(nextId_).arg(QRandomGenerator::global()->generate64(), 0, 16);
}

// All the generated values come from one counter: with nextId_ at 1 the account gets id "u1",
// friend ID 100001 and 10 coins. Logins are not checked for duplicates here; the register frame
// does that before it calls this. The returned reference stays valid as more accounts are added,
// because a deque does not move its elements when it grows at the end.
TownServer::Account& TownServer::addAccount(const QString& login, const QString& pass, const QString& name)
{
    Account a;
    a.login = login;
    a.pass = pass;
    a.id = QStringLiteral("u%1").arg(nextId_);
    a.uid = QString::number(100000 + nextId_);
    a.name = name;
    a.token = makeToken();
    a.coins = 10 * nextId_;
    a.outfit = QJsonObject{{QStringLiteral("skin"), QStringLiteral("#f1c9a5")},
                           {QStringLiteral("hair"), QStringLiteral("#3b2a20")}};
    ++nextId_;
    accounts_.push_back(std::move(a));
    return accounts_.back();
}

TownServer::Account* TownServer::account(const QString& id)
{
    for (Account& a : accounts_) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

TownServer::Account* TownServer::accountByLogin(const QString& login)
{
    for (Account& a : accounts_) {
        if (a.login == login)
            return &a;
    }
    return nullptr;
}

// Residents draw on the same counter as accounts. The braces evaluate from left to right, so the
// friend ID already sees the advanced value: with nextId_ at 2 the resident is "r2" with friend ID
// 200003.
void TownServer::addResident(const QString& name)
{
    residents_ << QJsonObject{{QStringLiteral("id"), QStringLiteral("r%1").arg(nextId_++)},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("at"), QStringLiteral("town")},
                              {QStringLiteral("act"), QString()},
                              {QStringLiteral("coins"), 5},
                              {QStringLiteral("outfit"), QJsonObject()},
                              {QStringLiteral("uid"), QString::number(200000 + nextId_)}};
}

// This overwrites the stored reply, so a later call takes effect with the next request.
void TownServer::setVersion(const QString& version, const QString& note)
{
    const QJsonObject body{{QStringLiteral("mac"), version}, {QStringLiteral("note"), note}};
    http_.insert(QStringLiteral("/version.json"),
                 HttpReply{200, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", {}});
}

void TownServer::setHttp(const QString& target, const HttpReply& reply)
{
    http_.insert(target, reply);
}

// The recorded texts are parsed again on each call. Text that is not a JSON object turns into an
// empty object, which is listed only when no type is asked for.
QList<QJsonObject> TownServer::received(const QString& type) const
{
    QList<QJsonObject> list;
    for (const Frame& f : frames_) {
        const QJsonObject o = QJsonDocument::fromJson(f.text.toUtf8()).object();
        if (type.isEmpty() || str(o, "t") == type)
            list << o;
    }
    return list;
}

// Counts connections, not accounts. A connection that was kicked stays open but has lost its
// account id, so it is left out.
int TownServer::loggedInCount() const
{
    return int(std::count_if(clients_.begin(), clients_.end(),
                             [](const auto& c) { return !c->accountId.isEmpty(); }));
}

// ---- Connections ----

void TownServer::accept()
{
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        // The listener keeps accepting while it refuses, so a client sees its connection open and
        // then break, unlike after stop(), when nothing listens on the port.
        if (refusing_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The head may arrive in pieces, so routeHttp() runs on each arrival until it has found
        // the end of the head.
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { routeHttp(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TownServer::routeHttp(QTcpSocket* socket)
{
    // Peek only: a WebSocket upgrade is handed over with its request still unread.
    const QByteArray head = socket->peek(64 * 1024);
    const qsizetype end = head.indexOf("\r\n\r\n");
    // Nothing has been consumed yet, so the next readyRead looks at the same bytes again together
    // with the new ones.
    if (end < 0)
        return;
    // The route is chosen once; data that arrives later must not start a second reply or disturb
    // the WebSocket that takes over the socket.
    QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    if (head.left(end).toLower().contains("\r\nupgrade: websocket")) {
        // The WebSocket side manages the socket's lifetime from here on, so the deletion set up in
        // accept() has to go before the handover.
        QObject::disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        ws_->handleConnection(socket);
        return;
    }
    socket->read(end + 4);
    // "GET /version.json HTTP/1.1" splits into three parts and the second is the target. A line
    // with fewer than two parts gives an empty target, which ends in the 404 reply unless a test
    // has stored one for it.
    const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
    answerHttp(socket, first.size() >= 2 ? QString::fromUtf8(first.at(1)) : QString());
}

// The target is recorded before the lookup, so requests that end in 404 show up in httpRequests()
// too.
void TownServer::answerHttp(QTcpSocket* socket, const QString& target)
{
    httpRequests_ << target;
    const HttpReply reply = http_.value(target, HttpReply{404, "not found", "text/plain", {}});
    // The reason phrase is only rough: a 302 is sent as "302 OK" and a 404 as "404 Error".
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status < 400 ? " OK" : " Error");
    out += "\r\nContent-Type: " + reply.contentType;
    out += "\r\nContent-Length: " + QByteArray::number(reply.body.size());
    out += "\r\nCache-Control: no-store";
    if (!reply.location.isEmpty())
        out += "\r\nLocation: " + reply.location;
    // The extra header lines bring their own line ends, so they fit directly before the last
    // header; the empty line after it ends the head.
    out += "\r\n" + reply.headers + "Connection: close\r\n\r\n" + reply.body;
    socket->write(out);
    // This closes only after the pending bytes are written, whereas abort() would throw the reply
    // away.
    socket->disconnectFromHost();
}

// Registers an upgraded socket as a client that is not logged in yet. Its number comes from
// nextConn_ and is not used again, so recorded frames and closes can still be matched to it after
// it has gone.
void TownServer::adopt(QWebSocket* ws)
{
    auto client = std::make_unique<Client>();
    client->id = nextConn_++;
    client->ws = ws;
    const int id = client->id;
    clients_.push_back(std::move(client));
    // The handlers keep the number and look the client up each time. A captured pointer would
    // dangle once leave() has erased the entry; a failed lookup just drops the late signal.
    const auto find = [this, id]() -> Client* {
        for (auto& c : clients_) {
            if (c->id == id)
                return c.get();
        }
        return nullptr;
    };
    QObject::connect(ws, &QWebSocket::textMessageReceived, this, [this, find](const QString& text) {
        if (Client* c = find())
            onFrame(*c, text);
    });
    // Binary messages are read as UTF-8 and treated exactly like text frames.
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, this, [this, find](const QByteArray& bytes) {
        if (Client* c = find())
            onFrame(*c, QString::fromUtf8(bytes));
    });
    QObject::connect(ws, &QWebSocket::pong, this, [this] { ++pongs_; });
    QObject::connect(ws, &QWebSocket::disconnected, this, [this, find] {
        if (Client* c = find()) {
            const int code = c->ws->closeCode();
            // The close is noted before leave(), which destroys the entry that c points to.
            closes_ << Closed{c->id, code};
            leave(*c);
        }
    });
}

void TownServer::leave(Client& client)
{
    // The erase below destroys the object behind the client reference, so what is needed later is
    // copied out first.
    const QString accountId = client.accountId;
    QWebSocket* ws = client.ws;
    const int id = client.id;
    std::erase_if(clients_, [id](const auto& c) { return c->id == id; });
    ws->disconnect(this);
    // leave() runs inside a signal of this very socket, so the deletion must wait for the event
    // loop.
    ws->deleteLater();
    // Only a departure that takes the account offline is announced. A desk that was kicked has no
    // account id any more, so its closing stays silent and the newer login remains visible.
    if (!accountId.isEmpty() && !isOnline(accountId)) {
        for (auto& c : clients_) {
            if (!c->accountId.isEmpty())
                send(c->ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("pleave")},
                                        {QStringLiteral("id"), accountId}});
        }
    }
}

// Reaches every connection, also those without a login, and sends the text as it is, so a test can
// push malformed frames.
void TownServer::push(const QString& frame)
{
    for (auto& c : clients_)
        c->ws->sendTextMessage(frame);
}

void TownServer::push(const QJsonObject& message)
{
    push(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// abort() can report the disconnect at once, and leave() then removes the entry from clients_.
// Walking a copy of the socket pointers keeps that from invalidating the loop; the sockets
// themselves outlive it because leave() only schedules their deletion.
void TownServer::dropAll()
{
    std::vector<QWebSocket*> sockets;
    sockets.reserve(clients_.size());
    for (auto& c : clients_)
        sockets.push_back(c->ws);
    for (QWebSocket* ws : sockets)
        ws->abort();
}

void TownServer::pingAll()
{
    for (auto& c : clients_)
        c->ws->ping();
}

// Connections that are already open are not touched.
void TownServer::setRefusing(bool on)
{
    refusing_ = on;
}

// The listener closes first, so a client that reconnects as soon as it is cut finds the port shut.
// Accounts, chat and records are kept for restart().
void TownServer::stop()
{
    tcp_->close();
    dropAll();
}

// Gives false when the port cannot be bound again, for example because another process has taken
// it in the meantime.
bool TownServer::restart()
{
    if (tcp_->isListening())
        return true;
    return tcp_->listen(QHostAddress::LocalHost, port_);
}

// ---- Protocol ----

void TownServer::send(QWebSocket* ws, const QJsonObject& message)
{
    ws->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

// Does nothing when the account has no connection; callers that need to know ask isOnline() first.
void TownServer::sendToAccount(const QString& accountId, const QJsonObject& message)
{
    for (auto& c : clients_) {
        if (c->accountId == accountId)
            send(c->ws, message);
    }
}

// An empty id would match connections that have not logged in, so pass the id of a real account.
bool TownServer::isOnline(const QString& accountId) const
{
    return std::any_of(clients_.begin(), clients_.end(),
                       [&](const auto& c) { return c->accountId == accountId; });
}

QJsonObject TownServer::personOf(const Account& a) const
{
    return QJsonObject{{QStringLiteral("id"), a.id},
                       {QStringLiteral("name"), a.name},
                       {QStringLiteral("at"), QStringLiteral("desk")},
                       {QStringLiteral("act"), QString()},
                       {QStringLiteral("note"), a.note},
                       {QStringLiteral("coins"), a.coins},
                       {QStringLiteral("outfit"), a.outfit},
                       {QStringLiteral("uid"), a.uid}};
}

// Starting the set with the account itself keeps it out of its own list, and the set also prevents
// listing anyone twice. Residents have no connection and are appended for everybody.
QJsonArray TownServer::playersFor(const QString& accountId) const
{
    QJsonArray players;
    QSet<QString> seen{accountId};
    for (const auto& c : clients_) {
        if (c->accountId.isEmpty() || seen.contains(c->accountId))
            continue;
        seen.insert(c->accountId);
        for (const Account& a : accounts_) {
            if (a.id == c->accountId)
                players << personOf(a);
        }
    }
    for (const QJsonObject& r : residents_)
        players << r;
    return players;
}

// Logs the connection in, sends it the full state and then tells the others. The order matters:
// whether the account was online must be asked before this client takes its id, or the answer
// would always be yes and nobody would see a join.
void TownServer::welcome(Client& client, Account& a)
{
    const bool wasOnline = isOnline(a.id);
    client.accountId = a.id;
    QJsonObject me = personOf(a);
    QJsonArray friends;
    for (const QString& fid : a.friends) {
        // A friend id without an account is skipped.
        if (const Account* f = account(fid))
            friends << QJsonObject{{QStringLiteral("id"), f->id},
                                   {QStringLiteral("name"), f->name},
                                   {QStringLiteral("uid"), f->uid}};
    }
    me.insert(QStringLiteral("friends"), friends);
    QJsonArray chat;
    // Sends the last 50 lines at most: with 53 stored, i starts at 3; with 20, the difference of
    // -30 is raised to 0.
    for (qsizetype i = std::max<qsizetype>(0, chat_.size() - 50); i < chat_.size(); ++i)
        chat << chat_.at(i);
    send(client.ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("welcome")},
                                {QStringLiteral("me"), me},
                                {QStringLiteral("token"), a.token},
                                {QStringLiteral("players"), playersFor(a.id)},
                                {QStringLiteral("chat"), chat}});
    // Someone new joins; a second login of the same account pushes the older desk out (its socket
    // stays open without a login) and shows the others an update.
    const QString change = wasOnline ? QStringLiteral("pupd") : QStringLiteral("pjoin");
    for (auto& c : clients_) {
        if (c->id == client.id || c->accountId.isEmpty())
            continue;
        if (c->accountId == a.id) {
            // Clearing the id right away makes later frames from the old desk count as not logged
            // in.
            c->accountId.clear();
            send(c->ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("kicked")}});
        } else {
            send(c->ws, QJsonObject{{QStringLiteral("t"), change}, {QStringLiteral("p"), personOf(a)}});
        }
    }
}

// Recording comes before parsing, so broken or unknown frames are kept as well. Text that is not a
// JSON object has an empty type, matches no branch and gets no answer.
void TownServer::onFrame(Client& client, const QString& text)
{
    frames_ << Frame{client.id, text};
    Q_EMIT frameReceived(client.id, text);
    const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString t = str(m, "t");
    QWebSocket* ws = client.ws;

    if (t == QStringLiteral("login")) {
        Account* a = nullptr;
        for (Account& candidate : accounts_) {
            // The check for an empty token keeps a login frame without one from matching an
            // account whose token a test has blanked.
            if (!str(m, "token").isEmpty() && candidate.token == str(m, "token"))
                a = &candidate;
        }
        if (!a) {
            send(ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("loginFail")}});
        } else if (a->banned) {
            send(ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("banned")},
                                 {QStringLiteral("msg"), QStringLiteral("这个账号因违规被停用了")}});
        } else {
            welcome(client, *a);
        }
        return;
    }
    // Neither frame logs the connection in. Success only returns the token, which the client then
    // sends in a "login" frame; a ban is looked at there, not here.
    if (t == QStringLiteral("acctLogin") || t == QStringLiteral("register")) {
        const QString login = str(m, "login");
        const QString pass = str(m, "pass");
        const auto fail = [&](const QString& why) {
            send(ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("acctFail")},
                                 {QStringLiteral("msg"), why}});
        };
        if (login.isEmpty() || pass.isEmpty())
            return fail(QStringLiteral("账号和密码都要填"));
        Account* a = accountByLogin(login);
        if (t == QStringLiteral("register")) {
            if (a)
                return fail(QStringLiteral("这个账号已经有人用了"));
            // A new account uses its login as display name.
            a = &addAccount(login, pass, login);
        } else if (!a || a->pass != pass) {
            return fail(QStringLiteral("账号或密码不对"));
        }
        send(ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("acctOk")},
                             {QStringLiteral("token"), a->token}});
        return;
    }

    // Ids from addAccount() start with "u", so the empty id of a connection without a login finds
    // nothing.
    Account* me = account(client.accountId);
    if (!me)
        return; // everything below needs a login
    const auto answer = [ws, this](const QJsonObject& message) { send(ws, message); };

    if (t == QStringLiteral("mail")) {
        // Reading the mailbox does not empty it; the same list is sent again next time.
        answer(
            QJsonObject{{QStringLiteral("t"), QStringLiteral("dmail")}, {QStringLiteral("list"), me->mail}});
    } else if (t == QStringLiteral("chat")) {
        // Chat lines and mail share one counter, so a first chat line "c1" may be followed by a
        // mail "m2".
        const QJsonObject line{{QStringLiteral("id"), QStringLiteral("c%1").arg(nextLine_++)},
                               {QStringLiteral("from"), me->id},
                               {QStringLiteral("name"), me->name},
                               {QStringLiteral("text"), str(m, "text")},
                               {QStringLiteral("at"), nowMs()}};
        chat_ << line;
        // The sender is among the receivers and gets its own line back.
        for (auto& c : clients_) {
            if (!c->accountId.isEmpty())
                send(c->ws, QJsonObject{{QStringLiteral("t"), QStringLiteral("chat")},
                                        {QStringLiteral("msg"), line}});
        }
    } else if (t == QStringLiteral("whisper")) {
        Account* to = account(str(m, "to"));
        // Testing the pointer first lets an unknown receiver pass through as neither refused nor
        // delivered.
        const bool refused = to && to->blocked.contains(me->id);
        const bool delivered = to && !refused && isOnline(to->id);
        if (delivered) {
            sendToAccount(to->id, QJsonObject{{QStringLiteral("t"), QStringLiteral("dwhisper")},
                                              {QStringLiteral("from"), me->id},
                                              {QStringLiteral("fromName"), me->name},
                                              {QStringLiteral("text"), str(m, "text")},
                                              {QStringLiteral("at"), nowMs()}});
        } else if (to && !refused) {
            to->mail << QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(nextLine_++)},
                                    {QStringLiteral("k"), QStringLiteral("dm")},
                                    {QStringLiteral("fromName"), me->name},
                                    {QStringLiteral("text"), str(m, "text")},
                                    {QStringLiteral("at"), nowMs()}};
        }
        // The sender gets delivered = false alike for an unknown, a blocking and an offline
        // receiver; only in the offline case is the text kept as mail.
        answer(QJsonObject{{QStringLiteral("t"), QStringLiteral("dwhisperOk")},
                           {QStringLiteral("delivered"), delivered}});
    } else if (t == QStringLiteral("invite")) {
        Account* to = account(str(m, "to"));
        if (to && isOnline(to->id)) {
            sendToAccount(
                to->id, QJsonObject{{QStringLiteral("t"), QStringLiteral("dgInvite")},
                                    {QStringLiteral("from"), QJsonObject{{QStringLiteral("name"), me->name}}},
                                    {QStringLiteral("title"), gameName(str(m, "g"))}});
            answer(QJsonObject{{QStringLiteral("t"), QStringLiteral("dgSent")},
                               {QStringLiteral("name"), to->name}});
        } else {
            // An unknown receiver has no name to show, so a general word for the other side takes
            // its place.
            answer(QJsonObject{{QStringLiteral("t"), QStringLiteral("dgNo")},
                               {QStringLiteral("name"), to ? to->name : QStringLiteral("对方")}});
        }
    } else if (t == QStringLiteral("block")) {
        // A missing "on", or one that is not a boolean, counts as false and lifts the block.
        if (m.value(QStringLiteral("on")).toBool())
            me->blocked.insert(str(m, "to"));
        else
            me->blocked.remove(str(m, "to"));
    } else if (t == QStringLiteral("fadd")) {
        // Requests to an unknown account or to oneself are ignored. Comparing pointers is enough,
        // as each account is stored once.
        if (Account* to = account(str(m, "to")); to && to != me) {
            to->mail << QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(nextLine_++)},
                                    {QStringLiteral("k"), QStringLiteral("letter")},
                                    {QStringLiteral("fromName"), me->name},
                                    {QStringLiteral("title"), me->name + QStringLiteral(" 想加你为好友")},
                                    {QStringLiteral("at"), nowMs()}};
            // Reaches the receiver only when online; the letter above waits in the mailbox either
            // way. Neither friend list changes here.
            sendToAccount(to->id,
                          QJsonObject{{QStringLiteral("t"), QStringLiteral("notice")},
                                      {QStringLiteral("text"), me->name + QStringLiteral(" 想加你为好友")}});
        }
    } else if (t == QStringLiteral("fsearch")) {
        const QString q = str(m, "q");
        QJsonObject reply{{QStringLiteral("t"), QStringLiteral("fsearch")}, {QStringLiteral("q"), q}};
        for (const Account& a : accounts_) {
            // The whole friend ID or the whole name must match, and the first hit ends the search.
            // Without a hit the reply has no "hit" key.
            if (a.id != me->id && !q.isEmpty() && (a.uid == q || a.name == q)) {
                reply.insert(QStringLiteral("hit"),
                             QJsonObject{{QStringLiteral("id"), a.id},
                                         {QStringLiteral("name"), a.name},
                                         {QStringLiteral("uid"), a.uid},
                                         {QStringLiteral("online"), isOnline(a.id)},
                                         {QStringLiteral("friend"), me->friends.contains(a.id)}});
                break;
            }
        }
        answer(reply);
    }
    // "report" and anything else: recorded above, nothing to answer.
}

} // namespace testsupport
