/*
 * Runs pdfMerge, pdfSplit and pdfToImages on small PDFs written into a test folder and reads the
 * results back from disk. A test creates its inputs with file(), calls an operation with a
 * progress callback, and compares the two lists in the Result: done holds the paths written,
 * failed pairs an input's name with a message for the user. The output is then opened again for
 * page texts, sizes, form fields or navigation, so the checks rest on what was really written.
 * Outputs land beside the first input, or beside each input for splits and exports, and a name
 * already taken gets a number.
 */
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "PdfNavigationJson.h"
#include "documents/OfficeOps.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace OfficeOps;
using fixtures::OfficeTest;
using fixtures::Navigation;
using fixtures::PdfBuilder;

namespace {

// Page i holds the single line prefix + i, counted from 1, so textPages("C", 1) is one page
// reading "C1". The text alone then tells which input a page came from and where it stood there.
QList<fixtures::Page> textPages(const QString& prefix, int count)
{
    QList<fixtures::Page> pages;
    for (int i = 1; i <= count; ++i)
        pages.append(fixtures::linesPage({prefix + QString::number(i)}));
    return pages;
}

// Page numbers are 1-based. A count of zero or below skips the loop and gives an empty list, so an
// output that cannot be read shows up as a mismatch in the caller's comparison.
QStringList pageTexts(const QString& pdf)
{
    QStringList texts;
    const int count = fixtures::pageCount(pdf);
    for (int p = 1; p <= count; ++p)
        texts << fixtures::pageText(pdf, p);
    return texts;
}

class Lines {
public:
    // The callback keeps a pointer to this object, so the Lines has to stay alive and in place for
    // as long as the operation may report. The list is not cleared between calls; lines of a
    // second operation are appended to those of the first.
    Report report()
    {
        return [this](const QString& line) { lines.append(line); };
    }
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
    // The total counts the inputs given, not those that open, so the unreadable b.pdf still gets
    // its line and the numbering has no gap.
    EXPECT_EQ(progress.lines, (QStringList{"合并 1/3：a.pdf", "合并 2/3：b.pdf", "合并 3/3：c.pdf"}));
    // An ASSERT, because the checks after it index done[0] and would read past an empty list.
    ASSERT_EQ(result.done, QStringList{path("合并结果.pdf")});
    EXPECT_EQ(result.failed, (QList<Failure>{{"b.pdf", "打不开，已跳过"}}));
    EXPECT_EQ(pageTexts(result.done[0]), (QStringList{"A1", "A2", "C1"}));
    EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));

    // The first output is still in the folder, so the same name gets a " 2". The pages follow the
    // argument list, not the file names: c comes first, hence C1, A1, A2.
    const Result again = pdfMerge({c, a}, progress.report());
    ASSERT_EQ(again.done, QStringList{path("合并结果 2.pdf")});
    EXPECT_EQ(pageTexts(again.done[0]), (QStringList{"C1", "A1", "A2"}));
    expectNoLeftovers();
}

// With 1100 inputs and at most 1024 descriptors, a merge that held each input open until the
// output is written would run out before the end. It has to release inputs as it goes.
TEST_F(OfficeTest, MergeTakesMoreInputsThanTheProcessMayHaveFilesOpen)
{
    QStringList inputs;
    // Each input has one page reading "P<i>-1", so page n of the output must come from input n.
    // Checking pages 1 and 1100 covers both ends of the list.
    for (int i = 1; i <= 1100; ++i)
        inputs << file(QString::asprintf("%04d.pdf", i),
                       fixtures::miniPdf(textPages(QStringLiteral("P%1-").arg(i), 1)));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered. The hard limit in rlim_max stays as it was, which lets the
    // process raise the soft limit again afterwards. The min() keeps a limit that is already lower
    // than 1024 instead of raising it.
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(1024, saved.rlim_cur);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const Result result = pdfMerge(inputs, [](const QString&) {});
    // Restored before the result is looked at: a failing ASSERT returns from the test at once and
    // would leave the low limit in force for the tests that run after it in the same process.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_TRUE(result.failed.isEmpty())
        << result.failed.size() << " failed, the first: " << result.failed.value(0).name.toStdString();
    ASSERT_EQ(result.done, QStringList{path("合并结果.pdf")});
    EXPECT_EQ(fixtures::pageCount(result.done[0]), 1100);
    EXPECT_EQ(fixtures::pageText(result.done[0], 1), QStringLiteral("P1-1"));
    EXPECT_EQ(fixtures::pageText(result.done[0], 1100), QStringLiteral("P1100-1"));
    expectNoLeftovers();
}

