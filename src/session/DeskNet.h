#pragma once

#include "platform/WsConn.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TokenStore;
namespace platform {
class SoundPlayer;
}

// The session with the town server and the store of everything the server has told the program.
//
// Every view reads the public state below directly, on the main thread, and learns of changes through
// the signals changed() and toasted() (with a short notice); a view connects with itself as the
// context, so its connection ends with it. notify() and toastMsg() emit them in a later main-queue work
// item, so a receiver always sees the whole effect of a message or request and may call back into the
// session.
//
// One WebSocket carries JSON objects, one per text frame, whose "t" names the type. The session logs
// in with the held token, reconnects after every failure (after min(retry × 0.7, 8) s, without
// limit), and keeps account packets that find no open socket until the next connection. Socket
// events are handed to the main queue before they touch the state; every method is for the main
// thread only.
class DeskNet : public QObject {
    Q_OBJECT
public:
    // One member of the town.
    struct Person {
        QString id;
        QString name;
        QString at;
        QString act;
        QString note;
        qint64 coins = 0;
        QJsonObject outfit;
        QString uid;
        bool operator==(const Person&) const = default;
    };

    // One line of the town chat or of a whisper conversation. `at` is milliseconds since 1970.
    struct ChatLine {
        QString id;
        QString from; // the sender's person id; "me" in the user's own whisper echo
        QString name;
        QString text;
        double at = 0;
        bool mine = false;
        bool operator==(const ChatLine&) const = default;
    };

    // One mailbox entry.
    struct MailItem {
        QString id;
        QString kind = QStringLiteral("letter"); // "letter", "dm" or "file"
        QString fromName = QStringLiteral("小镇");
        QString text;
        double at = 0;
        bool read = false;
        bool operator==(const MailItem&) const = default;
    };

    struct Friend {
        QString id;
        QString name;
        QString uid;
        bool online = false;
        bool operator==(const Friend&) const = default;
    };

    // The person a friend search found.
    struct SearchHit {
        QString id;
        QString name;
        QString uid;
        bool online = false;
        bool isFriend = false;
        bool operator==(const SearchHit&) const = default;
    };

    // One entry of the block list.
    struct Blocked {
        QString id;
        QString name;
        bool operator==(const Blocked&) const = default;
    };

    // What the session touches outside itself. The shared session starts with real sockets, the
    // program's log, no token store, no sound and no whisper window; start-up wires the rest.
    struct Services {
        platform::WsConnFactory connect;
        std::function<void(const QString&)> log;
        TokenStore* tokens = nullptr;           // not owned; none: nothing is kept between runs
        platform::SoundPlayer* sound = nullptr; // not owned; none: silent
        std::function<void(const Person&)> openWhisper;
    };

    static constexpr int kMaxLines = 300;

    explicit DeskNet(Services services);
    ~DeskNet();
    DeskNet(const DeskNet&) = delete;
    DeskNet& operator=(const DeskNet&) = delete;

    // The program's session, made on first use (it then reads the block list from the preferences).
    static DeskNet& shared();
    Services& services() { return services_; }

    // ---- State read by the views ----
    std::optional<Person> me;         // none: not logged in
    QList<Person> online;             // the people online besides the user, in the server's order
    QList<ChatLine> world;            // the town chat, oldest first
    QList<MailItem> mails;            // the mailbox as last listed
    int unreadMail = 0;               // items of `mails` not read
    std::optional<QString> lastError; // the last login or account error; the login card clears it
    QHash<QString, QList<ChatLine>> dms;  // whisper conversations by peer id, oldest first
    QSet<QString> blocked;                // ids the user blocked (kept in "blockedIDs")
    QHash<QString, QString> blockedNames; // their names when blocked (kept in "blockedNames")
    QList<Friend> friends;
    std::optional<SearchHit> searchHit;
    QString searchQ;
    bool searchDone = false;

    // ---- Connection state (read only) ----
    const std::optional<QString>& token() const { return token_; }
    int retry() const { return retry_; }
    bool isClosed() const { return closed_; }
    bool hasTask() const { return bool(task_); }
    const std::optional<QJsonObject>& pendingAuth() const { return pendingAuth_; }
    const QString& pendingGame() const { return pendingGame_; }

    // ---- Derived lists ----
    // `online` without the blocked people.
    QList<Person> visibleOnline() const;
    // Every blocked id with its stored name ("已注销的账号" when none), sorted by name.
    QList<Blocked> blockList() const;
    // The name of a game, "游戏" for an id no game has.
    static QString gameTitle(const QString& id);

