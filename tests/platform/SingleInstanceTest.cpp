/*
 * Checks how copies of the program agree through a local socket which one keeps running: claim
 * returns true for the copy that takes the path, and false for one that finds another copy
 * listening and passes its start on. Several instances in one process play the copies; the last
 * test forks a child to listen as a different user.
 */
#include "platform/SingleInstance.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::SingleInstance;

TEST(SingleInstance, ASecondStartHandsItsUrlToTheFirst)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/app.sock";
    SingleInstance first(path);
    ASSERT_TRUE(first.claim(std::nullopt));
    QSignalSpy received(&first, &SingleInstance::urlReceived);
    QSignalSpy again(&first, &SingleInstance::startedAgain);

    SingleInstance second(path);
    EXPECT_FALSE(second.claim(QStringLiteral("orlozell://open?x=1&名字=张三")));
    // The spy counts only signals that arrive after this call begins, so second's claim must
    // return before first's event loop has delivered the URL.
    ASSERT_TRUE(received.wait(3000));
    EXPECT_EQ(received.at(0).at(0).toString(), "orlozell://open?x=1&名字=张三");

    // A start with a URL is reported by urlReceived alone, not by both signals.
    EXPECT_EQ(again.size(), 0);

    // A start without a URL only says that it happened.
    SingleInstance third(path);
    EXPECT_FALSE(third.claim(std::nullopt));
    ASSERT_TRUE(again.wait(3000));
    EXPECT_EQ(again.size(), 1);
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, ASocketLeftByACrashedCopyIsTakenOver)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/app.sock";
    {
        // A plain file stands in for the leftover socket: something occupies the path, but nobody
        // answers there.
        QFile stale(path);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance instance(path);
    EXPECT_TRUE(instance.claim(std::nullopt));
    SingleInstance later(path);
    // Being refused here shows that the takeover left a working listener, not just a true result.
    EXPECT_FALSE(later.claim(std::nullopt));
}

TEST(SingleInstance, TheSocketIsPrivateToTheUser)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/app.sock";
    SingleInstance instance(path);
    ASSERT_TRUE(instance.claim(std::nullopt));
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(path) & others, 0);
}

TEST(SingleInstance, ASocketOfAnotherUserIsNotTakenForTheRunningCopy)
{
    // Where the socket sits in a folder every user can write to, another user could listen there first;
    // a start must not hand its URL to that user or end because of it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    QTemporaryDir dir;
    // Opens the folder to every user, since the child must create its socket here after giving up
    // root.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const QByteArray path = QFile::encodeName(dir.path() + "/app.sock");

    // The child writes one byte once it listens, so the parent does not call claim too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other user: listens at the path and waits.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::chmod(path.constData(), 0777) != 0 || ::listen(fd, 4) != 0)
            ::_exit(1);
        if (::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // The parent closed its own write end first, so a child that exits early gives end of file
    // here instead of blocking the read.
    const bool listening = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    // Set up before the assertion below, which returns on failure, so the paused child is killed
    // and reaped either way.
    const auto stopChild = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    ASSERT_TRUE(listening);

    SingleInstance instance(QFile::decodeName(path));
    // True although someone is listening: the copy claims the path for itself instead of handing
    // over its URL.
    EXPECT_TRUE(instance.claim(QStringLiteral("orlo://town/secret")));
}