// The last value of a FormField is the 1-based page its field stands on. Copying the pages alone
// is not enough for this test: the fields have to be found again through the output's own form, on
// their new pages.
TEST_F(OfficeTest, MergeAndSplitKeepTheFormFieldsOfTheCopiedPages)
{
    const QString form = file("表.pdf", fixtures::formPdf({{"name", "Alice", 1}, {"city", "Paris", 2}}));
    // Reads the fixture back first, so that a later mismatch points at the operation and not at
    // the way the form was built.
    ASSERT_EQ(fixtures::formFields(form),
              (QList<fixtures::FormField>{{"name", "Alice", 1}, {"city", "Paris", 2}}));
    const QString plain = file("a.pdf", fixtures::miniPdf(textPages("A", 1)));

    const Result merged = pdfMerge({plain, form}, [](const QString&) {});
    ASSERT_EQ(merged.done.size(), 1);
    // One plain page goes ahead of the form, so its pages 1 and 2 become 2 and 3 and the fields
    // move with them.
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
    EXPECT_EQ(fixtures::formFields(second.done[0]), (QList<fixtures::FormField>{{"city", "Paris", 1}}));
    EXPECT_TRUE(fixtures::qpdfCheck(second.done[0]));
}

// Three inputs that cannot be merged for different reasons: junk bytes, a file locked with a
// password, and a named pipe. A merge takes no password, so the locked file gets the same message
// as the junk.
TEST_F(OfficeTest, MergeWritesNothingWhenNoInputOpens)
{
    const QString a = file("a.pdf", "junk");
    const QString locked = path("locked.pdf");
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("plain.pdf", fixtures::numberedPdf(2)), locked, "secret"));
    // A named pipe where a file was: nothing writes into it, and nothing waits for it.
    const QString pipe = path("管道.pdf");
    // Opening a pipe for reading normally blocks until a writer appears, so a merge that did so
    // would hang the test instead of failing it. Mode 0600 gives the owner read access, which
    // keeps permissions from being the reason it is skipped.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const Result result = pdfMerge({a, locked, pipe}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed, (QList<Failure>{{"a.pdf", "打不开，已跳过"},
                                             {"locked.pdf", "打不开，已跳过"},
                                             {"管道.pdf", "打不开，已跳过"}}));
    EXPECT_FALSE(QFile::exists(path("合并结果.pdf")));
    // With no inputs there is no first input to take a folder from, and the call still has to
    // return normally with nothing done.
    EXPECT_TRUE(pdfMerge({}, [](const QString&) {}).done.isEmpty());
    expectNoLeftovers();
}

// The folder is taken from the list as given. Choosing it after the unreadable inputs are dropped
// would put the result into two/ instead of one/.
TEST_F(OfficeTest, MergeGoesToTheFirstInputsFolderEvenWhenThatInputDoesNotOpen)
{
    const QString first = file("one/bad.pdf", "junk");
    const QString second = file("two/good.pdf", fixtures::numberedPdf(1));
    const Result result = pdfMerge({first, second}, [](const QString&) {});
    EXPECT_EQ(result.done, QStringList{path("one/合并结果.pdf")});
}

