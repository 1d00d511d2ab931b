/*
 * Keeps a fixed set of loopback TCP connections alive from one background thread. Each pass opens
 * the sockets that are missing, polls them all together, then settles finished connects, sends
 * requests, reads trickles and closes what the peer has ended. A closed socket is simply marked as
 * missing, so the next pass makes it again. Other threads share only the stop flag and two atomic
 * counters with the loop.
 */
#include "lan/HostilePeers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lantest {

namespace {

// Three states: fd -1 waits to be opened, an fd without connected has its connect under way, and
// connected has it finished. group points into groups_, which must therefore stay unchanged while
// the thread runs.
struct Peer {
    sockaddr_in source{};
    const HostilePeers::Group* group = nullptr;
    int fd = -1;
    bool connected = false;
};

void closePeer(Peer& p)
{
    if (p.fd >= 0)
        ::close(p.fd);
    p.fd = -1;
    p.connected = false;
}

void openPeer(Peer& p, quint16 port)
{
    p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (p.fd < 0)
        return;
    if (p.group->receiveBuffer > 0)
        ::setsockopt(p.fd, SOL_SOCKET, SO_RCVBUF, &p.group->receiveBuffer, sizeof p.group->receiveBuffer);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The source port stays 0, so the kernel picks one and several peers can share an address.
    // EINPROGRESS is the normal answer of a non-blocking connect; any other failure leaves fd at
    // -1, to be tried again on the next pass.
    if (::bind(p.fd, reinterpret_cast<const sockaddr*>(&p.source), sizeof p.source) != 0 ||
        (::connect(p.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
         errno != EINPROGRESS))
        closePeer(p);
}

} // namespace

// thread_ is declared last in the class, so the flag and the counters exist before run() starts
// using them.
HostilePeers::HostilePeers(quint16 port, std::vector<Group> groups)
    : port_(port), groups_(std::move(groups)), thread_([this] { run(); })
{
}

HostilePeers::~HostilePeers()
{
    stop_ = true;
    thread_.join();
}

void HostilePeers::run()
{
    std::vector<Peer> peers;
    for (const Group& g : groups_) {
        in_addr first{};
        ::inet_pton(AF_INET, g.firstAddress.toLatin1().constData(), &first);
        for (int a = 0; a < g.addresses; ++a) {
            for (int i = 0; i < g.perAddress; ++i) {
                Peer p;
                p.source.sin_family = AF_INET;
                p.source.sin_addr.s_addr = htonl(ntohl(first.s_addr) + quint32(a));
                p.group = &g;
                peers.push_back(p);
            }
        }
    }
    std::vector<pollfd> polled(peers.size());
    auto lastTrickle = std::chrono::steady_clock::now();
    while (!stop_) {
        for (Peer& p : peers) {
            if (p.fd < 0)
                openPeer(p, port_);
        }
        for (size_t i = 0; i < peers.size(); ++i) {
            const Peer& p = peers[i];
            // A peer that reads nothing is only watched for its end, or its unread bytes would wake
            // the loop all the time.
            const short reading = p.group->request.isEmpty() ? POLLIN : 0;
            // Entry i belongs to peer i. poll skips a negative fd and reports no events for it.
            polled[i] = {p.fd, short(p.connected ? (reading | POLLRDHUP) : POLLOUT), 0};
        }
        ::poll(polled.data(), polled.size(), 20);
        const auto now = std::chrono::steady_clock::now();
        const bool trickleNow = now - lastTrickle >= std::chrono::milliseconds(50);
        if (trickleNow)
            lastTrickle = now;
        int open = 0;
        for (size_t i = 0; i < peers.size(); ++i) {
            Peer& p = peers[i];
            if (p.fd < 0)
                continue;
            const short events = polled[i].revents;
            if (!p.connected) {
                if (!(events & (POLLOUT | POLLERR | POLLHUP)))
                    continue;
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                // A failed connect is not counted as a reconnect, since nothing had been
                // connected.
                if (error != 0) {
                    closePeer(p);
                    continue;
                }
                p.connected = true;
                const QByteArray& request = p.group->request;
                if (!request.isEmpty())
                    (void)!::send(p.fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            }
            bool ended = events & (POLLERR | POLLHUP | POLLRDHUP);
            if (!ended && (events & POLLIN) && p.group->request.isEmpty()) {
                char byte;
                const ssize_t n = ::recv(p.fd, &byte, 1, MSG_DONTWAIT);
                ended = n == 0 || (n < 0 && errno != EAGAIN);
            }
            // At most one read per tick: 16384 bytes every 50 ms is no more than 327,680 bytes a
            // second. EAGAIN only means that nothing has arrived yet.
            if (!ended && trickleNow && p.group->trickle > 0) {
                QByteArray sink(p.group->trickle, Qt::Uninitialized);
                const ssize_t n = ::recv(p.fd, sink.data(), size_t(sink.size()), MSG_DONTWAIT);
                ended = n == 0 || (n < 0 && errno != EAGAIN);
            }
            if (ended) {
                closePeer(p);
                ++reconnects_;
                continue;
            }
            ++open;
        }
        // Published once per pass, so readers never see a half-made count.
        connected_ = open;
    }
    for (Peer& p : peers)
        closePeer(p);
}

void raiseOpenFileLimit(int files)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(files))
        return;
    limit.rlim_cur = std::min<rlim_t>(rlim_t(files), limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace lantest
