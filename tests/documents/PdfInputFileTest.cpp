// The files of the documents qpdf reads: open within a budget, opened again when needed, and never read
// when they are no longer the files first opened.
#include "OfficeTest.h"
#include "platform/OpenFileBudget.h"
#include "platform/QpdfDocument.h"

#include <QBuffer>
#include <QFile>
#include <QThread>

using fixtures::OfficeTest;
namespace budget = platform::openFileBudget;
using platform::QpdfDocument;

namespace {

// A budget of open files for one test, the default one back afterwards.
class Budget {
public:
    explicit Budget(std::size_t files) { budget::setLimit(files); }
    ~Budget() { budget::setLimit(0); }
};

// A PDF whose pages have content streams larger than what the file keeps of its last read, so copying
// them reads the file: page n begins with "Page n".
QByteArray longPages(int count)
{
    QList<fixtures::Page> pages;
    for (int p = 1; p <= count; ++p) {
        QStringList lines{QStringLiteral("Page %1").arg(p)};
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("line %1 of a page long enough to be read from the file").arg(i);
        pages.append(fixtures::linesPage(lines, 2));
    }
    return fixtures::miniPdf(pages);
}

std::shared_ptr<QpdfDocument> openShared(const QString& path)
{
    return std::shared_ptr<QpdfDocument>(QpdfDocument::open(path).document);
}

// The first lines of the pages of a PDF written into a file.
QStringList pagesOf(const QString& path)
{
    QStringList texts;
    for (int p = 1; p <= fixtures::pageCount(path); ++p)
        texts << fixtures::pageText(path, p).section(u'\n', 0, 0);
    return texts;
}

bool writeTo(const QpdfDocument& document, const QString& path)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && document.write(out, {});
}

} // namespace

TEST_F(OfficeTest, InputsStayOpenWhileTheCopyIsWrittenAndPastTheBudgetAreOpenedAgain)
{
    struct Case {
        std::size_t budget;
        unsigned long long openings; // how many times the five inputs are opened in all
    };
    // Within the budget each input is opened once; past it, those closed for room are opened again.
    for (const Case& c : {Case{8, 5}, Case{2, 10}}) {
        const Budget limit(c.budget);
        const unsigned long long before = budget::openings();
        std::unique_ptr<QpdfDocument> merged = QpdfDocument::createEmpty();
        {
            std::vector<std::shared_ptr<QpdfDocument>> inputs;
            for (int i = 1; i <= 5; ++i) {
                const QString pdf = file(QStringLiteral("%1.pdf").arg(i), longPages(i));
                inputs.push_back(openShared(pdf));
                ASSERT_TRUE(inputs.back());
                ASSERT_TRUE(merged->appendPage(inputs.back(), i - 1));
                EXPECT_LE(budget::openCount(), c.budget);
            }
        }
        ASSERT_TRUE(writeTo(*merged, path("merged.pdf")));
        EXPECT_LE(budget::openCount(), c.budget);
        EXPECT_EQ(budget::openings() - before, c.openings) << "budget " << c.budget;
        EXPECT_EQ(pagesOf(path("merged.pdf")), (QStringList{"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"}));
        merged.reset();
        EXPECT_EQ(budget::openCount(), 0u);
    }
}

TEST_F(OfficeTest, AnInputReplacedOrChangedMeanwhileIsNotReadAgain)
{
    const Budget limit(1);
    const std::function<void(const QString&)> changes[] = {
        [](const QString& pdf) { // another file under its name
            fixtures::writeFile(pdf + ".new", longPages(3));
            QFile::remove(pdf);
            QFile::rename(pdf + ".new", pdf);
        },
        [](const QString& pdf) { // the same file, written again
            QFile f(pdf);
            f.open(QIODevice::ReadWrite);
            f.seek(f.size());
            f.write("\n% more\n");
        },
        [](const QString& pdf) { QFile::remove(pdf); },
    };
    for (const auto& change : changes) {
        const QString a = file(QStringLiteral("a.pdf"), longPages(2));
        const QString b = file(QStringLiteral("b.pdf"), longPages(1));
        std::unique_ptr<QpdfDocument> merged = QpdfDocument::createEmpty();
        ASSERT_TRUE(merged->appendPage(openShared(a), 1));
        ASSERT_TRUE(merged->appendPage(openShared(b), 0)); // closes a, for the budget of one
        change(a);
        EXPECT_FALSE(writeTo(*merged, path("merged.pdf")));
        QFile::remove(path("merged.pdf"));
    }
}