TEST_F(OfficeTest, MergedPagesKeepSizesTheyInheritedFromTheirPageTree)
{
    const QString a = file("a.pdf", fixtures::miniPdf(textPages("A", 1), /*inheritSize=*/false));
    // A page may leave its size to the page tree node above it. Copied into another tree without
    // that value, it would lose the size or take on a different one. The landscape 842 by 595
    // makes such a change visible.
    const QList<fixtures::Page> wide = {fixtures::linesPage({"W1"}, 12, QSizeF(842, 595))};
    const QString w = file("w.pdf", fixtures::miniPdf(wide, /*inheritSize=*/true));
    const Result result = pdfMerge({a, w}, [](const QString&) {});
    ASSERT_EQ(result.done.size(), 1);
    EXPECT_EQ(fixtures::pageSize(result.done[0], 2), QSizeF(842, 595));
    EXPECT_EQ(fixtures::pageText(result.done[0], 2), QStringLiteral("W1"));
}

// The name is built from the first and last page taken, in the order of the range, not from the
// lowest and highest: "5,1-2" takes 5, 1, 2 and is named 5-2. A repeated page is written twice, so
// "2,2" gives two pages and the name 2-2, while "3" gives the single-page form. An empty range
// takes the whole document and has a name of its own.
TEST_F(OfficeTest, SplitKeepsThePagesOfTheRangeAndNamesThemByFirstAndLast)
{
    const QString report = file("报告.pdf", fixtures::numberedPdf(10));
    struct Case {
        QString range;
        QString output;
        QStringList pages;
    };
    const QList<Case> cases = {
        {"1-3,5", "报告_第1-5页.pdf", {"Page 1", "Page 2", "Page 3", "Page 5"}},
        {"3", "报告_第3页.pdf", {"Page 3"}},
        {"5,1-2", "报告_第5-2页.pdf", {"Page 5", "Page 1", "Page 2"}},
        {"2,2", "报告_第2-2页.pdf", {"Page 2", "Page 2"}},
        {"", "报告_拆分.pdf", {}},
    };
    // The outputs pile up in one folder, so each case also proves that its name differs from those
    // before it; a clash would add a number and fail the comparison.
    for (const Case& c : cases) {
        Lines progress;
        const Result result = pdfSplit({report}, {c.range, {}}, progress.report());
        EXPECT_EQ(progress.lines, QStringList{"拆分 1/1：报告.pdf"});
        ASSERT_EQ(result.done, QStringList{path(c.output)}) << c.range.toStdString();
        EXPECT_TRUE(result.failed.isEmpty());
        // An empty page list in a case stands for the whole document, for which the count of 10 is
        // checked instead of the texts.
        if (c.pages.isEmpty())
            EXPECT_EQ(fixtures::pageCount(result.done[0]), 10);
        else
            EXPECT_EQ(pageTexts(result.done[0]), c.pages) << c.range.toStdString();
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0]));
    }
    // The loop has already written the file for range "3", so the number goes after the range part
    // and before the extension.
    const Result again = pdfSplit({report}, {"3", {}}, [](const QString&) {});
    EXPECT_EQ(again.done, QStringList{path("报告_第3页 2.pdf")});
    expectNoLeftovers();
}

TEST_F(OfficeTest, SplitRefusesRangesOutsideTheDocumentAndFilesThatDoNotOpen)
{
    const QString report = file("报告.pdf", fixtures::numberedPdf(10));
    const QString empty = file("空.pdf", fixtures::miniPdf({}));
    const QString junk = file("坏.pdf", "junk");
    // "12-15" is well formed but lies past the 10 pages, and "abc" is no range at all; both get
    // the same message. A range of blanks is refused too, although the empty string is accepted as
    // the whole document.
    for (const QString& range : {QStringLiteral("12-15"), QStringLiteral("   "), QStringLiteral("abc")}) {
        const Result result = pdfSplit({report}, {range, {}}, [](const QString&) {});
        EXPECT_TRUE(result.done.isEmpty());
        EXPECT_EQ(result.failed, (QList<Failure>{{"报告.pdf", "页码范围写得不对，比如 1-3,5"}}))
            << range.toStdString();
    }
    // A document that opens but has no pages gets another message than one that does not open, and
    // neither keeps the third input from being split.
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
    // The result names the new folder, not the images in it.
    ASSERT_EQ(result.done, QStringList{path("报告_图片")});
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_EQ(fixtures::entries(path("报告_图片")),
              (QStringList{"报告-001.png", "报告-002.png", "报告-003.png"}));
    const QImage first(path("报告_图片/报告-001.png"));
    // A page of 300 by 200 points becomes 600 by 400 pixels, two pixels to the point.
    EXPECT_EQ(first.size(), QSize(600, 400));

    const Result again = pdfToImages({report}, [](const QString&) {});
    EXPECT_EQ(again.done, QStringList{path("报告_图片 2")});
    expectNoLeftovers();
}

