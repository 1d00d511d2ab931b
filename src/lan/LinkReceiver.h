#pragma once

#include "lan/HttpReply.h"
#include "lan/LanTransfer.h"
#include "lan/SealedStream.h"

#include <QAbstractSocket>
#include <QFile>
#include <QObject>
#include <QUrl>
#include <functional>

class QTcpSocket;
class QTimer;

namespace lan {

// One fetch of a link, from the request to the saved file, on the receiving thread. Speaks HTTP/1.1
// itself over a plain TCP connection (no proxy, no redirects, no compression): a GET for the link's
// path, then the answer read by ReplyReader, whose head may take at most 64 KiB and must be complete
// within `timeout` seconds of the request, and which may not fall silent for `timeout` seconds. The
// body is opened frame by frame as it arrives and written to a hidden temporary file in the Downloads
// folder (created new, never through a link, marked as being written); once the body is complete the
// file gets its free name. Any failure removes the temporary file. Reports once through `done` with a
// text that says what happened, then deletes itself. A sender that answers "503" is busy: with `again`,
// the fetch hands over to it the seconds to wait before the next try (what the sender's Retry-After
// says, from 1 to 10, else 2) instead of reporting; without, it says that the sender stayed busy.
class LinkReceiver : public QObject {
public:
    // Tries in all that a fetch gives a busy sender.
    static constexpr int kBusyTries = 4;
    using Again = std::function<void(double seconds)>;

    LinkReceiver(const QUrl& url, std::optional<platform::SymmetricKey> key, double timeout,
                 LanTransfer::Done done, LanTransfer::Progress progress, Again again, QObject* parent);
    ~LinkReceiver() override;

    void start();

private:
    void onConnected();
    void onData();
    void onEnded();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSilence();
    void onHeadOverdue();
    // The head has arrived: refuses what is not our body, or gets ready to open it.
    bool acceptHead();
    bool takeBody(const char* data, qint64 n);
    bool openTemp();
    void removeTemp();
    QString readerFailure() const;
    QString writeFailure() const;
    // Stops listening to the connection and goes away once the event loop gets to it.
    void end();
    void fail(const QString& text);
    void busy(std::optional<qint64> retryAfter);
    void complete();
    void succeed(const QString& path);

    QUrl url_;
    std::optional<platform::SymmetricKey> key_;
    double timeout_;
    LanTransfer::Done done_;
    LanTransfer::Progress progress_;
    Again again_;
    QTcpSocket* socket_ = nullptr;
    QTimer* silence_ = nullptr;   // no byte for `timeout`
    QTimer* headTimer_ = nullptr; // the head not complete `timeout` after the request
    ReplyReader reader_;
    QString folder_;
    QFile temp_;
    bool madeTemp_ = false; // temp_ names a file this fetch created and still owns
    int tempTicket_ = -1;   // temp_ as remembered for the end of the run (platform::rememberPartialFile)
    std::unique_ptr<FrameOpener> opener_;
    int writeError_ = 0;       // errno of a failed write
    bool headChecked_ = false; // acceptHead() has run
    bool finished_ = false;
};

} // namespace lan
