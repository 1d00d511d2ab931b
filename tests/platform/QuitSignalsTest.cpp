#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

TEST(QuitSignals, ASecondQuitSignalOfAnyKindEndsTheRunAtOnce)
{
    struct Case {
        int first;
        int second;
    };
    for (const Case c : {Case{SIGTERM, SIGINT}, Case{SIGINT, SIGHUP}, Case{SIGTERM, SIGTERM}}) {
        QProcess tool;
        tool.start(QStringLiteral(QUIT_SIGNALS_TOOL));
        ASSERT_TRUE(tool.waitForReadyRead(10000));
        ASSERT_EQ(tool.readLine().trimmed(), "ready");
        ::kill(pid_t(tool.processId()), c.first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tool.canReadLine(); }, 10000));
        EXPECT_TRUE(tool.readLine().startsWith("收到 SIG")) << c.first;
        // Now in its long clean-up.
        ::kill(pid_t(tool.processId()), c.second);
        EXPECT_TRUE(tool.waitForFinished(10000)) << c.first << " then " << c.second;
        EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit) << c.first << " then " << c.second;
        tool.kill();
        tool.waitForFinished();
    }
}

// The program's partial files are owned by objects that may outlive the signals' watch (they go with the
// process's static objects): a quit signal in that while still ends the run at once and removes them.
TEST(QuitSignals, ASignalAfterTheWatchIsGoneEndsTheRunAtOnceAndRemovesThePartialFiles)
{
    for (const int second : {SIGTERM, SIGINT, SIGHUP}) {
        QTemporaryDir folder;
        const QString partial = folder.filePath(QStringLiteral(".part"));
        QProcess tool;
        tool.start(QStringLiteral(QUIT_SIGNALS_TOOL), {partial});
        ASSERT_TRUE(tool.waitForReadyRead(10000));
        ASSERT_EQ(tool.readLine().trimmed(), "ready");
        ASSERT_TRUE(QFile::exists(partial));
        ::kill(pid_t(tool.processId()), SIGINT);
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (said += tool.readAll()).contains("cleaning"); }, 10000));
        ::kill(pid_t(tool.processId()), second);
        EXPECT_TRUE(tool.waitForFinished(10000)) << second;
        EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit) << second;
        EXPECT_FALSE(QFile::exists(partial)) << second;
        tool.kill();
        tool.waitForFinished();
    }
}