// At two pixels to the point the second page would need 28800 by 28800, about 829 million pixels,
// against a limit of 60 million. Leaving it out keeps the numbers of the others, so 002 is a gap
// and page 3 is still 003. The input then appears in both lists: its folder in done, the page left
// out in failed.
TEST_F(OfficeTest, PageExportNumbersByPositionAndSkipsPagesOverThePixelLimit)
{
    QList<fixtures::Page> pages = textPages("P", 3);
    pages[1].size = QSizeF(14400, 14400);
    const QString report = file("报告.pdf", fixtures::miniPdf(pages));
    const Result result = pdfToImages({report}, [](const QString&) {});
    ASSERT_EQ(result.done, QStringList{path("报告_图片")});
    EXPECT_EQ(fixtures::entries(path("报告_图片")), (QStringList{"报告-001.png", "报告-003.png"}));
    EXPECT_EQ(result.failed, (QList<Failure>{{"报告.pdf", "第 2 页太大（超过 6000 万像素），没有导出"}}));
}

// One input opens but has no pages, the other does not open. An output folder may not remain in
// either case, not even an empty one.
TEST_F(OfficeTest, PageExportWithoutPagesLeavesNoFolder)
{
    const QString empty = file("报告.pdf", fixtures::miniPdf({}));
    const QString locked = path("锁.pdf");
    ASSERT_TRUE(fixtures::encryptWithQpdf(file("plain.pdf", fixtures::numberedPdf(1)), locked, "pw"));
    const Result result = pdfToImages({empty, locked}, [](const QString&) {});
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"报告.pdf", "一页都没导出来"}, {"锁.pdf", "打不开，可能需要密码"}}));
    EXPECT_FALSE(QFileInfo::exists(path("报告_图片")));
    EXPECT_FALSE(QFileInfo::exists(path("锁_图片")));
}

