#include "web/ZellWindow.h"

#include "platform/Workspace.h"
#include "session/Log.h"

#include <QWebEngineDownloadRequest>

// The web window's downloads: what the user asked for is written under a hidden name in the Downloads
// folder and moved to its cleaned, free name when it is complete (DownloadLanding).

namespace {

// Why a download stopped, in the user's words. The engine's reasons come in ranges: file (1-19),
// network (20-29), server (30-39), user (40-49); some of its numbers have no name in Qt's list.
QString interruptText(const QWebEngineDownloadRequest* download)
{
    using R = QWebEngineDownloadRequest;
    const int reason = download->interruptReason();
    switch (reason) {
    case R::FileAccessDenied:
        return QStringLiteral("没有权限写文件");
    case R::FileNoSpace:
        return QStringLiteral("磁盘满了");
    case R::FileNameTooLong:
        return QStringLiteral("文件名太长");
    case R::FileTooLarge:
        return QStringLiteral("文件太大");
    case R::NetworkTimeout:
        return QStringLiteral("网络超时，文件没下完");
    default:
        break;
    }
    if (reason >= 1 && reason < 20)
        return QStringLiteral("文件写不进去");
    if (reason >= 20 && reason < 30)
        return QStringLiteral("网络断了，文件没下完");
    if (reason >= 30 && reason < 40)
        return QStringLiteral("服务器出了问题，文件没下完");
    return QStringLiteral("下载被取消了");
}

} // namespace

void ZellWindowController::downloadRequested(QWebEngineDownloadRequest* download)
{
    if (download->page() != page_)
        return;
    auto it = downloadDest_.find(download->id());
    if (it == downloadDest_.end()) {
        // A file is saved when the user asked for it: the link the user clicked that turned out to be a
        // file, or the download link the user clicked. A page's script cannot fill the Downloads folder.
        if (!clicked_.downloads(download->url())) {
            Log::write(QStringLiteral("没有保存页面自己要下的文件：") + loggedAddress(download->url()));
            download->cancel();
            return;
        }
        QString error;
        std::optional<DownloadLanding> landing = DownloadLanding::open(download->suggestedFileName(), &error);
        if (!landing) {
            Log::write(QStringLiteral("下载失败：") + error);
            download->cancel();
            return;
        }
        it = downloadDest_.emplace(download->id(), DownloadEntry{nullptr, std::move(*landing)}).first;
        Q_EMIT downloadsChanged();
    }
    // The engine resumes a download that the network broke off as a new request of the same id; it goes
    // on under the same hidden name, where the part already received is.
    DownloadEntry& entry = it->second;
    entry.request = download;
    download->setDownloadDirectory(entry.landing.stagingFolder());
    download->setDownloadFileName(entry.landing.stagingName());
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, [this, download = QPointer(download)] {
        if (download)
            downloadChanged(download);
    });
    download->accept();
}

QList<ZellWindowController::DownloadUnderWay> ZellWindowController::downloadsUnderWay() const
{
    QList<DownloadUnderWay> out;
    for (const auto& [id, entry] : downloadDest_)
        out << DownloadUnderWay{id, entry.landing.stagingName(), entry.landing.proposedName()};
    return out;
}

void ZellWindowController::downloadChanged(QWebEngineDownloadRequest* download)
{
    const auto it = downloadDest_.find(download->id());
    if (it == downloadDest_.end() || it->second.request != download)
        return;
    switch (download->state()) {
    case QWebEngineDownloadRequest::DownloadRequested:
    case QWebEngineDownloadRequest::DownloadInProgress:
        return;
    case QWebEngineDownloadRequest::DownloadCompleted: {
        const PlacedFile placed = it->second.landing.land();
        downloadDest_.erase(it);
        if (placed.path.isEmpty()) {
            Log::write(QStringLiteral("下载失败：") + placed.error);
        } else {
            Log::write(QStringLiteral("下载完成：") + placed.path);
            platform::Workspace::shared().revealFile(placed.path);
        }
        break;
    }
    case QWebEngineDownloadRequest::DownloadCancelled:
    case QWebEngineDownloadRequest::DownloadInterrupted:
        downloadDest_.erase(it);
        // Dropped, the download takes the engine's part file along, after anything the engine still
        // does with it; until then a broken-off download would stay, to be resumed.
        download->deleteLater();
        Log::write(QStringLiteral("下载失败：") + interruptText(download));
        break;
    }
    Q_EMIT downloadsChanged();
}
