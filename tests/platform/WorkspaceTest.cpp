#include "platform/Workspace.h"
#include "platform/DownloadsFolder.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

// Takes the addresses QDesktopServices would hand to xdg-open.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

} // namespace

TEST(Workspace, CopyTextReplacesTheClipboard)
{
    platform::DesktopWorkspace workspace;
    QGuiApplication::clipboard()->setText("old");
    workspace.copyText("http://192.168.1.5:1234/abc#k=00");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://192.168.1.5:1234/abc#k=00");
}

TEST(Workspace, AnAddressReachesTheDesktopWithoutItsUserAndPassword)
{
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    platform::DesktopWorkspace workspace;
    workspace.openUrl(QUrl("https://alice:hunter2@elsewhere.example/a?b#c"));
    workspace.openUrl(QUrl("http://bob@elsewhere.example/"));
    workspace.openUrl(QUrl("mailto:mayor@town.example"));
    for (const char* scheme : {"http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(catcher.urls, (QList<QUrl>{QUrl("https://elsewhere.example/a?b#c"), QUrl("http://elsewhere.example/"),
                                         QUrl("mailto:mayor@town.example")}));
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

#include "WorkspaceTest.moc"