namespace {

// A 4-page document a reader finds their way around in: pages labelled i, ii, A-1, A-2; an outline whose
// entries go to pages by page, by name and by action (and one to a web address); named destinations in a
// name tree and in the older dictionary; links from page to page; and a layer, hidden at first, that
// page 3 draws in.
QByteArray navigablePdf()
{
    PdfBuilder b;
    const QByteArray font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
    const int layer = b.add("<< /Type /OCG /Name (Notes) >>");
    // Pages name their links and links name their target pages, so one side needs object numbers
    // before its content exists. The links are reserved here and filled in once the pages have
    // theirs.
    const int linkOne = b.reserve();
    const int linkTwo = b.reserve();
    const int linkThree = b.reserve();
    QList<int> pages;
    for (int p = 1; p <= 4; ++p) {
        const QByteArray text = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(p) + ") Tj ET";
        QByteArray content = text;
        QByteArray resources = font;
        QByteArray entries;
        if (p == 1)
            entries = "/Annots [" + PdfBuilder::ref(linkOne) + ' ' + PdfBuilder::ref(linkTwo) + "]";
        if (p == 2)
            entries = "/Annots [" + PdfBuilder::ref(linkThree) + "]";
        if (p == 3) {
            // The BDC and EMC operators bracket the text that belongs to the layer. The name oc1
            // means nothing by itself; the page's /Properties resource ties it to the layer
            // object, so a copied page needs that resource and the object behind it.
            content += " /OC /oc1 BDC BT /F1 12 Tf 72 600 Td (A note) Tj ET EMC";
            resources += " /Properties << /oc1 " + PdfBuilder::ref(layer) + " >>";
        }
        pages.append(b.page(content, resources, {595, 842}, entries));
    }
    // Takes a 1-based page and looks up its object number, so it can be called only after the loop
    // has filled the list.
    const auto dest = [&](int page) { return "[" + PdfBuilder::ref(pages[page - 1]) + " /Fit]"; };
    const QByteArray rect = " /Rect [72 690 200 730] /Border [0 0 0]";
    b.set(linkOne, "<< /Type /Annot /Subtype /Link" + rect + " /Dest " + dest(3) + " >>");
    // The string (four) is looked up in the name tree, while the name /three of the next link is
    // looked up in the catalog's older /Dests dictionary. Handling only one of the two kinds would
    // lose a link.
    b.set(linkTwo, "<< /Type /Annot /Subtype /Link" + rect + " /Dest (four) >>");
    b.set(linkThree, "<< /Type /Annot /Subtype /Link" + rect + " /A << /S /GoTo /D /three >> >>");

    // Outline entries point at their parent, neighbours and children, so all of their numbers are
    // needed before the first one is written.
    const int outline = b.reserve();
    const int one = b.reserve(), sectionOne = b.reserve(), sectionTwo = b.reserve(), two = b.reserve(),
              web = b.reserve();
    const auto item = [&](int id, const QByteArray& title, int parent, const QByteArray& entries) {
        b.set(id, "<< /Title (" + title + ") /Parent " + PdfBuilder::ref(parent) + ' ' + entries + " >>");
    };
    // /Count gives the entries showing below an open one: 2 sections here, and 5 at the root for
    // three top entries plus those two sections.
    item(one, "Chapter 1", outline,
         "/Dest " + dest(1) + " /Next " + PdfBuilder::ref(two) + " /First " + PdfBuilder::ref(sectionOne) +
             " /Last " + PdfBuilder::ref(sectionTwo) + " /Count 2");
    item(sectionOne, "Section 1.1", one, "/Dest " + dest(2) + " /Next " + PdfBuilder::ref(sectionTwo));
    item(sectionTwo, "Section 1.2", one, "/Dest (four) /Prev " + PdfBuilder::ref(sectionOne));
    item(two, "Chapter 2", outline,
         "/A << /S /GoTo /D " + dest(3) + " >> /Prev " + PdfBuilder::ref(one) + " /Next " +
             PdfBuilder::ref(web));
    item(web, "Web", outline, "/A << /S /URI /URI (https://example.org/) >> /Prev " + PdfBuilder::ref(two));
    b.set(outline, "<< /Type /Outlines /First " + PdfBuilder::ref(one) + " /Last " + PdfBuilder::ref(web) +
                       " /Count 5 >>");
    // Page label ranges start at 0-based page indexes: small roman numerals from index 0, then
    // "A-" with decimals starting again at 1 from index 2, which gives i, ii, A-1, A-2. The keys
    // of a name tree have to be sorted, so four stands before two. Listing the layer under /OFF
    // hides it at first.
    b.setCatalog("/Outlines " + PdfBuilder::ref(outline) + " /PageMode /UseOutlines" +
                 " /Names << /Dests << /Names [(four) " + dest(4) + " (two) " + dest(2) + "] >> >>" +
                 " /Dests << /three " + dest(3) + " >>" +
                 " /PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) >>] >>" +
                 " /OCProperties << /OCGs [" + PdfBuilder::ref(layer) + "] /D << /Order [" +
                 PdfBuilder::ref(layer) + "] /OFF [" + PdfBuilder::ref(layer) + "] >> >>");
    return b.pdf();
}

} // namespace

