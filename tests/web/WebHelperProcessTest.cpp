// The program's side of the web helper with real helper processes: a missing program, and a small
// helper of the test's own (FakeWebHelper.cpp) that hangs, ends with a reason, speaks another version,
// or is killed with its window shown or during a download.
#include "WebTestSupport.h"
#include "support/FakeMainQueue.h"
#include "support/FakeWorkspace.h"
#include "session/SessionEnv.h"
#include "web/WebHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

constexpr int kWaitMs = 10000;

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

class WebHelperProcessTest : public ::testing::Test {
protected:
    testsupport::ScopedPrefs prefs;
    testsupport::FakeMainQueue queue;
    testsupport::ScopedDownloads downloads;
    webtest::BadgeProbe badge;
    testsupport::LogTail log;
    QTemporaryDir dir;
    std::unique_ptr<WebHelper> web;
    QStringList toasts;
    bool windowClosed = false;

    ~WebHelperProcessTest() override
    {
        // A helper that hangs ignores SIGTERM; one a failed test left behind must not outlive it.
        web.reset();
        for (const qint64 pid : pids()) {
            // Only a process that is still one of these helpers: a number of one gone may be reused.
            if (testsupport::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid))
                    .contains("fake_web_helper"))
                ::kill(pid_t(pid), SIGKILL);
        }
    }

    // The parts the helpers started from now on play, in order.
    void plan(const QStringList& parts)
    {
        qputenv("ORLO_FAKE_HELPER_PLAN", QFile::encodeName(dir.filePath("plan")));
        qputenv("ORLO_FAKE_HELPER_PIDS", QFile::encodeName(dir.filePath("pids")));
        qputenv("ORLO_FAKE_HELPER_SIGNALS", QFile::encodeName(dir.filePath("signals")));
        qputenv("ORLO_FAKE_HELPER_DOWNLOADS", QFile::encodeName(downloads.path()));
        QFile file(dir.filePath("plan"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(parts.join('\n').toUtf8());
    }
    void make(const QString& program = QStringLiteral(FAKE_WEB_HELPER))
    {
        web = std::make_unique<WebHelper>(WebHelper::processLauncher(program));
        QObject::connect(web.get(), &WebHelper::trouble, [this](const QString& text) { toasts << text; });
        QObject::connect(web.get(), &WebHelper::windowClosed, [this] {
            windowClosed = true;
            badge.set(std::nullopt);
        });
    }
    QList<qint64> pids() const
    {
        QList<qint64> out;
        for (const QString& line : QString::fromUtf8(testsupport::readFile(dir.filePath("pids"))).split('\n'))
            if (!line.isEmpty())
                out << line.toLongLong();
        return out;
    }
    bool started(int n)
    {
        return QTest::qWaitFor([&] { return pids().size() >= n; }, kWaitMs);
    }
    QString signalsNoted() const { return QString::fromUtf8(testsupport::readFile(dir.filePath("signals"))); }
    QStringList saved() const
    {
        return QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(WebHelperProcessTest, AMissingHelperIsNamedInTheLogAndToTheUser)
{
    const QString missing = dir.filePath("no-such-folder/orlozell-web");
    make(missing);
    EXPECT_FALSE(web->openWindow());
    EXPECT_FALSE(web->running());
    EXPECT_TRUE(log.lines().contains("网页助手启动不了：找不到网页助手（" + missing + "）"));
    EXPECT_EQ(toasts, QStringList{"网页窗口打不开：找不到网页助手（" + missing + "）"});
    // The token bridge's pages fail at once, as before.
    EXPECT_EQ(web->probePages()(ProbePage::Events{}), nullptr);
}

TEST_F(WebHelperProcessTest, AHelperThatHangsGetsSigtermThenSigkillAndIsReplacedOnce)
{
    plan({"silent", "silent"});
    make();
    ASSERT_TRUE(web->openWindow());
    ASSERT_TRUE(started(1));
    const qint64 first = pids().at(0);
    queue.advance(WebHelper::kStartSeconds);
    // Asked to end, it does not: it stays until it is killed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signalsNoted() == "TERM\n"; }, kWaitMs));
    EXPECT_FALSE(processGone(first));
    queue.advance(WebHelper::kKillSeconds);
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(first); }, kWaitMs));

    // Its replacement, started at once for the window, hangs as well: the user hears of it.
    ASSERT_TRUE(started(2));
    EXPECT_TRUE(toasts.isEmpty());
    // It was started as the first missed its time; the first's SIGKILL came later.
    queue.advance(WebHelper::kStartSeconds - WebHelper::kKillSeconds);
    ASSERT_TRUE(QTest::qWaitFor([&] { return signalsNoted() == "TERM\nTERM\n"; }, kWaitMs));
    queue.advance(WebHelper::kKillSeconds);
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(pids().at(1)); }, kWaitMs));
    EXPECT_EQ(toasts, QStringList{"网页窗口打不开：网页助手没有回应"});
    EXPECT_EQ(pids().size(), 2);
}

