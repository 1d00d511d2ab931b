#pragma once

#include "lan/LanTransfer.h"
#include "lan/SealedStream.h"

#include <QFile>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace lan {

// One fetch of a link, from the request to the saved file, on the receiving thread. The body is opened
// frame by frame as it arrives and written to a temporary file in the Downloads folder (created new,
// never through a link); once the body is complete the file gets its free name. Any failure removes
// the temporary file. Reports once through `done`, then deletes itself.
class LinkReceiver : public QObject {
public:
    LinkReceiver(const QUrl& url, std::optional<platform::SymmetricKey> key, LanTransfer::Done done,
                 LanTransfer::Progress progress, QObject* parent);
    ~LinkReceiver() override;

    void start();

    // The Chinese text for a transfer that failed before or during the body; `answered`: the response
    // head had arrived.
    static QString transportText(int networkError, bool answered);

private:
    void onData();
    void onFinished();
    bool openTemp();
    void removeTemp();
    // Opens the temporary file and sets up the frame opener, once.
    bool startOpening();
    QString writeFailure() const;
    void fail(const QString& text);
    void succeed(const QString& path);

    QUrl url_;
    std::optional<platform::SymmetricKey> key_;
    LanTransfer::Done done_;
    LanTransfer::Progress progress_;
    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QString folder_;
    QFile temp_;
    bool madeTemp_ = false; // temp_ names a file this fetch created and still owns
    std::unique_ptr<FrameOpener> opener_;
    int writeError_ = 0; // errno of a failed write
    int status_ = 0;
    qint64 received_ = 0;
    bool finished_ = false;
};

} // namespace lan
