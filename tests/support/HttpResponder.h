#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;

namespace testsupport {

// A tiny HTTP/1.1 responder on 127.0.0.1 for tests: answers each GET with the reply set for its path
// (404 with an empty body for unknown paths) and closes the connection. Runs on the thread that made
// it, through its event loop.
class HttpResponder : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    HttpResponder();
    ~HttpResponder() override;

    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QString base() const;
    void set(const QString& path, const Reply& reply);
    // Request targets received so far, in order ("/version.json").
    QStringList requests() const { return requests_; }

private:
    QTcpServer* server_;
    QHash<QString, Reply> replies_;
    QStringList requests_;
};

} // namespace testsupport
