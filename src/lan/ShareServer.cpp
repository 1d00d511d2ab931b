#include "lan/ShareServer.h"

#include "lan/FramePool.h"
#include "lan/ShareConnection.h"
#include "platform/Clock.h"

#include <QSocketNotifier>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lan {

namespace {

// Connections the kernel keeps waiting for the server to accept: a flood of connections made again
// and again must not crowd a real one out before the server has looked at it.
constexpr int kBacklog = 1024;

double uptime()
{
    return platform::Clock::shared().uptime();
}

QHostAddress peerAddress(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

// Addresses that the server remembers at most (marked as slow, or told when to come back), and how long
// a mark lasts.
constexpr qsizetype kRememberedAddresses = 65536;
constexpr double kMarkedFor = 60;

// At most this many connections are accepted each time the server thread looks at the listening
// socket; then it does its other work (sending, reading heads) before it accepts more.
constexpr int kAcceptBurst = 32;

} // namespace

// The listening socket as a bare descriptor. Each accepted descriptor goes to the server as it is,
// without a QTcpSocket around it. A flood of connections made again as fast as they are closed could
// otherwise keep the server thread accepting for ever, and no download would move on meanwhile.
class ShareServer::Listener : public QObject {
public:
    Listener(std::function<void(int)> accept, QObject* parent) : QObject(parent), accept_(std::move(accept))
    {
    }
    ~Listener() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // The port, or 0 with the reason in `error`.
    quint16 listen(const QHostAddress& address, quint16 port, QString* error)
    {
        bool ipv4 = false;
        const quint32 host = address.toIPv4Address(&ipv4);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(host);
        socklen_t length = sizeof at;
        const int one = 1;
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (!ipv4 || fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, kBacklog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
            if (error)
                *error = ipv4 ? qt_error_string(errno) : QStringLiteral("只能在 IPv4 地址上听");
            return 0;
        }
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &Listener::acceptSome);
        return ntohs(at.sin_port);
    }

private:
    void acceptSome()
    {
        for (int i = 0; i < kAcceptBurst; ++i) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                accept_(fd);
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory for now: the kernel keeps the connections waiting.
                notifier_->setEnabled(false);
                QTimer::singleShot(100, this, [this] { notifier_->setEnabled(true); });
            }
            return;
        }
    }

    std::function<void(int)> accept_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

ShareServer::ShareServer(Options options, ShareLookup lookup, QObject* parent)
    : QObject(parent), options_(std::move(options)), lookup_(std::move(lookup)),
      listener_(new Listener([this](int fd) { accept(fd); }, this)), sweepTimer_(new QTimer(this)),
      sealers_(new QThreadPool(this)), graceTimer_(new QTimer(this))
{
    pool_ = std::make_unique<FramePool>(options_.aheadFrames, [this] {
        if (!pumpPosted_.exchange(true))
            QMetaObject::invokeMethod(this, &ShareServer::pumpAll, Qt::QueuedConnection);
    });
    // One frame goes out at a time, and sealing one takes about one and a half times as long as
    // sending it: three threads keep a download's socket busy. A fourth only shares the memory
    // bandwidth and the caches with them, and measured slower.
    sealers_->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 3));
    sweepTimer_->setInterval(1000);
    connect(sweepTimer_, &QTimer::timeout, this, &ShareServer::sweep);
    graceTimer_->setSingleShot(true);
    connect(graceTimer_, &QTimer::timeout, this, &ShareServer::seatWaiters);
}

// The connections are children. Each leaves the list when it ends, never in its destructor: children
// are deleted after the list itself. Sealing jobs hold only their frame source, stream and buffer; the
// pool of threads waits for them, and the frame pool lets its buffers go as they come back.
ShareServer::~ShareServer()
{
    sealers_->waitForDone();
}

quint16 ShareServer::listen(QString* error)
{
    const quint16 port = listener_->listen(options_.address, options_.port, error);
    if (port != 0)
        sweepTimer_->start();
    return port;
}

void ShareServer::accept(int fd)
{
    const QHostAddress peer = peerAddress(fd);
    const double now = uptime();
    // Back sooner than a refusal told it to come back: it waits behind the others, as a slow one does.
    if (const auto told = comeBackAt_.constFind(peer); told != comeBackAt_.cend() && now < *told)
        mark(peer, now);
    const bool seated = roomFor(contenders(now, false), peer, options_.admission);
    auto* connection = new ShareConnection(this, fd, peer, now, seated);
    connections_.push_back(connection);
    // A request that came with the connection is answered at once.
    connection->readHead();
    if (!seated)
        thinDoor(peer, now);
}

int ShareServer::placesTaken() const
{
    return int(std::count_if(connections_.begin(), connections_.end(),
                             [](const ShareConnection* c) { return c->seated(); }));
}

std::vector<Contender> ShareServer::contenders(double now, bool withMoved) const
{
    std::vector<Contender> open;
    open.reserve(connections_.size());
    for (const ShareConnection* c : connections_) {
        const auto marked = marked_.constFind(c->peer());
        open.push_back({c->peer(), c->seated(), c->stage(), now - c->placedAt(),
                        withMoved ? c->takenOver(now, options_.admission.window) : 0,
                        marked == marked_.cend() ? std::numeric_limits<double>::infinity() : now - *marked});
    }
    return open;
}

