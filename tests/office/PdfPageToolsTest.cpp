/*
 * Exercises pdfMerge, pdfSplit and pdfToImages on small generated PDFs. Page texts such as "A1" or
 * "Page 3" tell where a page came from, so reading the output back shows which pages were copied
 * and in what order. Results and failures are compared with their exact names and messages, which
 * makes output naming and failure order part of what is fixed here. Several tests run an operation
 * twice in the same folder to see that an earlier result is kept and the new one gets a number.
 */
#include "OfficeTest.h"
#include "office/OfficeOps.h"

#include <QDir>
#include <QImage>
#include <sys/resource.h>

using namespace OfficeOps;
using fixtures::OfficeTest;

namespace {

QList<fixtures::Page> textPages(const QString& prefix, int count)
{
    QList<fixtures::Page> pages;
    // Counting starts at 1 to match page numbers: prefix "A" with count 2 gives pages reading "A1"
    // and "A2".
    for (int i = 1; i <= count; ++i)
        pages.append(fixtures::linesPage({prefix + QString::number(i)}));
    return pages;
}

QStringList pageTexts(const QString& pdf)
{
    QStringList texts;
    // An unreadable file counts as -1 pages, so the loop is skipped and the empty list fails the
    // caller's comparison.
    const int count = fixtures::pageCount(pdf);
    for (int p = 1; p <= count; ++p)
        texts << fixtures::pageText(pdf, p);
    return texts;
}

// Collects progress lines through a callback that points back at this object, so the object must
// stay in place and outlive every call of the callback.
class Lines {
public:
    Report report()
    {
        return [this](const QString& line) { lines.append(line); };
    }
    // Nothing clears the list between runs; compare it before passing the same object to another
    // operation.
    QStringList lines;
};

} // namespace

TEST_F(OfficeTest, MergeJoinsThePagesInTheGivenOrderAndSkipsWhatDoesNotOpen)
{
    const QString a = file("a.pdf", fixtures::miniPdf(textPages("A", 2)));
    const QString b = file("b.pdf", "not a pdf at all");
    const QString c = file("c.pdf", fixtures::miniPdf(textPages("C", 1)));
    Lines progress;
    const Result result = pdfMerge({a, b, c}, progress.report());
    // The file that does not open is still announced and still counts towards the total of 3.
    EXPECT_EQ(progress.lines, (QStringList{"合并 1/3：a.pdf", "合并 2/3：b.pdf", "合并 3/3：c.pdf"}));
    ASSERT_EQ(result.done, QStringList{path("合并结果.pdf")});
    EXPECT_EQ(result.failed, (QList<Failure>{{"b.pdf", "打不开，已跳过"}}));
    EXPECT_EQ(pageTexts(result.done[0]), (QStringList{"A1", "A2", "C1"}));
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));

    // Reversed inputs show that the order comes from the caller and not from the file names.
    const Result again = pdfMerge({c, a}, progress.report());
    ASSERT_EQ(again.done, QStringList{path("合并结果 2.pdf")});
    EXPECT_EQ(pageTexts(again.done[0]), (QStringList{"C1", "A1", "A2"}));
    expectNoLeftovers();
}

