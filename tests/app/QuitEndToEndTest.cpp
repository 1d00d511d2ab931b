// The real program at its start and at its end, on the test display: what an earlier run left
// half-written in the Downloads folder goes while the user's own files stay, and a quit signal ends
// the run the way the quit command does.
#include "platform/DownloadsFolder.h"
#include "platform/PartialFiles.h"
#include "session/Config.h"
#include "session/Log.h"
#include "session/SessionEnv.h"
#include "support/TownServer.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

TEST(QuitEndToEnd, StalePartialFilesGoAtStartAndAQuitSignalEndsTheRunNormally)
{
    testsupport::TownServer town;
    Config::setServerString(town.base());
    const QString d = platform::SystemDownloadsFolder().path();
    ASSERT_TRUE(QDir().mkpath(d + "/.青苔坞下载中-Ab12Cd"));
    const QStringList stale = {platform::receivingFileName(0xfeedULL), ".青苔坞下载中-Ab12Cd/报告.pdf"};
    QStringList users = {".收到的文件-mine.part", ".青苔坞下载中-Ab12Cd.pdf", "收到的文件"};
    for (const QString& name : stale + users)
        ASSERT_TRUE(testsupport::writeFile(d + "/" + name, "bytes"));
    for (const QString& name : stale + users + QStringList{".青苔坞下载中-Ab12Cd"})
        ASSERT_TRUE(testsupport::makeHourOld(d + "/" + name));
    users.sort();
    const testsupport::LogTail log;

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.setProcessEnvironment(testsupport::programEnvironment());
    app.start(QStringLiteral(ORLOZELL_PROGRAM));
    ASSERT_TRUE(app.waitForStarted(10000));

    EXPECT_TRUE(QTest::qWaitFor([&] { return testsupport::folderEntries(d) == users; }, 30000))
        << testsupport::folderEntries(d).join(", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.has("清掉了上次没写完的下载 2 个"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return town.connectionCount() == 1; }, 30000));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(log.has("收到 SIGTERM，退出"));
    EXPECT_EQ(testsupport::folderEntries(d), users);
}

namespace {

// The processes (other than this test's own) whose environment carries `mark`.
QStringList processesMarked(const QByteArray& mark)
{
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.toLongLong() <= 0 || pid.toLongLong() == ::getpid())
            continue;
        QFile environ("/proc/" + pid + "/environ");
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
            found << pid + " " + QString::fromUtf8(testsupport::readFile("/proc/" + pid + "/comm")).trimmed();
    }
    return found;
}

} // namespace

// In a bare X session, without a session bus, the program starts none of its own (D-Bus autolaunch
// would leave a bus daemon running after it): nothing it started outlives it, and no autolaunched bus
// is recorded for the display.
TEST(QuitEndToEnd, WithoutASessionBusTheProgramStartsNoneAndLeavesNothingRunning)
{
    testsupport::TownServer town;
    Config::setServerString(town.base());
    const QByteArray mark = "ORLO_TEST_RUN=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    QProcessEnvironment env = testsupport::programEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert(QString::fromLatin1(mark.split('=').at(0)), QString::fromLatin1(mark.split('=').at(1)));
    const testsupport::LogTail log;

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ORLOZELL_PROGRAM));
    ASSERT_TRUE(app.waitForStarted(10000));
    // Up and connected: the tray, the desktop's hints and the session have all been set up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return town.connectionCount() == 1; }, 30000));
    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);

    // Its helpers end when they find the program gone; a bus daemon would stay.
    QStringList left;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (left = processesMarked(mark)).isEmpty(); }, 15000))
        << left.join(", ").toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/.dbus/session-bus"));
    // The test ends what the program left (by process id), so a failure leaves nothing behind either.
    for (const QString& process : left)
        ::kill(pid_t(process.section(' ', 0, 0).toLongLong()), SIGTERM);
}