TEST_F(OfficeTest, SplitAndMergeKeepTheOutlineNamesLabelsLinksAndLayersOfThePagesTheyTake)
{
    const QString a = file("a.pdf", navigablePdf());
    const QString b = file("b.pdf", navigablePdf());
    // An expected outline line is the title and its page after the arrow, indented by two spaces
    // on the second level, with 0 where the entry leads to no page of the output. The links are
    // one list of target pages for each output page.
    struct Case {
        const char* what;
        std::function<Result()> run;
        Navigation expected;
    };
    const QList<Case> cases = {
        {"split 1-3",
         [&] {
             // Page 4 is left out, and with it Section 1.2, the name four and the link from page 1
             // that used it. The web entry stays although it has no page.
             return pdfSplit({a}, {QStringLiteral("1-3"), {}}, [](const QString&) {});
         },
         {{"Chapter 1 → 1", "  Section 1.1 → 2", "Chapter 2 → 3", "Web → 0"},
          {"i", "ii", "A-1"},
          {{"two", 2}, {"three", 3}},
          {{3}, {3}, {}},
          {"Notes (hidden)"},
          true}},
        {"split 3,1",
         [&] {
             // Targets follow the new order: page 3 is now first and page 1 second, so Chapter 2
             // leads to 1 and Chapter 1 to 2. Both sections lose their pages and go.
             return pdfSplit({a}, {QStringLiteral("3,1"), {}}, [](const QString&) {});
         },
         {{"Chapter 1 → 2", "Chapter 2 → 1", "Web → 0"},
          {"A-1", "i"},
          {{"three", 1}},
          {{}, {1}},
          {"Notes (hidden)"},
          true}},
        {"split 4",
         [&] {
             // Chapter 1 pointed at page 1, which is gone, yet it stays with target 0 because
             // Section 1.2 below it survives. Chapter 2 has nothing left below it and is dropped.
             return pdfSplit({a}, {QStringLiteral("4"), {}}, [](const QString&) {});
         },
         {{"Chapter 1 → 0", "  Section 1.2 → 1", "Web → 0"},
          {"A-2"},
          {{"four", 1}},
          {{}},
          {"Notes (hidden)"},
          true}},
        {"merge of two",
         [&] {
             // Pages of the second input move up by the 4 pages of the first, so its Chapter 2
             // leads to 3 + 4 = 7. Its destination names would clash with the first set and get a
             // "-2". Its link by name has to follow the new name: page 5 leads to 8, not to 4.
             return pdfMerge({a, b}, [](const QString&) {});
         },
         {{"Chapter 1 → 1", "  Section 1.1 → 2", "  Section 1.2 → 4", "Chapter 2 → 3", "Web → 0",
           "Chapter 1 → 5", "  Section 1.1 → 6", "  Section 1.2 → 8", "Chapter 2 → 7", "Web → 0"},
          {"i", "ii", "A-1", "A-2", "i", "ii", "A-1", "A-2"},
          {{"two", 2}, {"four", 4}, {"three", 3}, {"two-2", 6}, {"four-2", 8}, {"three-2", 7}},
          {{3, 4}, {3}, {}, {}, {7, 8}, {7}, {}, {}},
          {"Notes (hidden)", "Notes (hidden)"},
          true}},
    };
    for (const Case& c : cases) {
        const Result result = c.run();
        ASSERT_EQ(result.done.size(), 1) << c.what;
        const Navigation n = fixtures::navigationOf(result.done[0]);
        EXPECT_EQ(n.outline, c.expected.outline) << c.what;
        EXPECT_EQ(n.labels, c.expected.labels) << c.what;
        EXPECT_EQ(n.names, c.expected.names) << c.what;
        EXPECT_EQ(n.links, c.expected.links) << c.what;
        EXPECT_EQ(n.layers, c.expected.layers) << c.what;
        EXPECT_EQ(n.layersDeclared, c.expected.layersDeclared) << c.what;
        EXPECT_TRUE(fixtures::qpdfCheck(result.done[0])) << c.what;
        QFile::remove(result.done[0]);
    }
    expectNoLeftovers();
}
