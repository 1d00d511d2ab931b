/*
 * Checks how tool output reaches the disk and how tools are run by id, in the foreground or on the
 * thread pool. A StagedFile is opened, written through its device and committed; until the commit
 * only a hidden temporary exists, and the commit returns the name actually taken, or an empty
 * string on failure. The cases set up rival files, dangling links and leftovers first and then
 * compare whole folder listings, so a stray file fails them as surely as a missing one. The
 * background case adds a queue that the test empties by hand.
 */
#include "documents/OfficeFiles.h"
#include "OfficeTest.h"
#include "documents/OfficeOps.h"
#include "platform/PartialFiles.h"
#include "support/FakeMainQueue.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QThreadPool>

using namespace OfficeOps;
using fixtures::OfficeTest;

// The inner block ends without a commit, so the destructor has to remove the temporary. The second
// half takes the same name through to the commit.
TEST_F(OfficeTest, AStagedFileAppearsOnlyWhenCommitted)
{
    {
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
    // A file written the ordinary way in the same folder shows which permissions the current umask
    // gives, so no fixed mode has to be assumed.
    fixtures::writeFile(path("plain.txt"), "x");
    EXPECT_EQ(QFileInfo(path("a.txt")).permissions(), QFileInfo(path("plain.txt")).permissions())
        << "an ordinary file, not a private temporary one";
}

TEST_F(OfficeTest, AStagedFileNeverReplacesWhatAppearedMeanwhileNorFollowsALink)
{
    // The name is free when the file is opened and is taken only afterwards, so the choice has to
    // be made again at the commit: "a.txt" is now a file, "a 2.txt" a link to nothing, and "a
    // 3.txt" is the first free name.
    StagedFile out(path("a.txt"));
    ASSERT_TRUE(out.open());
    out.device().write("new");
    fixtures::writeFile(path("a.txt"), "someone else's");
    ASSERT_TRUE(QFile::link(path("outside.txt"), path("a 2.txt")));
    EXPECT_EQ(out.commit(), path("a 3.txt"));
    EXPECT_EQ(testsupport::readFile(path("a.txt")), QByteArray("someone else's"));
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(QFile::exists(path("outside.txt")));
    EXPECT_EQ(testsupport::readFile(path("a 3.txt")), QByteArray("new"));
}

TEST_F(OfficeTest, AStagedFileSaysWhyItCannotBeMade)
{
    // The folder "gone" does not exist, so no temporary can be created in it. A commit after the
    // failed open must give an empty name.
    StagedFile out(path("gone/a.txt"));
    EXPECT_FALSE(out.open());
    EXPECT_FALSE(out.errorString().isEmpty());
    EXPECT_TRUE(out.commit().isEmpty());
}

TEST_F(OfficeTest, PlaceFileMovesAcrossFileSystemsWithoutReplacing)
{
    fixtures::writeFile(path("taken.pdf"), "old");
    // /dev/shm is normally a file system in memory, separate from the work folder. A rename cannot
    // cross file systems, so the content has to be copied and the source removed.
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
    // QFile::exists is false for a link whose target is missing, so a check by that call alone
    // would take this name for a free one.
    ASSERT_TRUE(QFile::link(path("target"), path("link.png")));
    EXPECT_FALSE(writeNewFile(path("link.png"), "other"));
    EXPECT_FALSE(QFile::exists(path("target")));
    EXPECT_EQ(testsupport::readFile(path("p.png")), QByteArray("png"));
}

TEST_F(OfficeTest, PerformPicksTheOperationByToolId)
{
    // The options hold the page range first and the password second: split is given only the
    // first, encrypt and decrypt only the second.
    const QString a = file("a.pdf", fixtures::numberedPdf(1));
    const auto quiet = [](const QString&) {};
    EXPECT_EQ(perform("merge", {a}, {}, quiet).done, QStringList{path("合并结果.pdf")});
    EXPECT_EQ(perform("split", {a}, {"1", {}}, quiet).done, QStringList{path("a_第1页.pdf")});
    EXPECT_EQ(perform("encrypt", {a}, {{}, "pw"}, quiet).done, QStringList{path("a_加密.pdf")});
    EXPECT_EQ(perform("decrypt", {a}, {{}, "pw"}, quiet).failed,
              (QList<Failure>{{"a.pdf", "这份 PDF 本来就没加密，不用解"}}));
    EXPECT_EQ(perform("pdf2txt", {a}, {}, quiet).done, QStringList{path("a.txt")});
    // An unknown id gives an empty result, with nothing done and no failure reported, so a caller
    // cannot tell a mistyped id from the failed list.
    const Result none = perform("Merge", {a}, {}, quiet);
    EXPECT_TRUE(none.done.isEmpty() && none.failed.isEmpty()) << "ids are exact";
}

TEST_F(OfficeTest, EveryToolTakesPathsRelativeToTheCurrentFolder)
{
    QImage words(900, 300, QImage::Format_RGB32);
    words.fill(Qt::white);
    {
        QPainter painter(&words);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(48);
        painter.setFont(font);
        painter.drawText(40, 150, QStringLiteral("Read me from here"));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    words.save(&buffer, "PNG");
    file("in/字.png", png);
    file("in/文.txt", "A few words of plain text.");
    file("in/a.pdf", fixtures::numberedPdf(2));
    // The inputs are prepared through absolute paths, before the current folder changes.
    ASSERT_TRUE(fixtures::encryptWithQpdf(path("in/a.pdf"), path("in/锁.pdf"), "pw"));
    fixtures::Page scan;
    scan.size = QSizeF(200, 200);
    // 800 pixels across 200 points are 800 × 72 / 200 = 288 dpi, which gives the compress case a
    // dense picture to work on.
    scan.images = {{fixtures::photo(800, 800), QRectF(0, 0, 200, 200)}};
    file("in/扫描.pdf", fixtures::miniPdf({scan}));

    // The current folder belongs to the whole process. The destructor puts it back even when an
    // ASSERT leaves the test early, and before the fixture is torn down.
    struct Cwd {
        QString saved = QDir::currentPath();
        ~Cwd() { QDir::setCurrent(saved); }
    } cwd;
    ASSERT_TRUE(QDir::setCurrent(workDir()));
    struct Case {
        QString tool;
        QString input;
        Options options;
    };
    const QList<Case> cases = {
        {"doc2pdf", "文.txt", {}},
        {"pdf2docx", "a.pdf", {}},
        {"pdf2txt", "a.pdf", {}},
        {"pdf2pptx", "a.pdf", {}},
        {"pdf2img", "a.pdf", {}},
        {"ocr", "字.png", {}},
        {"merge", "a.pdf", {}},
        {"split", "a.pdf", {}},
        {"compress", "扫描.pdf", {}},
        {"encrypt", "a.pdf", {{}, "pw"}},
        {"decrypt", "锁.pdf", {{}, "pw"}},
        {"img2pdf", "字.png", {}},
        {"heic", "字.png", {}},
    };
    for (const Case& c : cases) {
        const Result result = perform(c.tool, {"in/" + c.input}, c.options, [](const QString&) {});
        EXPECT_TRUE(result.failed.isEmpty())
            << c.tool.toStdString() << ": " << result.failed.value(0).why.toStdString();
        // One entry is expected even where a tool works on both pages of a.pdf, as split does
        // without a range.
        ASSERT_EQ(result.done.size(), 1) << c.tool.toStdString();
        // The input was relative, but the reported output must be an absolute path beside it.
        // Otherwise it would lose its meaning once the current folder changes.
        EXPECT_TRUE(result.done[0].startsWith(path("in/")))
            << c.tool.toStdString() << ": " << result.done[0].toStdString();
        EXPECT_TRUE(QFileInfo::exists(result.done[0])) << c.tool.toStdString();
    }
}

TEST_F(OfficeTest, ABackgroundRunHandsProgressAndThenTheResultToTheMainQueue)
{
    testsupport::FakeMainQueue main;
    const QString a = file("a.pdf", fixtures::numberedPdf(1));
    const QString b = file("b.pdf", "junk");
    QStringList seen;
    Result outcome;
    // The callbacks refer to seen and outcome without a lock. That holds because they run on this
    // thread, inside runReady.
    runInBackground(
        "merge", {a, b}, {}, [&seen](const QString& line) { seen << line; },
        [&seen, &outcome](const Result& result) {
            seen << QStringLiteral("finished");
            outcome = result;
        });
    // Waiting first gives the next check its force: the work is over, yet nothing has been
    // delivered, because the lines and the result are still queued.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(seen.isEmpty()) << "nothing reaches the caller off the main queue";
    main.runReady();
    EXPECT_EQ(seen, (QStringList{"合并 1/2：a.pdf", "合并 2/2：b.pdf", "finished"}));
    EXPECT_EQ(outcome.done, QStringList{path("合并结果.pdf")});
    // The unreadable file is skipped and reported, while the merge still delivers the readable
    // one.
    EXPECT_EQ(outcome.failed, (QList<Failure>{{"b.pdf", "打不开，已跳过"}}));
}

// A run killed while a tool works leaves its hidden output and its temporary folder; the next start
// sweeps them, and nothing a running tool (of this or another copy) uses, nor anything of the user's
// named much the same.
TEST_F(OfficeTest, TheStartUpSweepRemovesWhatToolsOfKilledRunsLeftAndNothingElse)
{
    // An earlier run wrote an output into another folder, so that folder is looked at.
    const QString other = path("other");
    ASSERT_TRUE(QDir().mkpath(other));
    {
        StagedFile earlier(other + "/done.pdf");
        ASSERT_TRUE(earlier.open());
        ASSERT_FALSE(earlier.commit().isEmpty());
    }
    // A tool at work now.
    StagedFile writing(path("合并结果.pdf"));
    ASSERT_TRUE(writing.open());
    PrivateTemp temp;
    ASSERT_TRUE(temp.isValid());
    ASSERT_TRUE(fixtures::writeFile(temp.path("candidate.pdf"), "x"));
    // Both listings are taken while the output and the temporary folder are in use and before any
    // leftovers are planted, so they state exactly what the sweep has to spare.
    const QStringList working = fixtures::entries(workDir());
    const QStringList workingTemp = fixtures::entries(tempDir());

    // What killed runs left, as they leave it.
    const QString leftPart = platform::outputPartName(0x0123456789abcdefULL);
    EXPECT_EQ(leftPart, ".orlo-0123456789abcdef.part");
    ASSERT_TRUE(fixtures::writeFile(path(leftPart), {}));
    ASSERT_TRUE(fixtures::writeFile(other + "/" + platform::outputPartName(7), "half"));
    // One leftover folder has files and a subfolder in it and the other is empty, so the removal
    // has to be recursive.
    ASSERT_TRUE(QDir().mkpath(tempDir() + "/orlo-office-Ab12Cd/inner"));
    ASSERT_TRUE(fixtures::writeFile(tempDir() + "/orlo-office-Ab12Cd/inner/page.jpg", "x"));
    ASSERT_TRUE(fixtures::writeFile(tempDir() + "/orlo-office-Ab12Cd/candidate.pdf", "x"));
    ASSERT_TRUE(QDir().mkdir(tempDir() + "/orlo-office-Zz99Yy"));

    // The user's own, named much the same.
    const QStringList usersFiles = {".orlo-0123456789ABCDEF.part", "orlo-0123456789abcdef.part",
                                    ".orlo-0123456789abcde.part", ".orlo-0123456789abcdef.part.txt"};
    for (const QString& name : usersFiles)
        ASSERT_TRUE(fixtures::writeFile(path(name), "mine"));
    // The leftover folders end in exactly six characters. These have five, seven, and a different
    // prefix.
    const QStringList usersTemp = {"orlo-office-Ab12C", "orlo-office-Ab12Cd7", "orlo-offices-Ab12Cd"};
    for (const QString& name : usersTemp)
        ASSERT_TRUE(QDir().mkpath(tempDir() + "/" + name));
    // "Link12" has the right six characters, but this is a link to a folder with a finished file
    // in it. It must stay, and so must what it points to.
    ASSERT_TRUE(QFile::link(other, tempDir() + "/orlo-office-Link12"));

    // Four are the two ".part" files, one in each folder, and the two temporary folders; what lies
    // inside a folder is not counted separately.
    EXPECT_EQ(platform::removeStaleOfficeLeftovers(tempDir()), 4);
    QStringList kept = working + usersFiles;
    kept.sort();
    EXPECT_EQ(fixtures::entries(workDir()), kept);
    EXPECT_EQ(fixtures::entries(other), QStringList{"done.pdf"});
    kept = workingTemp + usersTemp + QStringList{"orlo-office-Link12"};
    kept.sort();
    EXPECT_EQ(fixtures::entries(tempDir()), kept);
    EXPECT_EQ(testsupport::readFile(temp.path("candidate.pdf")), "x");

    // Done, the tool leaves nothing to sweep.
    EXPECT_FALSE(writing.commit().isEmpty());
    // temp is still alive here, so a count of zero also means that its folder was left alone.
    EXPECT_EQ(platform::removeStaleOfficeLeftovers(tempDir()), 0);
}
