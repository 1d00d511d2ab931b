// The office panel's runs, with a main queue the test steps: the merge asks the order and shows each
// progress line, cancelled choices and prompts run nothing, split ranges and passwords, skipped inputs,
// one run at a time, the reveal button, and the debug run.
#include "OfficePanelFixture.h"

#include "platform/MainQueue.h"
#include "support/FakeWorkspace.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <deque>

using officetest::OfficePanelTest;

namespace {

// A main queue that runs nothing until the test steps it, one item at a time.
class SteppedQueue final : public platform::MainQueue {
public:
    SteppedQueue() { install(this); }
    ~SteppedQueue() override { install(nullptr); }
    void post(std::function<void()> fn) override
    {
        QMutexLocker lock(&mutex_);
        items_.push_back(std::move(fn));
    }
    void after(double, std::function<void()> fn) override { post(std::move(fn)); }
    bool runNext()
    {
        std::function<void()> fn;
        {
            QMutexLocker lock(&mutex_);
            if (items_.empty())
                return false;
            fn = std::move(items_.front());
            items_.pop_front();
        }
        fn();
        return true;
    }

private:
    QMutex mutex_;
    std::deque<std::function<void()>> items_;
};

// Runs with a stepped main queue, so each progress line can be seen before the next replaces it.
class OfficeRunTest : public OfficePanelTest {
protected:
    // Lets the worker finish, then runs what it handed to the main thread one item at a time; the
    // status line after each.
    QStringList statusLines()
    {
        QThreadPool::globalInstance()->waitForDone();
        QStringList lines;
        while (queue.runNext())
            lines << status();
        return lines;
    }
    SteppedQueue queue;
};

} // namespace

TEST_F(OfficeRunTest, MergeAsksTheOrderAndShowsEachProgressLineThenTheOutcome)
{
    dialogs.chosen = {pdf("a.pdf"), pdf("b.pdf"), pdf("c.pdf")};
    dialogs.answers = {{0, "c.pdf，a.pdf"}};
    tap("merge");

    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts.first().message, "按什么顺序合并？");
    EXPECT_TRUE(dialogs.prompts.first().info.endsWith("现在：\na.pdf\nb.pdf\nc.pdf"));
    // Handed to the worker: busy, spinner turning, "准备中…".
    EXPECT_TRUE(root()->busy());
    EXPECT_TRUE(root()->spinner->spinning());
    EXPECT_TRUE(root()->spinner->isVisibleTo(root()));
    EXPECT_FALSE(root()->revealBtn->isVisibleTo(root()));
    EXPECT_EQ(status(), "准备中…");

    const QStringList lines = statusLines();
    const QString merged = dir.filePath("合并结果.pdf");
    const QString size = OfficeFlow::totalSizeText(QFileInfo(merged).size());
    EXPECT_EQ(lines, (QStringList{"合并 1/3：c.pdf", "合并 2/3：a.pdf", "合并 3/3：b.pdf",
                                  "完成 1 个 · 共 " + size + " · 合并 PDF"}));
    EXPECT_EQ(fixtures::pageCount(merged), 3);
    EXPECT_FALSE(root()->busy());
    EXPECT_FALSE(root()->spinner->spinning());
    EXPECT_FALSE(root()->spinner->isVisibleTo(root()));
    EXPECT_EQ(root()->lastOut(), merged);
    EXPECT_TRUE(root()->revealBtn->isVisibleTo(root()));
    // One output: selected in the file manager; nothing skipped: no alert.
    EXPECT_EQ(workspace.revealed, QStringList{merged});
    EXPECT_TRUE(dialogs.told.isEmpty());
}

TEST_F(OfficeRunTest, MergeOfOneFileAsksNoOrderAndCancellingTheOrderKeepsIt)
{
    dialogs.chosen = {pdf("only.pdf")};
    tap("merge");
    EXPECT_TRUE(dialogs.prompts.isEmpty());
    EXPECT_EQ(statusLines().first(), "合并 1/1：only.pdf");

    dialogs.chosen = {pdf("x.pdf"), pdf("y.pdf")};
    dialogs.answers = {{1, "y.pdf"}}; // "取消" with a text: the merge goes on as chosen
    tap("merge");
    EXPECT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(statusLines().mid(0, 2), (QStringList{"合并 1/2：x.pdf", "合并 2/2：y.pdf"}));
}