TEST_F(OfficeTest, MergeTakesMoreInputsThanTheProcessMayHaveFilesOpen)
{
    QStringList inputs;
    // The dash keeps input and page number apart: input 11 reads "P11-1", which could otherwise be
    // taken for input 1 or 111.
    for (int i = 1; i <= 1100; ++i)
        inputs << file(QString::asprintf("%04d.pdf", i),
                       fixtures::miniPdf(textPages(QStringLiteral("P%1-").arg(i), 1)));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit drops, and never above its present value. The hard limit stays, which is
    // what allows the soft one to be raised again. With at most 1024 open files, 1100 inputs
    // cannot all be held open at once.
    low.rlim_cur = std::min<rlim_t>(1024, saved.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const Result result = pdfMerge(inputs, [](const QString&) {});
    // The limit applies to the whole process, so it is restored before any check on the result can
    // end the test early.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_TRUE(result.failed.isEmpty())
        << result.failed.size() << " failed, the first: " << result.failed.value(0).name.toStdString();
    ASSERT_EQ(result.done, QStringList{path("合并结果.pdf")});
    EXPECT_EQ(fixtures::pageCount(result.done[0]), 1100);
    EXPECT_EQ(fixtures::pageText(result.done[0], 1), QStringLiteral("P1-1"));
    EXPECT_EQ(fixtures::pageText(result.done[0], 1100), QStringLiteral("P1100-1"));
    expectNoLeftovers();
}

TEST_F(OfficeTest, MergeAndSplitKeepTheFormFieldsOfTheCopiedPages)
{
    const QString form = file("表.pdf", fixtures::formPdf({{"name", "Alice", 1}, {"city", "Paris", 2}}));
    ASSERT_EQ(fixtures::formFields(form),
              (QList<fixtures::FormField>{{"name", "Alice", 1}, {"city", "Paris", 2}}));
    const QString plain = file("a.pdf", fixtures::miniPdf(textPages("A", 1)));

    const Result merged = pdfMerge({plain, form}, [](const QString&) {});
    ASSERT_EQ(merged.done.size(), 1);
    // The last value is the page a field sits on. One plain page now comes first, so pages 1 and 2
    // become 2 and 3.
    EXPECT_EQ(fixtures::formFields(merged.done[0]),
              (QList<fixtures::FormField>{{"name", "Alice", 2}, {"city", "Paris", 3}}));
    EXPECT_TRUE(fixtures::qpdfCheck(merged.done[0]));

    const Result whole = pdfSplit({form}, {}, [](const QString&) {});
    ASSERT_EQ(whole.done.size(), 1);
    EXPECT_EQ(fixtures::formFields(whole.done[0]),
              (QList<fixtures::FormField>{{"name", "Alice", 1}, {"city", "Paris", 2}}));
    // Only the fields of the pages that are kept.
    const Result second = pdfSplit({form}, {"2", {}}, [](const QString&) {});
    ASSERT_EQ(second.done.size(), 1);
    // Page 2 is now the only page, so "city" moves to page 1, and "name" must go along with its
    // page.
    EXPECT_EQ(fixtures::formFields(second.done[0]), (QList<fixtures::FormField>{{"city", "Paris", 1}}));
    EXPECT_TRUE(fixtures::qpdfCheck(second.done[0]));
}

TEST_F(OfficeTest, MergeWritesNothingWhenNoInputOpens)
{
    const QString a = file("a.pdf", "junk");
    const QString locked = path("locked.pdf");
    // A PDF that needs a password is reported like junk when merging; the failure text makes no
    // difference between them.
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("plain.pdf", fixtures::numberedPdf(2)), locked, "secret"));
    const Result result = pdfMerge({a, locked}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed, (QList<Failure>{{"a.pdf", "打不开，已跳过"}, {"locked.pdf", "打不开，已跳过"}}));
    EXPECT_FALSE(QFile::exists(path("合并结果.pdf")));
    // An empty input list has no first file to take a folder from, and must simply give an empty
    // result.
    EXPECT_TRUE(pdfMerge({}, [](const QString&) {}).done.isEmpty());
    expectNoLeftovers();
}

TEST_F(OfficeTest, MergeGoesToTheFirstInputsFolderEvenWhenThatInputDoesNotOpen)
{
    const QString first = file("one/bad.pdf", "junk");
    const QString second = file("two/good.pdf", fixtures::numberedPdf(1));
    const Result result = pdfMerge({first, second}, [](const QString&) {});
    // The folder is taken from the first path given, not from the first file that could be read.
    EXPECT_EQ(result.done, QStringList{path("one/合并结果.pdf")});
}

TEST_F(OfficeTest, MergedPagesKeepSizesTheyInheritedFromTheirPageTree)
{
    const QString a = file("a.pdf", fixtures::miniPdf(textPages("A", 1), /*inheritSize=*/false));
    // Landscape differs from the portrait size of the other input, so a page that lost its size
    // and picked up another one would show.
    const QList<fixtures::Page> wide = {fixtures::linesPage({"W1"}, 12, QSizeF(842, 595))};
    const QString w = file("w.pdf", fixtures::miniPdf(wide, /*inheritSize=*/true));
    const Result result = pdfMerge({a, w}, [](const QString&) {});
    ASSERT_EQ(result.done.size(), 1);
    // The size sits on the page tree, not on the page, so copying the page alone would lose it;
    // the merge has to carry it over.
    EXPECT_EQ(fixtures::pageSize(result.done[0], 2), QSizeF(842, 595));
    EXPECT_EQ(fixtures::pageText(result.done[0], 2), QStringLiteral("W1"));
}

TEST_F(OfficeTest, SplitKeepsThePagesOfTheRangeAndNamesThemByFirstAndLast)
{
    const QString report = file("报告.pdf", fixtures::numberedPdf(10));
    struct Case {
        QString range;
        QString output;
        QStringList pages;
    };
    // Names use the first and last page as written, not the lowest and highest: "5,1-2" gives 5-2,
    // and "1-3,5" gives 1-5 although page 4 is left out. Repeated pages are kept, so "2,2" makes
    // two pages. An empty range means the whole document.
    const QList<Case> cases = {
        {"1-3,5", "报告_第1-5页.pdf", {"Page 1", "Page 2", "Page 3", "Page 5"}},
        {"3", "报告_第3页.pdf", {"Page 3"}},
        {"5,1-2", "报告_第5-2页.pdf", {"Page 5", "Page 1", "Page 2"}},
        {"2,2", "报告_第2-2页.pdf", {"Page 2", "Page 2"}},
        {"", "报告_拆分.pdf", {}},
    };
    for (const Case& c : cases) {
        // A fresh collector for each case, so that one expected line is enough.
        Lines progress;
        const Result result = pdfSplit({report}, {c.range, {}}, progress.report());
        EXPECT_EQ(progress.lines, QStringList{"拆分 1/1：报告.pdf"});
        ASSERT_EQ(result.done, QStringList{path(c.output)}) << c.range.toStdString();
        EXPECT_TRUE(result.failed.isEmpty());
        // An empty page list marks the whole-document case, where counting the ten pages replaces
        // comparing their texts.
        if (c.pages.isEmpty())
            EXPECT_EQ(fixtures::pageCount(result.done[0]), 10);
        else
            EXPECT_EQ(pageTexts(result.done[0]), c.pages) << c.range.toStdString();
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
    }
    // The case "3" above already wrote the plain name.
    const Result again = pdfSplit({report}, {"3", {}}, [](const QString&) {});
    EXPECT_EQ(again.done, QStringList{path("报告_第3页 2.pdf")});
    expectNoLeftovers();
}

