#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include <unistd.h>

namespace platform {

QString SingleInstance::defaultPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/orlozell.sock");
    return QDir::tempPath() + QStringLiteral("/orlozell-%1.sock").arg(::getuid());
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent) : QObject(parent), path_(socketPath) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(const std::optional<QString>& url)
{
    {
        QLocalSocket peer;
        peer.connectToServer(path_);
        if (peer.waitForConnected(1000)) {
            if (url) {
                peer.write(url->toUtf8().left(kMaxUrlBytes) + '\n');
                peer.waitForBytesWritten(1000);
            }
            peer.disconnectFromServer();
            if (peer.state() != QLocalSocket::UnconnectedState)
                peer.waitForDisconnected(1000);
            return false;
        }
    }
    // Nobody answers: whatever is at the path was left by a copy that ended without cleaning up.
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_))
        return true; // run anyway; only the hand-over is lost
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf('\n');
                if (end < 0) {
                    if (buffer->size() > kMaxUrlBytes)
                        socket->abort();
                    return;
                }
                const QString url = QString::fromUtf8(buffer->left(end));
                socket->disconnectFromServer();
                Q_EMIT urlReceived(url);
            });
        }
    });
    return true;
}

} // namespace platform