TEST_F(OfficeRunTest, CancelledChoicesAndPromptsRunNothing)
{
    const auto idle = [&] {
        QThreadPool::globalInstance()->waitForDone();
        return !root()->busy() && !queue.runNext() && status().isEmpty();
    };
    // No file chosen.
    tap("compress");
    EXPECT_EQ(dialogs.chooserTools, QStringList{"compress"});
    EXPECT_TRUE(idle());
    // Only files the tool does not take.
    dialogs.chosen = {dir.filePath("note.docx")};
    tap("compress");
    EXPECT_TRUE(idle());

    dialogs.chosen = {pdf("doc.pdf", 3)};
    // The range prompt cancelled.
    dialogs.answers = {{1, "1-2"}};
    tap("split");
    EXPECT_EQ(dialogs.prompts.last().message, "要留哪几页？");
    EXPECT_TRUE(idle());
    // The password prompt cancelled, or confirmed empty.
    dialogs.answers = {{1, "secret"}};
    tap("encrypt");
    EXPECT_EQ(dialogs.prompts.last().message, "设置打开密码");
    EXPECT_TRUE(dialogs.prompts.last().secure);
    EXPECT_TRUE(idle());
    dialogs.answers = {{0, ""}};
    tap("decrypt");
    EXPECT_EQ(dialogs.prompts.last().message, "输入这份 PDF 的密码");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(dialogs.told.isEmpty());
}

TEST_F(OfficeRunTest, SplitWithAnEmptyRangeKeepsTheWholeDocument)
{
    dialogs.chosen = {pdf("doc.pdf", 3)};
    dialogs.answers = {{0, ""}};
    tap("split");
    const QStringList lines = statusLines();
    EXPECT_EQ(lines.first(), "拆分 1/1：doc.pdf");
    EXPECT_TRUE(lines.last().startsWith("完成 1 个 · 共 ")) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith(" · 拆分 / 提取页"));
    EXPECT_EQ(fixtures::pageCount(root()->lastOut()), 3);
}

TEST_F(OfficeRunTest, APasswordOfBlanksRunsAndEveryInputFails)
{
    dialogs.chosen = {pdf("a.pdf"), pdf("b.pdf")};
    dialogs.answers = {{0, "   "}};
    tap("encrypt");
    EXPECT_TRUE(root()->busy());
    EXPECT_EQ(statusLines(), QStringList{"2 个没成功"});
    ASSERT_EQ(dialogs.told.size(), 1);
    EXPECT_EQ(dialogs.told.first().at(0), "没能转换");
    EXPECT_EQ(dialogs.told.first().at(1), "a.pdf：密码不能为空\n\nb.pdf：密码不能为空");
    EXPECT_TRUE(root()->lastOut().isEmpty());
    EXPECT_FALSE(root()->revealBtn->isVisibleTo(root()));
    EXPECT_TRUE(workspace.revealed.isEmpty());
}

TEST_F(OfficeRunTest, SkippedInputsAreListedAndTheFirstOutputKept)
{
    const QString bad = dir.filePath("bad.pdf");
    ASSERT_TRUE(fixtures::writeFile(bad, "no pdf here"));
    dialogs.chosen = {pdf("one.pdf"), bad, pdf("two.pdf")};
    tap("pdf2txt");
    EXPECT_EQ(statusLines(), (QStringList{"正在转换 1/3：one.pdf", "正在转换 2/3：bad.pdf",
                                          "正在转换 3/3：two.pdf", "完成 2 个，1 个跳过"}));
    ASSERT_EQ(dialogs.told.size(), 1);
    EXPECT_EQ(dialogs.told.first().at(0), "部分文件跳过了");
    EXPECT_TRUE(dialogs.told.first().at(1).startsWith("bad.pdf："));
    EXPECT_FALSE(dialogs.told.first().at(1).contains("\n"));
    EXPECT_EQ(root()->lastOut(), dir.filePath("one.txt"));
    EXPECT_TRUE(root()->revealBtn->isVisibleTo(root()));
    EXPECT_TRUE(workspace.revealed.isEmpty()); // more than nothing skipped: the file manager stays shut

    // The reveal button selects the first output.
    QTest::mouseClick(root()->revealBtn, Qt::LeftButton);
    EXPECT_EQ(workspace.revealed, QStringList{dir.filePath("one.txt")});
}