TEST_F(OfficeTest, SplitRefusesRangesOutsideTheDocumentAndFilesThatDoNotOpen)
{
    const QString report = file("报告.pdf", fixtures::numberedPdf(10));
    const QString empty = file("空.pdf", fixtures::miniPdf({}));
    const QString junk = file("坏.pdf", "junk");
    // One range lies past page 10, one is blank and one is no number. Blanks are refused, unlike
    // the truly empty range, which keeps all pages.
    for (const QString& range : {QStringLiteral("12-15"), QStringLiteral("   "), QStringLiteral("abc")}) {
        const Result result = pdfSplit({report}, {range, {}}, [](const QString&) {});
        EXPECT_TRUE(result.done.isEmpty());
        EXPECT_EQ(result.failed, (QList<Failure>{{"报告.pdf", "页码范围写得不对，比如 1-3,5"}}))
            << range.toStdString();
    }
    // Two failing inputs come first to show that they do not stop the good one after them. A
    // document without pages opens, so its reason differs from that of junk.
    const Result result = pdfSplit({empty, junk, report}, {"", {}}, [](const QString&) {});
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"空.pdf", "没有可导出的页"}, {"坏.pdf", "打不开，可能需要密码"}}));
    EXPECT_EQ(result.done, QStringList{path("报告_拆分.pdf")});
    expectNoLeftovers();
}

TEST_F(OfficeTest, PageExportWritesOnePngPerPageIntoANewFolder)
{
    const QString report = file("报告.pdf", fixtures::numberedPdf(3, QSizeF(300, 200)));
    Lines progress;
    const Result result = pdfToImages({report}, progress.report());
    EXPECT_EQ(progress.lines, QStringList{"正在导出 1/1：报告.pdf"});
    ASSERT_EQ(result.done, QStringList{path("报告_图片")});
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_EQ(fixtures::entries(path("报告_图片")),
              (QStringList{"报告-001.png", "报告-002.png", "报告-003.png"}));
    const QImage first(path("报告_图片/报告-001.png"));
    // 300 x 200 points become 600 x 400 pixels, two pixels per point.
    EXPECT_EQ(first.size(), QSize(600, 400));

    const Result again = pdfToImages({report}, [](const QString&) {});
    EXPECT_EQ(again.done, QStringList{path("报告_图片 2")});
    expectNoLeftovers();
}

TEST_F(OfficeTest, PageExportNumbersByPositionAndSkipsPagesOverThePixelLimit)
{
    QList<fixtures::Page> pages = textPages("P", 3);
    // At two pixels per point this page would be 28800 x 28800, about 829 million pixels against a
    // limit of 60 million.
    pages[1].size = QSizeF(14400, 14400);
    const QString report = file("报告.pdf", fixtures::miniPdf(pages));
    const Result result = pdfToImages({report}, [](const QString&) {});
    ASSERT_EQ(result.done, QStringList{path("报告_图片")});
    // File 002 is missing rather than reused, so each number still matches the page in the
    // document. The folder counts as done even though one page failed.
    EXPECT_EQ(fixtures::entries(path("报告_图片")), (QStringList{"报告-001.png", "报告-003.png"}));
    EXPECT_EQ(result.failed, (QList<Failure>{{"报告.pdf", "第 2 页太大（超过 6000 万像素），没有导出"}}));
}

TEST_F(OfficeTest, PageExportWithoutPagesLeavesNoFolder)
{
    const QString empty = file("报告.pdf", fixtures::miniPdf({}));
    const QString locked = path("锁.pdf");
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("plain.pdf", fixtures::numberedPdf(1)), locked, "pw"));
    const Result result = pdfToImages({empty, locked}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"报告.pdf", "一页都没导出来"}, {"锁.pdf", "打不开，可能需要密码"}}));
    // Neither an input without pages nor one that cannot be opened may leave an empty folder
    // behind.
    EXPECT_FALSE(QFileInfo::exists(path("报告_图片")));
    EXPECT_FALSE(QFileInfo::exists(path("锁_图片")));
}
