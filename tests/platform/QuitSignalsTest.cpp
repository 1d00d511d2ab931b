#include <QElapsedTimer>
#include <QProcess>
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
