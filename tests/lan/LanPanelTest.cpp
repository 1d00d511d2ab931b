/*
 * Drives the real LAN panel with clicks and direct calls, and reads back its labels, progress bar,
 * clipboard and revealed files. The fixture starts a transfer on loopback, opens the panel on it
 * and replaces the file dialog with a preset path. Sharing and receiving then run through the same
 * transfer object, so a link made by the panel can be pasted back into it. Results arrive through
 * the event loop, which is why the tests wait on the status text.
 */
#include "lan/LanPanel.h"
#include "lan/LanTestSupport.h"
#include "support/FakeWorkspace.h"
#include "support/InkLines.h"
#include "support/TestEnv.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class LanPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lan = lantest::startedTransfer(lantest::loopbackSetup());
        showLanPanel(*lan);
        // The panel pointer is read only after showLanPanel, which creates the window.
        window = qobject_cast<QWidget*>(lan->panel.data());
        ASSERT_TRUE(window);
        view = window->findChild<LanPanelView*>();
        ASSERT_TRUE(view);
        // Stands in for the file dialog: pickFile gets whatever chosen holds at that moment, and
        // an empty string counts as a cancelled choice.
        view->chooseFile = [this](QWidget*) { return chosen; };
    }
    // The window goes before the fixture's members, so the panel never outlives the transfer it
    // shows. Deleting it also deletes view, which is its child. If SetUp failed early, window is
    // null and the delete does nothing.
    void TearDown() override { delete window; }

    void clickReceive(const QString& link)
    {
        view->pasteField->setText(link);
        QTest::mouseClick(view->recvBtn, Qt::LeftButton);
    }
    // The status as it reads, without the joiners that keep its end together.
    QString statusText() const { return view->status->text().remove(QChar(0x2060)); }
    // Runs the event loop until the status starts with the prefix and returns false after 30
    // seconds. Reading the label works while the window is hidden too.
    bool waitForStatus(const QString& prefix)
    {
        return QTest::qWaitFor([&] { return statusText().startsWith(prefix); }, 30000);
    }

    testsupport::FakeWorkspace workspace;
    testsupport::ScopedDownloads downloads;
    QTemporaryDir dir;
    std::unique_ptr<LanTransfer> lan;
    QWidget* window = nullptr;
    LanPanelView* view = nullptr;
    QString chosen;
};

} // namespace

