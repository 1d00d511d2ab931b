// The real program at its start and at its end, on the test display: what an earlier run left
// half-written in the Downloads folder goes while the user's own files stay, and a quit signal ends
// the run the way the quit command does.
#include "platform/DownloadsFolder.h"
#include "platform/PartialFiles.h"
#include "session/Config.h"
#include "session/Log.h"
#include "support/TestEnv.h"
#include "support/TownServer.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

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
