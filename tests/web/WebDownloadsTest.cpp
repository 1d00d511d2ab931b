#include "web/WebDownloads.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class WebDownloadsTest : public ::testing::Test {
protected:
    testsupport::ScopedDownloads downloads;

    // What the engine does: writes the file where the landing says.
    static void write(const DownloadLanding& landing, const QByteArray& bytes)
    {
        QFile f(landing.stagingFolder() + "/" + landing.stagingName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString file(const QString& name) const { return downloads.path() + "/" + name; }
    QStringList entries() const
    {
        return QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(WebDownloadsTest, AFinishedDownloadLandsUnderItsFreeNameAndLeavesNothingElse)
{
    std::optional<DownloadLanding> landing = DownloadLanding::open("report.pdf", nullptr);
    ASSERT_TRUE(landing);
    EXPECT_TRUE(QFileInfo(landing->stagingFolder()).isHidden());
    EXPECT_EQ(QFileInfo(landing->stagingFolder()).absolutePath(), downloads.path());
    write(*landing, "%PDF-1.7");
    const PlacedFile placed = landing->land();
    EXPECT_EQ(placed.path, file("report.pdf"));
    EXPECT_EQ(testsupport::readFile(placed.path), "%PDF-1.7");
    EXPECT_EQ(entries(), QStringList{"report.pdf"});
}

TEST_F(WebDownloadsTest, NamesAreCleanedAndNeverReplaceAnything)
{
    struct Case {
        QString suggested;
        QString lands;
    };
    const std::vector<Case> cases = {
        {"report.pdf", "report 2.pdf"}, // report.pdf exists from the start
        {"", "青苔坞下载"},
        {"", "青苔坞下载 2"},
        {"a/b:c.zip", "a-b-c.zip"},
        {"  ..  ", "青苔坞下载 3"},
    };
    QFile existing(file("report.pdf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    for (const Case& c : cases) {
        std::optional<DownloadLanding> landing = DownloadLanding::open(c.suggested, nullptr);
        ASSERT_TRUE(landing);
        write(*landing, c.lands.toUtf8());
        EXPECT_EQ(landing->land().path, file(c.lands)) << c.suggested.toStdString();
        EXPECT_EQ(testsupport::readFile(file(c.lands)), c.lands.toUtf8());
    }
    EXPECT_EQ(testsupport::readFile(file("report.pdf")), "mine");
}

TEST_F(WebDownloadsTest, TwoDownloadsOfOneNameTakeTheirNamesInTheOrderTheyFinish)
{
    std::optional<DownloadLanding> first = DownloadLanding::open("a.txt", nullptr);
    std::optional<DownloadLanding> second = DownloadLanding::open("a.txt", nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->stagingFolder(), second->stagingFolder());
    write(*first, "first");
    write(*second, "second");
    EXPECT_EQ(second->land().path, file("a.txt"));
    EXPECT_EQ(first->land().path, file("a 2.txt"));
    EXPECT_EQ(testsupport::readFile(file("a.txt")), "second");
    EXPECT_EQ(testsupport::readFile(file("a 2.txt")), "first");
}

TEST_F(WebDownloadsTest, AnAbandonedDownloadTakesItsPartsAlong)
{
    {
        std::optional<DownloadLanding> landing = DownloadLanding::open("big.iso", nullptr);
        ASSERT_TRUE(landing);
        write(*landing, "half");
        DownloadLanding moved = std::move(*landing);
        EXPECT_EQ(entries().size(), 1);
    }
    EXPECT_TRUE(entries().isEmpty()) << entries().join('|').toStdString();
}

TEST_F(WebDownloadsTest, AMissingDownloadsFolderIsNotMadeAndSaysSo)
{
    testsupport::ScopedDownloads missing(downloads.path() + "/gone");
    QString error;
    EXPECT_FALSE(DownloadLanding::open("a.txt", &error));
    EXPECT_EQ(error, "找不到下载文件夹：" + downloads.path() + "/gone");
    EXPECT_FALSE(QFileInfo::exists(downloads.path() + "/gone"));
}

TEST_F(WebDownloadsTest, AFileThatNeverArrivedIsAFailure)
{
    std::optional<DownloadLanding> landing = DownloadLanding::open("a.txt", nullptr);
    ASSERT_TRUE(landing);
    const PlacedFile placed = landing->land();
    EXPECT_TRUE(placed.path.isEmpty());
    EXPECT_FALSE(placed.error.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}