TEST_F(LanPanelTest, IsOneFloatingWindowWithTheControlsInPlace)
{
    EXPECT_EQ(window->windowTitle(), "局域网传文件");
    EXPECT_EQ(window->size(), QSize(440, 380));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(window->isVisible());

    EXPECT_EQ(view->shareLabel->fullText(), "还没选文件");
    EXPECT_TRUE(view->linkField->text().isEmpty());
    EXPECT_FALSE(view->copyBtn->isEnabled());
    EXPECT_TRUE(view->recvBtn->isEnabled());
    // isVisibleTo asks whether the bar itself is hidden, independent of whether the window is on
    // screen.
    EXPECT_FALSE(view->progress->isVisibleTo(view));
    EXPECT_EQ(view->pasteField->placeholderText(), "把朋友给的链接粘在这里（带 #k= 那段一起）");
    // Frames from the bottom edge up, as Qt places them from the top.
    EXPECT_EQ(view->shareLabel->geometry(), QRect(160, 96, 260, 26));
    // The link text is lower than its button, so it starts 4 pixels further down: 134 + 9 and 130
    // + 13 both put the centre at 143.
    EXPECT_EQ(view->linkField->geometry(), QRect(20, 134, 310, 18));
    EXPECT_EQ(view->copyBtn->geometry(), QRect(336, 130, 84, 26));
    EXPECT_EQ(view->pasteField->geometry(), QRect(20, 210, 310, 26));
    EXPECT_EQ(view->recvBtn->geometry(), QRect(336, 210, 84, 26));
    EXPECT_EQ(view->progress->geometry(), QRect(20, 256, 400, 8));
    EXPECT_EQ(view->status->geometry(), QRect(20, 324, 400, 40));

    // Closing hides it; showing it again brings back the same window and contents.
    view->status->setText("还在");
    window->close();
    EXPECT_FALSE(window->isVisible());
    showLanPanel(*lan);
    EXPECT_EQ(lan->panel.data(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(statusText(), "还在");
}

TEST_F(LanPanelTest, SharingAFileShowsAndCopiesItsFullLink)
{
    // Sizes are shown in decimal units, so 3145728 bytes read as 3.1 MB, not 3 MB.
    chosen = lantest::writeFile(dir, "旅行照片.zip", QByteArray(3'145'728, 'p'));
    view->pickFile();
    const QString link = view->linkField->text();
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:" + QString::number(lan->port()) +
                                   "/[0-9a-f]{32}#k=[0-9a-f]{64}$")
                    .match(link)
                    .hasMatch())
        << link.toStdString();
    EXPECT_EQ(workspace.clipboard, link);
    EXPECT_EQ(view->shareLabel->fullText(), "旅行照片.zip · 3.1 MB");
    EXPECT_TRUE(view->copyBtn->isEnabled());
    EXPECT_EQ(statusText(), "链接已复制，直接发给朋友就行。");
    const auto share = lan->shares().last();
    // link() leaves the key out; the part after "#k=" is added for the text shown to the user.
    EXPECT_EQ(link, share.link() + "#k=" + LanTransfer::hex(share.key));

    // The copy button copies the link again.
    workspace.clipboard.clear();
    // The clipboard was emptied first, so the link found there can only come from this click.
    QTest::mouseClick(view->copyBtn, Qt::LeftButton);
    EXPECT_EQ(workspace.clipboard, link);
    EXPECT_EQ(statusText(), "已复制。");

    // An empty file cannot be shared; the earlier link stays. A cancelled choice changes nothing.
    chosen = lantest::writeFile(dir, "空的.txt", "");
    view->pickFile();
    EXPECT_EQ(statusText(), "这个文件读不了（空的，或者没权限）");
    EXPECT_EQ(view->linkField->text(), link);
    EXPECT_EQ(view->shareLabel->fullText(), "旅行照片.zip · 3.1 MB");
    EXPECT_TRUE(view->copyBtn->isEnabled());
    chosen.clear();
    // The status is emptied and the copies are counted first, because a repeated message or a
    // second copy of the same link would otherwise look like no change.
    view->status->clear();
    const int copies = workspace.copies;
    view->pickFile();
    EXPECT_TRUE(statusText().isEmpty());
    EXPECT_EQ(workspace.copies, copies);
    EXPECT_EQ(lan->shares().size(), 1);
}

TEST_F(LanPanelTest, ReceivingShowsProgressAndTheSavedFile)
{
    clickReceive("  \t ");
    EXPECT_EQ(statusText(), "先把链接粘进来");
    EXPECT_FALSE(view->progress->isVisibleTo(view));

    chosen = lantest::writeFile(dir, "a.bin", lantest::pattern(3 * 1048576));
    view->pickFile();
    clickReceive("\n " + view->linkField->text() + " \n");
    // These checks follow the click without waiting, so they see the state the click itself sets
    // up.
    EXPECT_EQ(statusText(), "正在连…");
    EXPECT_TRUE(view->progress->isVisibleTo(view));
    EXPECT_EQ(view->progress->value(), 0);
    EXPECT_FALSE(view->recvBtn->isEnabled());

    ASSERT_TRUE(waitForStatus("收好了："));
    EXPECT_EQ(statusText(), "收好了：收到的文件\n已经打开「下载」文件夹。");
    EXPECT_FALSE(view->progress->isVisibleTo(view));
    EXPECT_TRUE(view->recvBtn->isEnabled());
    EXPECT_EQ(workspace.revealed, QStringList{downloads.path() + "/收到的文件"});
    // The field keeps the link; a second receive gets the next free name.
    QTest::mouseClick(view->recvBtn, Qt::LeftButton);
    // This wait can't succeed on the first receive's text, because the click has already replaced
    // it with the connecting message.
    ASSERT_TRUE(waitForStatus("收好了："));
    EXPECT_EQ(statusText(), "收好了：收到的文件 2\n已经打开「下载」文件夹。");
}

