/*
 * Checks the decisions behind the office panel as plain values, with no window or dialog involved.
 * They follow a run from start to end: where the panel goes, which files a tool takes, what the
 * prompts say, how a typed order rearranges the files, and what a finished run reports. Most cases
 * compare a whole returned value with a literal, so the Chinese wording and punctuation are part
 * of what is fixed here. Only the outcome tests touch the disk, because the reported total is read
 * from real files.
 */
#include "office/OfficeFlow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using OfficeFlow::panelFrame;

TEST(OfficePanelPlacement, SitsAboveTheAnchorInsideTheVisibleFrame)
{
    // In all these rectangles y grows upwards, so a rectangle's y is its bottom edge. The panel is
    // always 566 by 704.
    const QRectF screen(0, 0, 1440, 900);
    // Without an anchor: centred, first 208 from the bottom, which would pass the top margin.
    EXPECT_EQ(panelFrame(std::nullopt, screen), QRectF(437, 188, 566, 704));
    // Over a small anchor at the left corner: kept 8 inside the left edge, 8 above the anchor.
    EXPECT_EQ(panelFrame(QRectF(0, 0, 300, 100), screen), QRectF(8, 108, 566, 704));
    // Over an anchor near the right edge on a taller screen: kept 8 inside the right edge.
    EXPECT_EQ(panelFrame(QRectF(1500, 40, 400, 156), QRectF(0, 0, 1920, 1080)), QRectF(1346, 204, 566, 704));
    // An anchor near the top: the panel goes 8 below the visible top and covers the anchor.
    EXPECT_EQ(panelFrame(QRectF(600, 700, 300, 156), screen), QRectF(467, 188, 566, 704));
    // A visible frame lower than the panel: the bottom margin wins.
    EXPECT_EQ(panelFrame(QRectF(600, 100, 300, 100), QRectF(0, 30, 1440, 600)), QRectF(467, 38, 566, 704));
    // A second screen to the right, with a dock at its bottom.
    EXPECT_EQ(panelFrame(std::nullopt, QRectF(1440, 60, 1280, 964)), QRectF(1797, 268, 566, 704));
}

TEST(OfficePrompts, TextsOfTheRangeAndPasswordPrompts)
{
    const OfficeFlow::Prompt range = OfficeFlow::rangePrompt();
    EXPECT_EQ(range.message, "要留哪几页？");
    EXPECT_EQ(range.info, "比如 1-3,5 就是第 1 到 3 页再加第 5 页；留空表示整份都导出来。");
    EXPECT_EQ(range.buttons, (QStringList{"开始", "取消"}));
    EXPECT_EQ(range.placeholder, "1-3,5");
    EXPECT_EQ(range.fieldSize, QSizeF(260, 24));
    EXPECT_FALSE(range.secure);

    // The flag picks the wording: true for setting a password, false for removing one. The
    // buttons, field and hidden input are the same for both.
    const OfficeFlow::Prompt lock = OfficeFlow::passwordPrompt(true);
    EXPECT_EQ(lock.message, "设置打开密码");
    EXPECT_EQ(lock.info, "打开这份 PDF 时需要输入它，请记好。");
    const OfficeFlow::Prompt unlock = OfficeFlow::passwordPrompt(false);
    EXPECT_EQ(unlock.message, "输入这份 PDF 的密码");
    EXPECT_EQ(unlock.info, "要解掉密码，得先知道原来的密码。");
    for (const OfficeFlow::Prompt& p : {lock, unlock}) {
        EXPECT_EQ(p.buttons, (QStringList{"开始", "取消"}));
        EXPECT_EQ(p.placeholder, "密码");
        EXPECT_EQ(p.fieldSize, QSizeF(260, 24));
        EXPECT_TRUE(p.secure);
    }
}

TEST(OfficePrompts, TheOrderPromptListsTheFilesInTheirOrder)
{
    // The paths lie in different folders and are not sorted, which shows that only file names are
    // listed and that the prompt itself does not reorder them.
    const OfficeFlow::Prompt order = OfficeFlow::orderPrompt({"/d/b.pdf", "/e/a 1.pdf", "/d/c.pdf"});
    EXPECT_EQ(order.message, "按什么顺序合并？");
    EXPECT_EQ(order.info,
              "默认按文件名排。想换顺序就把名字用逗号隔开重写一遍，或者直接点「按文件名」。\n\n现在：\n"
              "b.pdf\na 1.pdf\nc.pdf");
    EXPECT_EQ(order.buttons, (QStringList{"按文件名", "取消"}));
    // The placeholder has the same names in the form the answer is read in, separated by commas.
    EXPECT_EQ(order.placeholder, "b.pdf,a 1.pdf,c.pdf");
    EXPECT_EQ(order.fieldSize, QSizeF(380, 24));
    EXPECT_FALSE(order.secure);
}

