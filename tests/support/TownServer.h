#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace testsupport {

// A development town server on one loopback port: "/" upgrades to the session's WebSocket, and plain
// HTTP answers "desk.html?probe=1" (a tiny page in the server's origin), "version.json" and "/".
// It speaks the session protocol in both directions with believable behaviour: token and account
// logins, registration, a welcome with the people online, chat broadcast, whispers with delivery
// answers (offline whispers go to the mailbox), game invitations, the mailbox, friend requests and
// friend search, blocks and reports (recorded); a second login of an account kicks the first.
// It records every frame and close code it receives and can push any frame, drop every connection,
// refuse new ones, stop and restart on the same port.
// A test fixture, not part of the program; runs on the thread that made it.
class TownServer : public QObject {
    Q_OBJECT
public:
    struct Account {
        QString login;
        QString pass;
        QString id;
        QString name;
        QString uid; // six-digit friend ID
        QString token;
        QString note;
        qint64 coins = 0;
        QJsonObject outfit;
        bool banned = false;
        QSet<QString> friends; // account ids
        QSet<QString> blocked; // account ids
        QJsonArray mail;
    };
    struct HttpReply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray location;     // sent as Location when not empty
        QByteArray headers = {}; // further header lines, each ending in "\r\n"
    };
    struct Frame {
        int conn = 0;
        QString text;
    };
    struct Closed {
        int conn = 0;
        int code = 0; // 1006 when the peer left without a close frame
    };

    // Listens on 127.0.0.1 at `port` (0: any free port).
    explicit TownServer(quint16 port = 0, QObject* parent = nullptr);
    ~TownServer() override;

    bool isListening() const;
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    QString base() const;

    // A new account with a fresh id, friend ID and token.
    Account& addAccount(const QString& login, const QString& pass, const QString& name);
    Account* account(const QString& id);
    Account* accountByLogin(const QString& login);
    // Someone who is online without a connection of their own (shown to everybody).
    void addResident(const QString& name);
    void setVersion(const QString& version, const QString& note);
    // Replaces the reply for one request target ("/desk.html?probe=1").
    void setHttp(const QString& target, const HttpReply& reply);

    // What came in.
    QList<Frame> frames() const { return frames_; }
    QList<QJsonObject> received(const QString& type = {}) const;
    QList<Closed> closes() const { return closes_; }
    QStringList httpRequests() const { return httpRequests_; }
    int connectionCount() const { return int(clients_.size()); }
    int loggedInCount() const;
    QList<QJsonObject> chatHistory() const { return chat_; }

    // Control.
    void push(const QString& frame);
    void push(const QJsonObject& message);
    void dropAll();            // cuts every connection without a close frame
    void setRefusing(bool on); // new connections are cut at once
    void stop();               // stops listening and cuts every connection
    bool restart();            // listens again on the same port

    // Pings every connection. A connection that answers has read every frame pushed to it before.
    void pingAll();
    // Answers to pings so far.
    int pongs() const { return pongs_; }

Q_SIGNALS:
    void frameReceived(int conn, const QString& text);

private:
    struct Client {
        int id = 0;
        QWebSocket* ws = nullptr;
        QString accountId;
    };

    void accept();
    void routeHttp(QTcpSocket* socket);
    void answerHttp(QTcpSocket* socket, const QString& target);
    void adopt(QWebSocket* ws);
    void onFrame(Client& client, const QString& text);
    void send(QWebSocket* ws, const QJsonObject& message);
    void sendToAccount(const QString& accountId, const QJsonObject& message);
    bool isOnline(const QString& accountId) const;
    QJsonObject personOf(const Account& a) const;
    QJsonArray playersFor(const QString& accountId) const;
    void welcome(Client& client, Account& a);
    void leave(Client& client);
    QString makeToken();

    QTcpServer* tcp_;
    QWebSocketServer* ws_;
    quint16 port_ = 0;
    bool refusing_ = false;
    int nextConn_ = 1;
    int nextId_ = 1;
    int nextLine_ = 1;
    int pongs_ = 0;
    std::vector<std::unique_ptr<Client>> clients_;
    std::deque<Account> accounts_; // stable addresses: tests keep references
    QList<QJsonObject> residents_;
    QList<QJsonObject> chat_;
    QHash<QString, HttpReply> http_;
    QList<Frame> frames_;
    QList<Closed> closes_;
    QStringList httpRequests_;
};

} // namespace testsupport
