// Merge and split drop no page silently: a page that cannot be copied is named with its file, and an input
// that could not be read again for the writing is named as the reason, not the writing.
#include "OfficeTest.h"
#include "PdfBuilder.h"
#include "documents/OfficeOps.h"
#include "platform/OpenFileBudget.h"

#include <QFile>

using namespace OfficeOps;
using fixtures::OfficeTest;
using fixtures::PdfBuilder;

namespace {

// A document whose page n says `tag` and n; the pages in `deep` also hold a chain of objects, each
// referring to the next, so deep that following it takes tens of thousands of levels: as a hostile file
// may be built to take a program down.
QByteArray withDeepPages(const QByteArray& tag, int count, const QList<int>& deep)
{
    PdfBuilder b;
    int chain = b.add("[0]");
    for (int i = 0; i < 20000; ++i)
        chain = b.add("[" + PdfBuilder::ref(chain) + "]");
    for (int p = 1; p <= count; ++p) {
        QByteArray resources = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
        if (deep.contains(p))
            resources += " /Properties << /Deep " + PdfBuilder::ref(chain) + " >>";
        b.page("BT /F1 24 Tf 72 700 Td (" + tag + QByteArray::number(p) + ") Tj ET", resources);
    }
    return b.pdf();
}

// A document of pages whose content is longer than what a file keeps of its last read, so writing a copy
// of them reads the file again.
QByteArray longPages(int count)
{
    QList<fixtures::Page> pages;
    for (int p = 1; p <= count; ++p) {
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("line %1 of page %2, long enough to be read from the file").arg(i).arg(p);
        pages.append(fixtures::linesPage(lines, 2));
    }
    return fixtures::miniPdf(pages);
}

QStringList pageTexts(const QString& pdf)
{
    QStringList texts;
    for (int p = 1; p <= fixtures::pageCount(pdf); ++p)
        texts << fixtures::pageText(pdf, p);
    return texts;
}

} // namespace

TEST_F(OfficeTest, MergeAndSplitNameEveryPageTheyCannotCopy)
{
    const QString plain = file("a.pdf", withDeepPages("A", 2, {}));
    const QString deep = file("深.pdf", withDeepPages("D", 5, {2, 3, 5}));
    const QString hopeless = file("全深.pdf", withDeepPages("H", 1, {1}));
    const QList<Failure> deepPages = {{"深.pdf", "第 2-3 页复制不了，已跳过"}, {"深.pdf", "第 5 页复制不了，已跳过"}};

    const Result merged = pdfMerge({plain, deep}, [](const QString&) {});
    ASSERT_EQ(merged.done.size(), 1);
    EXPECT_EQ(merged.failed, deepPages);
    EXPECT_EQ(pageTexts(merged.done[0]), (QStringList{"A1", "A2", "D1", "D4"}));
    EXPECT_TRUE(fixtures::qpdfCheck(merged.done[0]));
    QFile::remove(merged.done[0]);

    const Result deepFirst = pdfMerge({deep, plain}, [](const QString&) {});
    ASSERT_EQ(deepFirst.done.size(), 1);
    EXPECT_EQ(deepFirst.failed, deepPages);
    EXPECT_EQ(pageTexts(deepFirst.done[0]), (QStringList{"D1", "D4", "A1", "A2"}));
    QFile::remove(deepFirst.done[0]);

    // Nothing could be copied: no output, and the failures say why.
    const Result none = pdfMerge({hopeless}, [](const QString&) {});
    EXPECT_TRUE(none.done.isEmpty());
    EXPECT_EQ(none.failed, (QList<Failure>{{"全深.pdf", "第 1 页复制不了，已跳过"}}));

    const Result split = pdfSplit({deep}, {QStringLiteral("3,1,2"), {}}, [](const QString&) {});
    ASSERT_EQ(split.done.size(), 1);
    EXPECT_EQ(split.failed, (QList<Failure>{{"深.pdf", "第 3 页复制不了，已跳过"}, {"深.pdf", "第 2 页复制不了，已跳过"}}));
    EXPECT_EQ(pageTexts(split.done[0]), QStringList{"D1"});
    const Result splitNone = pdfSplit({hopeless}, {}, [](const QString&) {});
    EXPECT_EQ(splitNone.failed,
              (QList<Failure>{{"全深.pdf", "第 1 页复制不了，已跳过"}, {"全深.pdf", "没有可导出的页"}}));
    expectNoLeftovers();
}

TEST_F(OfficeTest, MergeNamesTheInputItCouldNotReadForTheWriting)
{
    // One open file at a time, so the first input is read again for the writing; it is replaced before.
    platform::openFileBudget::setLimit(1);
    const QString a = file("a.pdf", longPages(2));
    const QString b = file("b.pdf", longPages(1));
    const Result result = pdfMerge({a, b}, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("合并 2/2"))) {
            fixtures::writeFile(a + ".new", fixtures::numberedPdf(3));
            QFile::remove(a);
            QFile::rename(a + ".new", a);
        }
    });
    platform::openFileBudget::setLimit(0);
    EXPECT_TRUE(result.done.isEmpty());
    EXPECT_EQ(result.failed,
              (QList<Failure>{{"a.pdf", "合并时读不出来了（文件被移走、改动或已损坏），合并结果没有写成"}}));
    expectNoLeftovers();
}