TEST(OfficeMergeOrder, FollowsTheTypedNames)
{
    // Named files come first, in typed order, and the rest follow in their original order. Either
    // comma separates, spaces around a name are dropped, and the start of a name is enough. An
    // unknown or repeated name changes nothing. An empty part places the first file:
    // "b.pdf,,c.pdf" gives b, a, c, where skipping it would give b, c, a.
    const QStringList files{"/f/a.pdf", "/f/b.pdf", "/f/c.pdf"};
    const struct {
        const char* typed;
        QStringList order;
    } cases[] = {
        {"", {"a", "b", "c"}},
        {" \t ", {"a", "b", "c"}},
        {"c.pdf，a.pdf", {"c", "a", "b"}},
        {"c", {"c", "a", "b"}},
        {"b.pdf,b.pdf", {"b", "a", "c"}},
        {"x.pdf", {"a", "b", "c"}},
        {"b.pdf,,c.pdf", {"b", "a", "c"}},
        {"b.pdf,", {"b", "a", "c"}},
        {"  c.pdf ,\u3000b.pdf  ", {"c", "b", "a"}},
    };
    for (const auto& c : cases) {
        QStringList expected;
        for (const QString& stem : c.order)
            expected << "/f/" + stem + ".pdf";
        EXPECT_EQ(OfficeFlow::orderedByNames(files, QString::fromUtf8(c.typed)), expected) << c.typed;
    }
}

TEST(OfficeMergeOrder, AnExactNameWinsOverAnEarlierPrefixAndSameNamesPlaceOnlyTheFirst)
{
    const QStringList files{"/f/ab.pdf", "/f/a.pdf"};
    // "a.pdf" is a full file name and picks that file. A bare "a" is only a beginning, even though
    // it equals the second file's stem, so the first file starting with it is taken.
    EXPECT_EQ(OfficeFlow::orderedByNames(files, "a.pdf"), (QStringList{"/f/a.pdf", "/f/ab.pdf"}));
    EXPECT_EQ(OfficeFlow::orderedByNames(files, "a"), (QStringList{"/f/ab.pdf", "/f/a.pdf"}));

    const QStringList twins{"/x/c.pdf", "/one/r.pdf", "/two/r.pdf"};
    EXPECT_EQ(OfficeFlow::orderedByNames(twins, "r.pdf"),
              (QStringList{"/one/r.pdf", "/x/c.pdf", "/two/r.pdf"}));
    // Repeating the name does not reach the second r.pdf; it finds the same file again, and the
    // twin stays among the rest.
    EXPECT_EQ(OfficeFlow::orderedByNames(twins, "r.pdf,r.pdf"),
              (QStringList{"/one/r.pdf", "/x/c.pdf", "/two/r.pdf"}));
}

TEST(OfficeChooser, TakesOnlyTheToolsExtensions)
{
    const QStringList accepts{"pdf", "png"};
    // Case is ignored and only the last extension counts, so "v.pdf.txt" is out. A file called
    // just "pdf" has no extension. The order given is kept.
    EXPECT_EQ(OfficeFlow::acceptedFiles(
                  {"/a/x.pdf", "/a/Y.PDF", "/a/z.docx", "/a/pdf", "/a/w.png", "/a/v.pdf.txt"}, accepts),
              (QStringList{"/a/x.pdf", "/a/Y.PDF", "/a/w.png"}));
    EXPECT_EQ(OfficeFlow::nameFilter(accepts), "可用的文件 (*.pdf *.png)");
}

TEST(OfficeOutcome, SizeTexts)
{
    // MB starts at exactly 1024 * 1024 bytes. One byte less is still shown in KB and rounds up to
    // 1024; 700 bytes are 0.68 KB and round to 1.
    EXPECT_EQ(OfficeFlow::totalSizeText(1048576), "1.0 MB");
    EXPECT_EQ(OfficeFlow::totalSizeText(1048575), "1024 KB");
    EXPECT_EQ(OfficeFlow::totalSizeText(700), "1 KB");
    EXPECT_EQ(OfficeFlow::totalSizeText(0), "0 KB");
    EXPECT_EQ(OfficeFlow::totalSizeText(2516582), "2.4 MB");
}