TEST_F(WebHelperProcessTest, AHelperThatCannotServeSaysWhyBeforeItEnds)
{
    plan({"farewell"});
    make();
    ASSERT_TRUE(web->openWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(toasts, QStringList{"网页窗口打不开：网页助手等不到网页资料夹空出来，这次不开"});
    EXPECT_TRUE(log.lines().contains("网页助手等不到网页资料夹空出来，这次不开"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.has("网页助手异常结束（1）"); }, kWaitMs));
    EXPECT_EQ(pids().size(), 1);
}

TEST_F(WebHelperProcessTest, AHelperOfAnotherVersionIsRefusedAndEnded)
{
    plan({"version"});
    make();
    ASSERT_TRUE(web->openWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("网页助手的协议版本是 %1，程序的是 %2，对不上，不用它")
                                         .arg(HelperProtocol::kVersion - 1)
                                         .arg(HelperProtocol::kVersion)));
    EXPECT_EQ(toasts, QStringList{"网页窗口打不开：网页助手和程序的版本对不上"});
    ASSERT_TRUE(started(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return processGone(pids().at(0)); }, kWaitMs));
    EXPECT_EQ(pids().size(), 1);
}

TEST_F(WebHelperProcessTest, AHelperKilledWithItsWindowShownIsReplacedAndTheUserIsTold)
{
    plan({"badge", "answers"});
    make();
    ASSERT_TRUE(web->openWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge.label() == "5" && web->busy(); }, kWaitMs));
    ASSERT_TRUE(started(1));
    ::kill(pid_t(pids().at(0)), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(toasts, QStringList{"网页助手意外退出了，正在重新打开网页窗口"});
    ASSERT_TRUE(started(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->busy(); }, kWaitMs)) << "the new helper shows the window";
    // Its window went as a closed one does, taking the badge along; the new one sets none.
    EXPECT_TRUE(windowClosed);
    EXPECT_TRUE(log.has("网页助手异常结束（崩溃）"));
}

TEST_F(WebHelperProcessTest, AHelperKilledDuringADownloadLeavesNoPartFileAndTheUserIsTold)
{
    plan({"download", "answers"});
    make();
    ASSERT_TRUE(web->openWindow());
    // It began its download (3.5 MB so far) and was killed before it could clean up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(toasts, QStringList{"网页助手意外退出了，“报告.pdf”没下完就断了，正在重新打开网页窗口"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return saved().isEmpty(); }, kWaitMs))
        << saved().join('|').toStdString();
    EXPECT_TRUE(log.lines().contains("下载失败：网页助手退出了，“报告.pdf”没下完，已删掉"));
    EXPECT_TRUE(windowClosed);
    // Its replacement shows the window.
    ASSERT_TRUE(started(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return web->busy(); }, kWaitMs));
    EXPECT_TRUE(saved().isEmpty());
}
