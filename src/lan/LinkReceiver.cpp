#include "lan/LinkReceiver.h"

#include "kit/FileNames.h"
#include "platform/DownloadsFolder.h"
#include "platform/MainQueue.h"
#include "platform/PartialFiles.h"
#include "platform/Workspace.h"
#include "session/Log.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lan {

namespace {

// Enough for the network layer to run ahead of the decryption a little; beyond it, TCP waits.
constexpr qint64 kReadBuffer = 2 * 1048576;
constexpr int kIdleTimeoutMs = 30000;
const QString kReceivedName = QStringLiteral("收到的文件");
const QString kCut = QStringLiteral("对面中途断开了，文件没收完整");

} // namespace

LinkReceiver::LinkReceiver(const QUrl& url, std::optional<platform::SymmetricKey> key, LanTransfer::Done done,
                           LanTransfer::Progress progress, QObject* parent)
    : QObject(parent), url_(url), key_(std::move(key)), done_(std::move(done)), progress_(std::move(progress))
{
}

LinkReceiver::~LinkReceiver()
{
    removeTemp();
}

void LinkReceiver::removeTemp()
{
    // Only a file this fetch made: a name that clashed belongs to someone else.
    // Removed while still open, so its mark holds until the name is gone.
    if (madeTemp_)
        ::unlink(QFile::encodeName(temp_.fileName()).constData());
    madeTemp_ = false;
    temp_.close();
}

void LinkReceiver::start()
{
    folder_ = platform::DownloadsFolder::shared().path();
    manager_ = new QNetworkAccessManager(this);
    // The sender is on the local network: no proxy may see or redirect the request.
    manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request(url_);
    request.setTransferTimeout(kIdleTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The body is the stream of sealed frames as it is: naming the identity encoding keeps the network
    // library from asking for a compressed body, and from unpacking one that a server sends anyway.
    request.setRawHeader("Accept-Encoding", "identity");
    reply_ = manager_->get(request);
    reply_->setReadBufferSize(kReadBuffer);
    connect(reply_, &QNetworkReply::readyRead, this, &LinkReceiver::onData);
    connect(reply_, &QNetworkReply::finished, this, &LinkReceiver::onFinished);
}

QString LinkReceiver::transportText(int networkError, bool answered)
{
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连不上对面（对方拒绝连接），可能对方的程序没开，或者链接过期了");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到对面的地址");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("对面 30 秒没有动静，连接超时了");
    case QNetworkReply::RemoteHostClosedError:
        // Closed before any answer: the sender was too busy to take the request, nothing was lost.
        return answered ? kCut : QStringLiteral("对面没有回应就断开了，可能对方正忙，过一会儿再试");
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::UnknownContentError:
        return QStringLiteral("对面的回答看不懂，不像是在传文件");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("网络断了，文件没收完整");
    default:
        return QStringLiteral("网络出错了，文件没收成");
    }
}

bool LinkReceiver::openTemp()
{
    // A new file under a random name: O_EXCL refuses anything that exists, symbolic links included.
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned char random[8];
        if (!platform::secureRandom(random, sizeof random))
            break;
        quint64 bits = 0;
        std::memcpy(&bits, random, sizeof bits);
        temp_.setFileName(folder_ + u'/' + platform::receivingFileName(bits));
        // Unbuffered: a failed write is seen at once, with the system's reason still in errno.
        if (temp_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            // Marked as being written, so another copy's sweep leaves it; when such a sweep took the
            // name before the mark, the file is no longer ours to keep or remove.
            if (platform::markBeingWritten(temp_.handle(), temp_.fileName())) {
                madeTemp_ = true;
                return true;
            }
            temp_.close();
            continue;
        }
        if (!temp_.exists())
            break; // not a name clash: the folder itself refuses
    }
    if (!QFileInfo(folder_).isDir())
        fail(QStringLiteral("找不到下载文件夹：") + folder_);
    else
        fail(QStringLiteral("下载文件夹写不进去：") + folder_);
    return false;
}