// Gives each test a folder of its own with real files of chosen sizes, and a tool whose title ends
// the status line.
class OfficeOutcomeTest : public ::testing::Test {
protected:
    // Writes a file of exactly the given size and returns its full path. A name with a folder in
    // it needs that folder to exist already.
    QString file(const QString& name, qint64 size)
    {
        QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        return path;
    }
    QTemporaryDir dir;
    OfficeTool heic = *OfficeTool::find("heic");
};

TEST_F(OfficeOutcomeTest, EveryOutputWritten)
{
    OfficeOps::Result one;
    one.done = {file("a.jpg", 1048576)};
    OfficeFlow::Outcome o = OfficeFlow::outcome(heic, one);
    EXPECT_EQ(o.status, "完成 1 个 · 共 1.0 MB · HEIC 转 JPG");
    EXPECT_EQ(o.lastOut, one.done.first());
    EXPECT_TRUE(o.revealOutput);
    EXPECT_TRUE(o.alertMessage.isEmpty());

    OfficeOps::Result two;
    two.done = {file("b.jpg", 300), file("c.jpg", 400)};
    o = OfficeFlow::outcome(heic, two);
    // The sizes are added before rounding: 300 + 400 = 700 bytes, shown as 1 KB.
    EXPECT_EQ(o.status, "完成 2 个 · 共 1 KB · HEIC 转 JPG");
    EXPECT_EQ(o.lastOut, two.done.first());
    EXPECT_FALSE(o.revealOutput); // only a single output is selected in the file manager

    // An output that is gone counts 0 bytes; a folder counts its own size, not what it holds.
    ASSERT_TRUE(QDir(dir.path()).mkdir("pages"));
    // Were the folder's contents counted, these 3 MB would turn the total into MB, so the " KB"
    // checked below shows that they are not.
    file("pages/p1.png", 3 * 1048576);
    OfficeOps::Result folder;
    folder.done = {dir.filePath("pages"), dir.filePath("gone.jpg")};
    o = OfficeFlow::outcome(heic, folder);
    EXPECT_TRUE(o.status.startsWith("完成 2 个 · 共 ")) << o.status.toStdString();
    EXPECT_TRUE(o.status.contains(" KB · ")) << o.status.toStdString();
}

TEST_F(OfficeOutcomeTest, SkippedInputs)
{
    OfficeOps::Result partly;
    partly.done = {file("a.jpg", 10), file("b.jpg", 10)};
    // Each failure is a file name and its reason. A single one is enough to replace the size and
    // tool title in the status with the count of skipped files.
    partly.failed = {{"c.heic", "读不出这张图"}};
    OfficeFlow::Outcome o = OfficeFlow::outcome(heic, partly);
    EXPECT_EQ(o.status, "完成 2 个，1 个跳过");
    EXPECT_EQ(o.lastOut, partly.done.first());
    EXPECT_FALSE(o.revealOutput);
    EXPECT_EQ(o.alertMessage, "部分文件跳过了");
    EXPECT_EQ(o.alertText, "c.heic：读不出这张图");

    OfficeOps::Result none;
    // With no output at all the alert's heading changes too. The failures keep their order, with a
    // blank line between them.
    none.failed = {{"a.pdf", "打不开"}, {"b.pdf", "打不开"}, {"合并.pdf", "写不进去"}};
    o = OfficeFlow::outcome(heic, none);
    EXPECT_EQ(o.status, "3 个没成功");
    EXPECT_TRUE(o.lastOut.isEmpty());
    EXPECT_FALSE(o.revealOutput);
    EXPECT_EQ(o.alertMessage, "没能转换");
    EXPECT_EQ(o.alertText, "a.pdf：打不开\n\nb.pdf：打不开\n\n合并.pdf：写不进去");

    // Neither outputs nor failures: there is a status text but nothing to alert about.
    o = OfficeFlow::outcome(heic, {});
    EXPECT_EQ(o.status, "没有处理任何文件");
    EXPECT_TRUE(o.alertMessage.isEmpty());
    EXPECT_TRUE(o.lastOut.isEmpty());
}
