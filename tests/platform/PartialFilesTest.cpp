#include "platform/PartialFiles.h"
#include "support/FakeWorkspace.h"
#include "support/TestEnv.h"
#include "web/WebDownloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& bytes = "partial")
{
    ASSERT_TRUE(testsupport::writeFile(path, bytes)) << path.toStdString();
}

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

    // The user's own, named much the same; and a receive this run has just begun.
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
    const QString fresh = platform::receivingFileName(3);
    write(d + "/" + fresh);

    EXPECT_EQ(platform::removeStalePartials(d, QDateTime::currentMSecsSinceEpoch()), 4);
    QStringList kept = usersFiles;
    kept << platform::receivingFileName(1) << platform::receivingFileName(2) << ".青苔坞下载中-Link12"
         << ".青苔坞下载中-Xy34Zw" << ".青苔坞下载中-Ab12Cd7" << fresh;
    kept.sort();
    EXPECT_EQ(testsupport::folderEntries(d), kept);
    EXPECT_EQ(testsupport::folderEntries(d + "/.青苔坞下载中-Xy34Zw"), QStringList{"sub"});
    EXPECT_EQ(testsupport::readFile(d + "/notes.txt"), "partial");
}
