#include "lan/ConnectionSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Both ends of a TCP connection on loopback.
std::pair<int, int> connectedPair()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_TRUE(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                ::listen(listener, 1) == 0 &&
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) == 0 &&
                ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0);
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ::close(listener);
    return {server, client};
}

} // namespace

// What the peer has taken is what the server compares peers by: it only ever grows, also while another
// thread is handing bytes to the kernel at the same moment, and in the end it is what the peer read.
TEST(SendSide, WhatThePeerTookNeverGoesBackWhileAnotherThreadSends)
{
    const auto [server, client] = connectedPair();
    lan::SendSide side(server);
    constexpr qint64 kChunk = 256 * 1024;
    constexpr int kChunks = 400;
    const auto bytes = std::make_shared<const QByteArray>(kChunk, 'x');
    std::atomic<qint64> read = 0;
    std::thread reader([&, fd = client] {
        char buffer[65536];
        for (ssize_t n; read < kChunk * kChunks && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            read += n;
    });
    std::atomic<bool> sending = true;
    std::thread sender([&] {
        for (int i = 0; i < kChunks; ++i) {
            side.send(bytes->constData(), kChunk, bytes);
            while (side.queued() > 4 * kChunk)
                side.flush();
        }
        while (side.queued() > 0)
            side.flush();
        sending = false;
    });
    qint64 last = 0;
    int wentBack = 0;
    while (sending || side.taken() < read) {
        const qint64 now = side.taken();
        wentBack += now < last;
        last = std::max(last, now);
    }
    sender.join();
    reader.join();
    EXPECT_EQ(wentBack, 0);
    EXPECT_EQ(side.taken(), kChunk * kChunks);
    ::close(client);
}