TEST_F(LanPanelTest, ProgressAndFailuresReadAsOneStatusLine)
{
    view->progress->show();
    view->showProgress(1'048'576, 3'145'824);
    EXPECT_EQ(statusText(), "正在收 1 MB / 3.1 MB");
    // The bar runs to 1000: 1048576 * 1000 / 3145824 is 333.3, cut to 333. The total is three
    // pieces of 1048576 bytes plus 96 bytes of framing.
    EXPECT_EQ(view->progress->value(), 333);
    view->showProgress(5, 0); // an empty body: nothing changes
    EXPECT_EQ(statusText(), "正在收 1 MB / 3.1 MB");
    EXPECT_EQ(view->progress->value(), 333);
    view->showProgress(2'097'152, -1); // a body of unknown length: what has come, and a busy bar
    EXPECT_EQ(statusText(), "正在收 2.1 MB（对面没说一共多大）");
    EXPECT_EQ(view->progress->maximum(), 0);
    view->showProgress(3'145'728, 3'145'824);
    // A known total takes the bar out of its busy state again. The fraction is cut, not rounded:
    // 999.97 gives 999, so the bar isn't full before the receive ends.
    EXPECT_EQ(view->progress->maximum(), 1000);
    EXPECT_EQ(view->progress->value(), 999);

    clickReceive("http://8.8.8.8:1234/abc#k=" + QString("0").repeated(64));
    ASSERT_TRUE(waitForStatus("没成："));
    EXPECT_EQ(statusText(), "没成：只接收同一个局域网里的地址");
    EXPECT_TRUE(view->recvBtn->isEnabled());
    EXPECT_FALSE(view->progress->isVisibleTo(view));

    clickReceive("192.168.1.5:1234/abc");
    ASSERT_TRUE(waitForStatus("没成："));
    EXPECT_EQ(statusText(), "没成：链接不对，应该长得像 http://192.168.1.5:12345/abcdef…");
}

TEST_F(LanPanelTest, AReceiveThatEndsWhileTheWindowIsClosedShowsWhenItOpensAgain)
{
    chosen = lantest::writeFile(dir, "b.bin", lantest::pattern(1000));
    view->pickFile();
    clickReceive(view->linkField->text());
    // The window closes before the test lets the event loop run again, so the outcome reaches a
    // hidden panel.
    window->close();
    ASSERT_TRUE(waitForStatus("收好了："));
    showLanPanel(*lan);
    EXPECT_EQ(statusText(), "收好了：收到的文件\n已经打开「下载」文件夹。");
}

TEST_F(LanPanelTest, AnOutcomeThatWrapsLeavesNoOneOrTwoCharactersAloneOnItsLastLine)
{
    const QString busy = QStringLiteral("对面正忙，同时来下载的人太多；已经自动重试了 3 次，请过一会儿再试");
    view->showResult({{}, LanTransfer::LanError{busy}});
    EXPECT_EQ(statusText(), "没成：" + busy);
    // At its own width and at others.
    for (int width = 400; width >= 240; width -= 4) {
        // The label is given a height of 60 so that the extra lines at narrow widths have room.
        view->status->resize(width, 60);
        const QList<double> lines = testsupport::inkLineWidths(view->status);
        // The text must really wrap for the next check to mean something, and the assertion also
        // keeps last() from being called on an empty list.
        ASSERT_GE(lines.size(), 2) << width;
        EXPECT_GT(lines.last(), 2.0) << width;
    }
}
