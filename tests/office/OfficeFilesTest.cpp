/*
 * Checks how the office tools put their output on disk without overwriting or writing through
 * anything already there. A staged file is opened, written through its device and then committed,
 * and only the commit gives it a visible name; a file finished elsewhere is moved in by placeFile.
 * Both fall back to a numbered name when the wanted one is taken, and return the path really used.
 * writeNewFile differs: it refuses a taken name instead of choosing another.
 */
#include "office/OfficeFiles.h"
#include "PdfFixtures.h"
#include "office/OfficeOps.h"
#include "support/FakeMainQueue.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QThreadPool>

using namespace OfficeOps;
using fixtures::OfficeTest;

TEST_F(OfficeTest, AStagedFileAppearsOnlyWhenCommitted)
{
    {
        // The inner block ends this object's life without a commit, which must remove the
        // temporary as well.
        StagedFile out(path("a.txt"));
        ASSERT_TRUE(out.open());
        out.device().write("half");
        EXPECT_FALSE(QFile::exists(path("a.txt")));
        EXPECT_EQ(fixtures::entries(workDir()).size(), 1) << "only the hidden temporary";
    }
    EXPECT_EQ(fixtures::entries(workDir()), QStringList()) << "dropped without a trace";

    StagedFile out(path("a.txt"));
    ASSERT_TRUE(out.open());
    out.device().write("whole");
    EXPECT_EQ(out.commit(), path("a.txt"));
    EXPECT_EQ(testsupport::readFile(path("a.txt")), QByteArray("whole"));
    EXPECT_EQ(fixtures::entries(workDir()), QStringList{"a.txt"});
    EXPECT_TRUE(QFileInfo(path("a.txt")).permissions() & QFile::ReadOther)
        << "an ordinary file, not a private one";
}

TEST_F(OfficeTest, AStagedFileNeverReplacesWhatAppearedMeanwhileNorFollowsALink)
{
    StagedFile out(path("a.txt"));
    ASSERT_TRUE(out.open());
    out.device().write("new");
    fixtures::writeFile(path("a.txt"), "someone else's");
    // The link's target does not exist, so QFile::exists would report "a 2.txt" as free. The
    // commit must still count the name as taken and go on to "a 3.txt".
    ASSERT_TRUE(QFile::link(path("outside.txt"), path("a 2.txt")));
    EXPECT_EQ(out.commit(), path("a 3.txt"));
    EXPECT_EQ(testsupport::readFile(path("a.txt")), QByteArray("someone else's"));
    // Writing through the link would have created this file.
    EXPECT_FALSE(QFile::exists(path("outside.txt")));
    EXPECT_EQ(testsupport::readFile(path("a 3.txt")), QByteArray("new"));
}

TEST_F(OfficeTest, AStagedFileSaysWhyItCannotBeMade)
{
    // The folder "gone" was not created, so no temporary can be made in it. A commit after the
    // failed open returns an empty path.
    StagedFile out(path("gone/a.txt"));
    EXPECT_FALSE(out.open());
    EXPECT_FALSE(out.errorString().isEmpty());
    EXPECT_TRUE(out.commit().isEmpty());
}

TEST_F(OfficeTest, PlaceFileMovesAcrossFileSystemsWithoutReplacing)
{
    fixtures::writeFile(path("taken.pdf"), "old");
    // /dev/shm is normally a memory file system, apart from the one holding the work folder. A
    // plain rename cannot cross that border, so the file has to be copied and its source removed.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/orlo-test-XXXXXX"));
    if (!elsewhere.isValid())
        GTEST_SKIP() << "no second file system";
    const QString from = elsewhere.filePath("c1.pdf");
    fixtures::writeFile(from, "candidate");
    EXPECT_EQ(placeFile(from, path("taken.pdf")), path("taken 2.pdf"));
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(testsupport::readFile(path("taken 2.pdf")), QByteArray("candidate"));
    EXPECT_EQ(testsupport::readFile(path("taken.pdf")), QByteArray("old"));
}

TEST_F(OfficeTest, WriteNewFileRefusesAnythingThatExists)
{
    EXPECT_TRUE(writeNewFile(path("p.png"), "png"));
    EXPECT_FALSE(writeNewFile(path("p.png"), "other"));
    // Another link without a target: the name is taken although nothing can be read through it.
    ASSERT_TRUE(QFile::link(path("target"), path("link.png")));
    EXPECT_FALSE(writeNewFile(path("link.png"), "other"));
    EXPECT_FALSE(QFile::exists(path("target")));
    EXPECT_EQ(testsupport::readFile(path("p.png")), QByteArray("png"));
}
