#include "platform/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Whether the process at the other end of a connected local socket runs as this user. The socket's
// place may be in a folder that every user can write to, where someone else could listen first.
bool sameUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
}

} // namespace

QString SingleInstance::defaultPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QStringLiteral("/orlozell.sock");
    return QDir::tempPath() + QStringLiteral("/orlozell-%1.sock").arg(::getuid());
}

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent)
    : QObject(parent), path_(socketPath)
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(const std::optional<QString>& url)
{
    {
        QLocalSocket peer;
        peer.connectToServer(path_);
        if (peer.waitForConnected(1000) && sameUser(peer)) {
            peer.write((url ? url->toUtf8().left(kMaxUrlBytes) : QByteArray()) + '\n');
            peer.waitForBytesWritten(1000);
            peer.disconnectFromServer();
            if (peer.state() != QLocalSocket::UnconnectedState)
                peer.waitForDisconnected(1000);
            return false;
        }
    }
    // Nobody of ours answers: whatever is at the path was left by a copy that ended without cleaning up,
    // or belongs to someone else (then it stays, and this copy runs without taking URLs from others).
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
                if (url.isEmpty())
                    Q_EMIT startedAgain();
                else
                    Q_EMIT urlReceived(url);
            });
        }
    });
    return true;
}

} // namespace platform
