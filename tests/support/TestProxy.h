#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

// A small proxy on 127.0.0.1 for tests, of one of the two kinds the program speaks: an HTTP proxy
// (CONNECT tunnels, and plain requests in absolute form, passed on in origin form) or a SOCKS5 proxy
// (no authentication, or user and password when the test gives them). Whatever host it is asked for,
// it connects to 127.0.0.1 at `upstreamPort`, so a test can name hosts that do not exist and still
// reach its own server through the proxy. It records what it was asked for, in order:
// "CONNECT town.test:8787", "GET http://town.test:8787/version.json", "SOCKS5 town.test:8787" (or
// "SOCKS5 192.0.2.7:80" for an address). Runs on the thread that made it, through its event loop.
class TestProxy : public QObject {
    Q_OBJECT
public:
    enum class Kind { HttpConnect, Socks5 };

    TestProxy(Kind kind, quint16 upstreamPort);
    ~TestProxy() override;

    // Asks clients for a user and password (SOCKS5 method 2; for HTTP a Proxy-Authorization of Basic).
    void requireLogin(const QString& user, const QString& password);

    quint16 port() const;
    // "http://127.0.0.1:<port>" or "socks5h://127.0.0.1:<port>" (with "user:password@" when a login is
    // required and `withLogin`).
    QString address(bool withLogin = true) const;
    QStringList requests() const { return requests_; }
    void clear() { requests_.clear(); }

private:
    struct Client;
    void accept();
    void readHttp(Client& c);
    void readSocks(Client& c);
    void openTunnel(Client& c, const QString& record, const QByteArray& reply, const QByteArray& forward);
    void relay(QTcpSocket* from, QTcpSocket* to);

    Kind kind_;
    quint16 upstreamPort_;
    QTcpServer* server_;
    QString user_;
    QString password_;
    QStringList requests_;
};

} // namespace testsupport