    // ---- Record readers: a missing or mistyped key takes its default ----
    // No person without a text "id" (anything but an object gives none).
    static std::optional<Person> person(const QJsonValue& value);
    // No line without a text "text".
    static std::optional<ChatLine> chatLine(const QJsonObject& object);
    static MailItem mailItem(const QJsonObject& object);
    // No friend without a text "id". `onlineNow` is used when the entry carries no boolean "online".
    static std::optional<Friend> friendEntry(const QJsonObject& object, bool onlineNow);
    // No hit without an object that has a text "id".
    static std::optional<SearchHit> readSearchHit(const QJsonValue& value);

    // ---- Change notification ----
    void notify();
    void toastMsg(const QString& text);

    // ---- Connection and account ----
    // Holds the token (none: a session without login), clears the stop and the retry count, connects.
    void start(std::optional<QString> token);
    // Asks the token store for the stored token and starts with its answer, unless the session was
    // started meanwhile (an account login may have started it).
    void startWithStoredToken();
    // Closes the socket (1001) and stops reconnecting; the state stays.
    void stop();
    // Opens a new socket to the server address, logs in with the held token and sends a waiting
    // account packet. Does nothing while stopped or when the address gives no socket URL.
    void connect();
    // Sends one message on the current socket; without one it is dropped.
    void send(const QJsonObject& message);
    // Sends an account packet now, or keeps it for the next connection when no open socket exists.
    void sendAuth(const QJsonObject& packet);
    void flushPendingAuth();
    void login(const QString& account, const QString& pass);
    void registerAccount(const QString& account, const QString& pass);
    void logout();
    // After the server address changed: closes the socket, forgets the token and everything the old
    // server told (the block list stays), tells the views and starts a session without a token.
    void switchServer();

    // The socket URL for a server address: ws (wss for https), same host and port, path "/"; an
    // empty URL when none can be made.
    static QUrl socketUrl(const QString& serverAddress);

    // ---- Incoming messages ----
    void handle(const QString& text);

    // ---- Requests of the views ----
    void say(const QString& text);
    void whisper(const QString& to, const QString& text);
    // Adds a line to a whisper conversation unless it repeats one (same id, or same sender and text
    // within 2.5 s among the last six lines); keeps at most 300 lines. True when added.
    bool appendDM(const QString& peer, const ChatLine& line);
    void invite(const Person& person, const QString& game);
    void block(const Person& person);
    void unblock(const QString& id, const QString& name);
    void report(const Person& person, const QString& reason);
    void addFriend(const QString& id);
    void searchFriend(const QString& q);
    void openWhisper(const QString& id, const QString& name);


Q_SIGNALS:
    // The state above changed (emitted by notify()).
    void changed();
    // A short notice for the user (emitted by toastMsg()).
    void toasted(const QString& text);

private:
    void log(const QString& line) const;
    void reconnect();
    // Forgets the user, the token and the server's lists (not the block list or the search).
    void clearPicture();
    void sendAccountPacket(const QString& type, const QString& logText, const QString& account,
                           const QString& pass);
    void saveBlocks();
    // Hands a token the server gave to the token store in a later work item, if it is still held then.
    void keepToken(const QString& newToken);
    void setFriendsOnline(const QString& id, bool online);
    // Runs fn on the main queue (after `seconds`) only while this session exists.
    void later(double seconds, std::function<void()> fn);

    void onWelcome(const QJsonObject& m);
    void onPersonJoin(const QJsonObject& m);
    void onPersonLeave(const QJsonObject& m);
    void onChat(const QJsonObject& m);
    void onWhisper(const QJsonObject& m);
    void onWhisperOk(const QJsonObject& m);
    void onGameSent(const QJsonObject& m);
    void onGameInvite(const QJsonObject& m);
    void onGameDeclined(const QJsonObject& m);
    void onMail(const QJsonObject& m);
    void onSearch(const QJsonObject& m);
    void onAccountOk(const QJsonObject& m);
    void onAccountFail(const QJsonObject& m);
    void onLoginFail(const QJsonObject& m);
    void onBanned(const QJsonObject& m);
    void onNotice(const QJsonObject& m);
    void onKicked(const QJsonObject& m);

    Services services_;
    std::unique_ptr<platform::WsConn> task_;
    quint64 generation_ = 0; // which socket is current; events and delays of older ones are ignored
    bool taskFailed_ = false;
    bool started_ = false;
    std::optional<QString> token_;
    int retry_ = 0;
    bool closed_ = false;
    std::optional<QJsonObject> pendingAuth_;
    QString pendingGame_ = QStringLiteral("gomoku");
    QSet<QString> presenceFriends_; // friends whose online flag follows `online`
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
