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

    // Left by runs that ended before they could clean up: a receive, and a web download's folder.
    const QString receiving = platform::receivingFileName(0x0123456789abcdefULL);
    EXPECT_EQ(receiving, ".收到的文件-0123456789abcdef.part");
    write(d + "/" + receiving);
    QString error;
    std::optional<DownloadLanding> landing = DownloadLanding::open("报告.pdf", &error);
    ASSERT_TRUE(landing) << error.toStdString();
    write(landing->stagingFolder() + "/" + landing->stagingName());
    write(landing->stagingFolder() + "/报告.pdf.crdownload");
    // An empty one, under the name of a landing that is gone.
    const QString emptyLanding = DownloadLanding::open({}, &error)->stagingFolder();
    ASSERT_TRUE(QDir().mkdir(emptyLanding));

    // The user's own, named much the same; and a receive this run has just begun.
    const QStringList usersFiles = {".收到的文件-0123456789ABCDEF.part",
                                    ".收到的文件-0123456789abcde.part",
                                    "收到的文件-0123456789abcdef.part",
                                    ".收到的文件-0123456789abcdef.part.txt",
                                    ".青苔坞下载中-Qq11Rr",
                                    "notes.txt"};
    for (const QString& name : usersFiles)
        write(d + "/" + name);
    ASSERT_TRUE(QDir().mkpath(d + "/" + platform::receivingFileName(1) + "/inside"));
    ASSERT_TRUE(QFile::link(d + "/notes.txt", d + "/" + platform::receivingFileName(2)));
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

    EXPECT_EQ(platform::removeStalePartials(d, QDateTime::currentMSecsSinceEpoch()), 3);
    QStringList kept = usersFiles;
    kept << platform::receivingFileName(1) << platform::receivingFileName(2) << ".青苔坞下载中-Xy34Zw"
         << ".青苔坞下载中-Ab12Cd7" << fresh;
    kept.sort();
    EXPECT_EQ(testsupport::folderEntries(d), kept);
    EXPECT_EQ(testsupport::folderEntries(d + "/.青苔坞下载中-Xy34Zw"), QStringList{"sub"});
    EXPECT_EQ(testsupport::readFile(d + "/notes.txt"), "partial");
}
