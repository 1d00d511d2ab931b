#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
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

// A connection to a copy listening at `path`, as a socket descriptor; -1 when nobody listens there, or
// -2 when that cannot be told this way (a name that is not a whole path, which the socket classes look
// for in the temporary folder; a path too long for a socket address; a copy too busy to take
// the connection at once). A single system call, where a start that finds no running copy (the usual
// case) would otherwise wait for a socket object to fail before its ball can be shown.
int connectTo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!path.startsWith(u'/') || size_t(name.size()) >= sizeof(address.sun_path))
        return -2;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -2;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    return error == ENOENT || error == ECONNREFUSED ? -1 : -2;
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
    if (const int fd = connectTo(path_); fd != -1) {
        QLocalSocket peer;
        if (fd >= 0)
            peer.setSocketDescriptor(fd, QLocalSocket::ConnectedState);
        else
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