TEST_F(OfficeRunTest, OneRunAtATimeAndRefreshLeavesItsProgressAlone)
{
    panel.show(nullptr);
    dialogs.chosen = {pdf("a.pdf")};
    tap("pdf2txt");
    ASSERT_TRUE(root()->busy());
    dialogs.chooserTools.clear();
    tap("compress"); // ignored: not even the chooser
    EXPECT_TRUE(dialogs.chooserTools.isEmpty());
    panel.close();
    panel.show(nullptr);
    EXPECT_EQ(status(), "准备中…");

    QThreadPool::globalInstance()->waitForDone();
    queue.runNext(); // the progress line
    EXPECT_EQ(status(), "正在转换 1/1：a.pdf");
    root()->refresh();
    EXPECT_EQ(status(), "正在转换 1/1：a.pdf");
    while (queue.runNext()) {
    }
    EXPECT_FALSE(root()->busy());
    EXPECT_TRUE(status().startsWith("完成 1 个")) << status().toStdString();

    // Hiding and showing again clears the status line but keeps the reveal button.
    panel.close();
    panel.show(nullptr);
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(root()->revealBtn->isVisibleTo(root()));
}

TEST_F(OfficeRunTest, RevealOpensAFolderAndSelectsAFile)
{
    root()->reveal(); // nothing yet
    EXPECT_TRUE(workspace.revealed.isEmpty());
    EXPECT_TRUE(workspace.opened.isEmpty());

    dialogs.chosen = {pdf("pages.pdf", 2)};
    tap("pdf2img");
    statusLines();
    const QString folder = root()->lastOut();
    EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(workspace.revealed, QStringList{folder}); // the single output, selected
    root()->reveal();
    EXPECT_EQ(workspace.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // A file that was removed meanwhile still goes to the file manager.
    dialogs.chosen = {pdf("gone.pdf")};
    tap("pdf2txt");
    statusLines();
    ASSERT_TRUE(QFile::remove(root()->lastOut()));
    workspace.revealed.clear();
    root()->reveal();
    EXPECT_EQ(workspace.revealed, QStringList{dir.filePath("gone.txt")});
}

TEST_F(OfficeRunTest, DebugRunAsksNothingAndIgnoresUnknownIds)
{
    root()->debugRun("Merge", {pdf("a.pdf")});
    root()->debugRun("", {pdf("a.pdf")});
    EXPECT_FALSE(root()->busy());
    EXPECT_TRUE(status().isEmpty());

    root()->debugRun("merge", {pdf("b.pdf"), pdf("a.pdf")});
    EXPECT_TRUE(root()->busy());
    const QStringList lines = statusLines();
    EXPECT_EQ(lines.mid(0, 2), (QStringList{"合并 1/2：b.pdf", "合并 2/2：a.pdf"}));
    EXPECT_TRUE(dialogs.chooserTools.isEmpty());
    EXPECT_TRUE(dialogs.prompts.isEmpty());

    // Encrypting without a password: every input fails.
    root()->debugRun("encrypt", {pdf("c.pdf")});
    EXPECT_EQ(statusLines(), QStringList{"1 个没成功"});
    ASSERT_EQ(dialogs.told.size(), 1);
    EXPECT_EQ(dialogs.told.first().at(1), "c.pdf：密码不能为空");
}
