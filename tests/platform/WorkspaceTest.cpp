#include "platform/Workspace.h"
#include "platform/DownloadsFolder.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(Workspace, CopyTextReplacesTheClipboard)
{
    platform::DesktopWorkspace workspace;
    QGuiApplication::clipboard()->setText("old");
    workspace.copyText("http://192.168.1.5:1234/abc#k=00");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://192.168.1.5:1234/abc#k=00");
}

TEST(DownloadsFolder, IsTheDesktopsDownloadsFolderUnlessOneIsInstalled)
{
    EXPECT_EQ(platform::DownloadsFolder::shared().path(), QDir::homePath() + "/Downloads");
    struct Fixed : platform::DownloadsFolder {
        QString path() const override { return "/srv/in"; }
    } fixed;
    platform::DownloadsFolder::install(&fixed);
    EXPECT_EQ(platform::DownloadsFolder::shared().path(), "/srv/in");
    platform::DownloadsFolder::install(nullptr);
}