bool LinkReceiver::startOpening()
{
    if (opener_)
        return true;
    if (!openTemp())
        return false;
    const qint64 total = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    opener_ = std::make_unique<FrameOpener>(
        *key_, total,
        [this](const char* data, qint64 n) {
            errno = 0;
            if (temp_.write(data, n) == n)
                return true;
            writeError_ = errno;
            return false;
        },
        [this](qint64 done, qint64 all) {
            if (progress_)
                progress_(done, all);
        });
    return true;
}

void LinkReceiver::onData()
{
    if (finished_)
        return;
    const QByteArray bytes = reply_->readAll();
    received_ += bytes.size();
    status_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status_ != 200) {
        // Whatever else the server sends is of no use: no need to wait for it.
        fail(QStringLiteral("对面没给文件（HTTP ") + QString::number(status_) + QStringLiteral("）"));
        return;
    }
    // A body without a key is read and dropped, and refused when it has ended.
    if (!key_)
        return;
    if (!startOpening())
        return;
    if (!opener_->feed(bytes)) {
        if (opener_->failure() == FrameOpener::Failure::SinkRefused)
            fail(writeFailure());
        else
            fail(QStringLiteral("解密失败，可能链接不完整"));
    }
}

void LinkReceiver::onFinished()
{
    if (finished_)
        return;
    const QVariant statusAttr = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    status_ = statusAttr.toInt();
    const QNetworkReply::NetworkError error = reply_->error();
    if (statusAttr.isValid() && status_ != 200) {
        fail(QStringLiteral("对面没给文件（HTTP ") + QString::number(status_) + QStringLiteral("）"));
        return;
    }
    if (error != QNetworkReply::NoError) {
        fail(transportText(error, statusAttr.isValid()));
        return;
    }
    if (!statusAttr.isValid()) {
        fail(QStringLiteral("对面没给文件（HTTP 0）"));
        return;
    }
    onData(); // whatever arrived with the end
    if (finished_)
        return;
    // The server stops early when the file shrank; the body is then shorter than it promised.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && received_ < length.toLongLong()) {
        fail(kCut);
        return;
    }
    if (!key_) {
        fail(QStringLiteral("链接里缺密钥（# 后面那段）"));
        return;
    }
    if (!startOpening()) // an empty body: an empty file
        return;
    if (!opener_->finish()) {
        fail(QStringLiteral("解密失败，可能链接不完整"));
        return;
    }
    // Moved while still open, so its mark holds until it has left the hidden name.
    const PlacedFile placed = moveToFreeName(temp_.fileName(), folder_, kReceivedName);
    if (!placed.error.isEmpty()) {
        fail(placed.error);
        return;
    }
    madeTemp_ = false; // it has its final name now
    temp_.close();
    succeed(placed.path);
}

QString LinkReceiver::writeFailure() const
{
    const QString reason = writeError_ ? fileErrorText(writeError_) : QString();
    return reason.isEmpty() ? QStringLiteral("文件写不进去")
                            : QStringLiteral("文件写不进去（") + reason + QStringLiteral("）");
}

void LinkReceiver::fail(const QString& text)
{
    if (finished_)
        return;
    finished_ = true;
    if (reply_ && reply_->isRunning())
        reply_->abort();
    removeTemp();
    LanTransfer::Done done = std::move(done_);
    deleteLater();
    done({{}, LanTransfer::LanError{text}});
}

void LinkReceiver::succeed(const QString& path)
{
    finished_ = true;
    const qint64 size = opener_->opened();
    Log::write(QStringLiteral("局域网：收到 ") + path + QStringLiteral("（") + QString::number(size) +
               QStringLiteral(" 字节）"));
    // Shown first, so a caller that moves `done` to the main queue finds the file already revealed.
    platform::MainQueue::shared().post([path] { platform::Workspace::shared().revealFile(path); });
    LanTransfer::Done done = std::move(done_);
    deleteLater();
    done({path, std::nullopt});
}

} // namespace lan
