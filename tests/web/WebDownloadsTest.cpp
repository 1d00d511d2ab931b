/*
 * Follows a web download from its hidden, reserved name in the downloads folder to its final name.
 * A test opens a landing for a suggested name, plays the engine by writing a part file and
 * renaming it onto the reserved name, then calls land(), which gives back the final path or an
 * error. A landing dropped before that has to take its files along. The fixture gives each test
 * its own downloads folder, whose listing shows whatever was left behind.
 */
#include "web/WebDownloads.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class WebDownloadsTest : public ::testing::Test {
protected:
    testsupport::ScopedDownloads downloads;

    // What the engine does: writes a part file beside the name the landing gives, and when it is
    // complete, renames it to that name.
    static void write(const DownloadLanding& landing, const QByteArray& bytes)
    {
        const QString target = landing.stagingFolder() + "/" + landing.stagingName();
        QFile f(target + ".download");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The reserved name already exists as a file. POSIX rename replaces it in one step, while
        // QFile::rename refuses an existing target.
        ASSERT_EQ(
            ::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(target).constData()), 0);
    }
    QString file(const QString& name) const { return downloads.path() + "/" + name; }
    QStringList entries() const
    {
        // Names under way start with a dot, so without QDir::Hidden a leftover would go unnoticed.
        return QDir(downloads.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(WebDownloadsTest, AFinishedDownloadLandsUnderItsFreeNameAndLeavesNothingElse)
{
    std::optional<DownloadLanding> landing = DownloadLanding::open("report.pdf", nullptr);
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->stagingFolder(), downloads.path());
    EXPECT_TRUE(landing->stagingName().startsWith(".青苔坞下载中-")) << "hidden, and recognisably ours";
    EXPECT_EQ(entries(), QStringList{landing->stagingName()}) << "the name is reserved";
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
    // The cases share one folder and depend on their order: the two empty names take the default
    // name and its 2, so the last, which cleans to nothing, gets 3. The number goes before the
    // extension, and the slash and the colon each become a hyphen.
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
        // Each file holds its own final name as content, so reading it back shows that the right
        // bytes landed there.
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
    EXPECT_NE(first->stagingName(), second->stagingName());
    write(*first, "first");
    write(*second, "second");
    // The final name is chosen in land(), not in open(): the second finishes first and gets a.txt,
    // and the first then finds that taken and becomes "a 2.txt".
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
        // What the engine leaves of a download it has not finished: its part file.
        QFile part(downloads.path() + "/" + landing->stagingName() + ".download");
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("half");
        part.close();
        // The optional still holds the moved-from landing, so two destructors run at the closing
        // brace. The move itself must remove nothing: the reserved place and the part file make
        // the two entries.
        DownloadLanding moved = std::move(*landing);
        EXPECT_EQ(entries().size(), 2);
    }
    EXPECT_TRUE(entries().isEmpty()) << entries().join('|').toStdString();
}

TEST_F(WebDownloadsTest, APartFileTheEngineMovesInAfterTheFailureLeavesNothingOnceTheEngineDropsIt)
{
    // The engine can still move its part file into place, making the folder it belongs in, after it
    // has reported the failure and the landing has gone; it removes the file when it drops the download.
    QString part;
    {
        std::optional<DownloadLanding> landing = DownloadLanding::open("big.iso", nullptr);
        ASSERT_TRUE(landing);
        // Kept as a plain string, because the landing that knows the path is gone after this
        // block.
        part = landing->stagingFolder() + "/" + landing->stagingName() + ".download";
    }
    // The part file belongs directly in the downloads folder, so mkpath finds it there and adds
    // nothing. A separate folder for each download would be made again here and stay behind after
    // the file's removal.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(part).absolutePath()));
    QFile late(part);
    ASSERT_TRUE(late.open(QIODevice::WriteOnly));
    late.close();
    ASSERT_TRUE(QFile::remove(part));
    EXPECT_TRUE(entries().isEmpty()) << entries().join('|').toStdString();
}

TEST_F(WebDownloadsTest, AMissingDownloadsFolderIsNotMadeAndSaysSo)
{
    // Points the downloads folder at a path inside the fixture's that does not exist; open() has
    // to refuse and name that path, not create it.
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
    // Nothing was renamed onto the reserved name, so land() must not pass the empty placeholder
    // off as a finished file: the path stays empty and the error says why.
    const PlacedFile placed = landing->land();
    EXPECT_TRUE(placed.path.isEmpty());
    EXPECT_FALSE(placed.error.isEmpty());
    // The landing is still alive here, so it is land() itself that removes the reserved place when
    // it fails.
    EXPECT_TRUE(entries().isEmpty());
}