void ShareServer::thinDoor(const QHostAddress& peer, double now)
{
    // Each round closes a connection or answers one, so the rounds end.
    for (std::size_t round = 0; round <= connections_.size(); ++round) {
        const int leaving = crowdedOut(contenders(now, false), peer, options_.admission);
        if (leaving < 0)
            return;
        ShareConnection* c = connections_[std::size_t(leaving)];
        if (c->asking())
            refuse(c);
        else
            makeWay(c, now);
    }
}

void ShareServer::seatWaiters()
{
    // Seating closes connections, and a closed connection asks for this again.
    if (seating_) {
        seatAgain_ = true;
        return;
    }
    seating_ = true;
    const double now = uptime();
    do {
        seatAgain_ = false;
        std::vector<Contender> open = contenders(now, true);
        for (int w; (w = nextWaiter(open)) >= 0;) {
            const Seating seating = seat(open, w, options_.admission);
            if (seating.kind == Seating::Kind::Wait) {
                open[std::size_t(w)].stage = Contender::Stage::Answered; // passed over this time
                continue;
            }
            ShareConnection* waiter = connections_[std::size_t(w)];
            if (seating.kind == Seating::Kind::Refuse) {
                refuse(waiter);
            } else if (seating.replaced < 0 || makeWay(connections_[std::size_t(seating.replaced)], now)) {
                waiter->takePlace(now);
            }
            seatAgain_ = true;
            break;
        }
    } while (seatAgain_);
    seating_ = false;
    // Someone still waits: look again when the next place comes past its grace. (A place that ends
    // brings the server back here by itself.)
    double next = std::numeric_limits<double>::infinity();
    bool waiting = false;
    for (const ShareConnection* c : connections_) {
        waiting = waiting || c->asking();
        const double left = c->placedAt() + options_.admission.grace - now;
        if (c->seated() && left > 0)
            next = std::min(next, left);
    }
    if (waiting && next < std::numeric_limits<double>::infinity())
        graceTimer_->start(int(std::ceil(next * 1000)));
}

bool ShareServer::makeWay(ShareConnection* connection, double now)
{
    if (connection->waitingForHead()) {
        // Its head may have arrived since the server last looked; then it is answered, not dropped, and
        // the rules are asked again.
        connection->readHead();
        if (!connection->waitingForHead())
            return false;
        closeAsSlow(connection, now, false);
        return true;
    }
    closeAsSlow(connection, now, true); // and what the kernel still holds for it
    return true;
}

void ShareServer::refuse(ShareConnection* connection)
{
    // Places come past their grace all the time while the server is full: about then it may have one.
    const int retryAfter = int(std::ceil(options_.admission.grace));
    remember(comeBackAt_, connection->peer(), uptime() + retryAfter);
    connection->refuse(retryAfter);
}

void ShareServer::closeAsSlow(ShareConnection* connection, double now, bool reset)
{
    mark(connection->peer(), now);
    connection->drop(reset);
}

void ShareServer::mark(const QHostAddress& peer, double now)
{
    remember(marked_, peer, now);
}

void ShareServer::remember(QHash<QHostAddress, double>& times, const QHostAddress& peer, double time)
{
    // Bounded: beyond that many addresses at once, further ones are simply not remembered.
    if (times.size() < kRememberedAddresses || times.contains(peer))
        times.insert(peer, time);
}

void ShareServer::forget(ShareConnection* connection)
{
    connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
    // A place may have come free. Later, not within the call that closed the connection.
    if (!seatPosted_) {
        seatPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                seatPosted_ = false;
                seatWaiters();
            },
            Qt::QueuedConnection);
    }
}

void ShareServer::pumpAll()
{
    pumpPosted_ = false;
    const std::vector<ShareConnection*> open = connections_;
    for (ShareConnection* c : open)
        c->pump();
}

void ShareServer::sweep()
{
    const double now = uptime();
    const std::vector<ShareConnection*> open = connections_;
    bool downloading = false;
    for (ShareConnection* c : open) {
        if (c->closed())
            continue;
        if (c->waitingForHead()) {
            if (now - c->openedAt() >= options_.headTimeout)
                closeAsSlow(c, now, false);
            continue;
        }
        if (c->asking()) {
            if (now - c->placedAt() >= options_.admission.waitMost)
                refuse(c);
            continue;
        }
        // A peer that keeps a download open without taking it is let go, and so is what the kernel
        // still holds for it.
        if (now - c->placedAt() >= options_.floorWindow &&
            c->takenOver(now, options_.floorWindow) < qint64(options_.floorRate * options_.floorWindow)) {
            closeAsSlow(c, now, true);
            continue;
        }
        c->tick(now);
        downloading = downloading || !c->closed();
    }
    if (!downloading)
        pool_->trim();
    for (auto it = marked_.begin(); it != marked_.end();)
        it = now - *it >= kMarkedFor ? marked_.erase(it) : std::next(it);
    for (auto it = comeBackAt_.begin(); it != comeBackAt_.end();)
        it = now >= *it ? comeBackAt_.erase(it) : std::next(it);
    seatWaiters();
}

} // namespace lan
