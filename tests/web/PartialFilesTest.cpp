#include "platform/PartialFiles.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnv.h"
#include "web/WebDownloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void write(const QString& path, const QByteArray& bytes = "partial")
{
    ASSERT_TRUE(testsupport::writeFile(path, bytes)) << path.toStdString();
}

int sweep(const QString& folder)
{
    return platform::removeStalePartials(folder, QDateTime::currentMSecsSinceEpoch());
}

// Another copy of the program, as far as its partial files go: a forked child that opens the given
// files and marks them as being written, then waits until it is ended.
class WritingProcess {
public:
    explicit WritingProcess(const QStringList& paths)
    {
        std::vector<QByteArray> names;
        for (const QString& path : paths)
            names.push_back(QFile::encodeName(path));
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only calls that are safe after a fork of a threaded process.
            for (const QByteArray& name : names) {
                const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
                if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                    ::_exit(1);
            }
            (void)!::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        locked_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~WritingProcess() { end(); }

    bool locked() const { return locked_; }
    // Killed, as a crash or a kill ends a run: nothing is cleaned up, the locks go with the process.
    void end()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

} // namespace

TEST(PartialFiles, RemovesWhatEarlierRunsLeftOfTheirArrivalsAndNothingThatOnlyLooksLikeIt)
{
    testsupport::ScopedDownloads downloads;
    const QString d = downloads.path();

    // Left by runs that ended before they could clean up: a receive, a web download (its reserved
    // place and the engine's file beside it), and a download folder of an earlier version.
    const QString receiving = platform::receivingFileName(0x0123456789abcdefULL);
    EXPECT_EQ(receiving, ".收到的文件-0123456789abcdef.part");
    write(d + "/" + receiving);
    QString error;
    QString reserved;
    {
        std::optional<DownloadLanding> landing = DownloadLanding::open("报告.pdf", &error);
        ASSERT_TRUE(landing) << error.toStdString();
        ASSERT_EQ(landing->stagingFolder(), d);
        reserved = landing->stagingName();
    }
    // The names a real landing takes, left behind as a killed run leaves them.
    write(d + "/" + reserved, {});
    write(d + "/" + reserved + DownloadLanding::kPartSuffix);
    ASSERT_TRUE(QDir().mkdir(d + "/.青苔坞下载中-Old123"));
    write(d + "/.青苔坞下载中-Old123/报告.pdf.crdownload");

    // The user's own, named much the same.
    const QStringList usersFiles = {".收到的文件-0123456789ABCDEF.part",
                                    ".收到的文件-0123456789abcde.part",
                                    "收到的文件-0123456789abcdef.part",
                                    ".收到的文件-0123456789abcdef.part.txt",
                                    ".青苔坞下载中-Qq11R",
                                    ".青苔坞下载中-Qq11Rr.download.txt",
                                    "青苔坞下载中-Qq11Rr",
                                    "notes.txt"};
    for (const QString& name : usersFiles)
        write(d + "/" + name);
    ASSERT_TRUE(QDir().mkpath(d + "/" + platform::receivingFileName(1) + "/inside"));
    ASSERT_TRUE(QFile::link(d + "/notes.txt", d + "/" + platform::receivingFileName(2)));
    ASSERT_TRUE(QFile::link(d + "/notes.txt", d + "/.青苔坞下载中-Link12"));
    ASSERT_TRUE(QDir().mkpath(d + "/.青苔坞下载中-Xy34Zw/sub"));
    ASSERT_TRUE(QDir().mkdir(d + "/.青苔坞下载中-Ab12Cd7"));
    write(d + "/.青苔坞下载中-Ab12Cd7/file");

    for (const QString& name : testsupport::folderEntries(d)) {
        ASSERT_TRUE(testsupport::makeHourOld(d + "/" + name));
        for (const QString& inner : testsupport::folderEntries(d + "/" + name))
            ASSERT_TRUE(testsupport::makeHourOld(d + "/" + name + "/" + inner));
    }

    EXPECT_EQ(sweep(d), 4);
    QStringList kept = usersFiles;
    kept << platform::receivingFileName(1) << platform::receivingFileName(2) << ".青苔坞下载中-Link12"
         << ".青苔坞下载中-Xy34Zw"
         << ".青苔坞下载中-Ab12Cd7";
    kept.sort();
    EXPECT_EQ(testsupport::folderEntries(d), kept);
    EXPECT_EQ(testsupport::folderEntries(d + "/.青苔坞下载中-Xy34Zw"), QStringList{"sub"});
    EXPECT_EQ(testsupport::readFile(d + "/notes.txt"), "partial");
}

TEST(PartialFiles, WhatAnotherRunningCopyIsWritingStaysWhateverItsAge)
{
    testsupport::ScopedDownloads downloads;
    const QString d = downloads.path();
    struct Case {
        QString name;
        bool locked; // by the other copy
        bool hourOld;
        bool kept;
    };
    const QString place = ".青苔坞下载中-Ab12Cd";
    const QString freePlace = ".青苔坞下载中-Ef34Gh";
    const std::vector<Case> cases = {
        // A receive of the other copy that has been paused for an hour, and one of ours it no longer
        // writes, however new.
        {platform::receivingFileName(1), true, true, true},
        {platform::receivingFileName(2), false, false, false},
        {platform::receivingFileName(3), false, true, false},
        // A web download of the other copy: its place is marked, the engine's file beside it is not.
        {place, true, true, true},
        {place + DownloadLanding::kPartSuffix, false, true, true},
        // The engine has just put a finished file in an unmarked place; the window is about to move it.
        {freePlace, false, false, true},
        {freePlace + DownloadLanding::kPartSuffix, false, true, false},
    };
    QStringList lockedPaths;
    for (const Case& c : cases) {
        write(d + "/" + c.name);
        if (c.hourOld) {
            ASSERT_TRUE(testsupport::makeHourOld(d + "/" + c.name));
        }
        if (c.locked)
            lockedPaths << d + "/" + c.name;
    }
    WritingProcess other(lockedPaths);
    ASSERT_TRUE(other.locked());

    EXPECT_EQ(sweep(d), 3);
    for (const Case& c : cases) {
        EXPECT_EQ(QFile::exists(d + "/" + c.name), c.kept) << c.name.toStdString();
    }

    // Once the other copy has ended, whatever it left goes too.
    other.end();
    EXPECT_EQ(sweep(d), 3);
    EXPECT_EQ(testsupport::folderEntries(d), QStringList{freePlace});
}

TEST(PartialFiles, AWebDownloadKeepsItsPlaceMarkedUntilItLandsOrIsDropped)
{
    testsupport::ScopedDownloads downloads;
    const QString d = downloads.path();
    QString error;
    std::optional<DownloadLanding> landing = DownloadLanding::open("报告.pdf", &error);
    ASSERT_TRUE(landing) << error.toStdString();
    const QString place = d + "/" + landing->stagingName();
    write(place + DownloadLanding::kPartSuffix);
    ASSERT_TRUE(testsupport::makeHourOld(place));
    ASSERT_TRUE(testsupport::makeHourOld(place + DownloadLanding::kPartSuffix));

    EXPECT_EQ(sweep(d), 0);
    EXPECT_TRUE(QFile::exists(place));
    EXPECT_TRUE(QFile::exists(place + DownloadLanding::kPartSuffix));

    // Moved, it still holds its mark.
    std::optional<DownloadLanding> moved = std::move(landing);
    landing = std::nullopt;
    EXPECT_EQ(sweep(d), 0);
    moved.reset();
    EXPECT_TRUE(testsupport::folderEntries(d).isEmpty());
}

TEST(PartialFiles, AWebDownloadWhoseWriterEndedGoesAtOnceUnlessAProcessStillHoldsIt)
{
    testsupport::ScopedDownloads downloads;
    const QString d = downloads.path();
    const QString place = QStringLiteral(".青苔坞下载中-Ab12Cd");
    // As a helper killed a moment ago leaves them: new, unlocked.
    write(d + "/" + place, {});
    write(d + "/" + place + DownloadLanding::kPartSuffix);
    EXPECT_EQ(platform::removeWebDownload(d, place), 2);
    EXPECT_TRUE(testsupport::folderEntries(d).isEmpty());

    // Still held by a running process: it stays until that process has gone.
    write(d + "/" + place, {});
    write(d + "/" + place + DownloadLanding::kPartSuffix);
    {
        WritingProcess writer({d + "/" + place});
        ASSERT_TRUE(writer.locked());
        EXPECT_EQ(platform::removeWebDownload(d, place), 0);
        EXPECT_EQ(testsupport::folderEntries(d).size(), 2);
    }
    EXPECT_EQ(platform::removeWebDownload(d, place), 2);

    // Nothing but a download's place is taken, and no link is followed.
    write(d + "/notes.txt");
    ASSERT_TRUE(QFile::link(d + "/notes.txt", d + "/.青苔坞下载中-Link12"));
    for (const QString& name :
         {QStringLiteral("notes.txt"), QStringLiteral("../notes.txt"), QStringLiteral(".青苔坞下载中-Link12"),
          QStringLiteral(".青苔坞下载中-Ab12Cd.download"), QString()})
        EXPECT_EQ(platform::removeWebDownload(d, name), 0) << name.toStdString();
    EXPECT_EQ(testsupport::folderEntries(d), (QStringList{".青苔坞下载中-Link12", "notes.txt"}));
}
