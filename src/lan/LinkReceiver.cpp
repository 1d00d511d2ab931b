#include "lan/LinkReceiver.h"

#include "kit/FileNames.h"
#include "platform/DownloadsFolder.h"
#include "platform/MainQueue.h"
#include "platform/PartialFiles.h"
#include "platform/Workspace.h"
#include "session/Log.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lan {

namespace {

// Enough for the socket to run ahead of the decryption a little; beyond it, TCP waits.
constexpr qint64 kReadBuffer = 2 * 1048576;
const QString kReceivedName = QStringLiteral("收到的文件");
// Closed before a single byte of answer: a sender that is full closes a newcomer so; nothing was lost.
const QString kNoAnswer = QStringLiteral("对面没有回应就断开了，可能对方正忙，过一会儿再试");
const QString kNotHttp = QStringLiteral("对面的回答看不懂，不像是在传文件");
const QString kEndlessHead = QStringLiteral("对面的回答头没完没了，不像是在传文件");
const QString kHalfHead = QStringLiteral("对面回答到一半就断开了，没给文件");
const QString kCut = QStringLiteral("对面中途断开了，文件没收完整");
const QString kNotOpened = QStringLiteral("解密失败，可能链接不完整");
const QString kNoKey = QStringLiteral("链接里缺密钥（# 后面那段）");
const QString kBusy = QStringLiteral("对面正忙，同时来下载的人太多；已经自动重试了 %1 次，请过一会儿再试")
                          .arg(LinkReceiver::kBusyTries - 1);
// Seconds between the tries with a busy sender when it does not say, and the bounds of what it says.
constexpr double kBusyWait = 2;
constexpr double kLeastBusyWait = 1;
constexpr double kMostBusyWait = 10;

QString silenceText(double seconds)
{
    return QStringLiteral("对面 %1 秒没有动静，连接超时了").arg(qRound(seconds));
}

QString notGivenText(int status)
{
    return QStringLiteral("对面没给文件（HTTP ") + QString::number(status) + QStringLiteral("）");
}

// Our sender never compresses: whatever did is not it, or stood in between.
QString compressedText(const QByteArray& coding)
{
    return QStringLiteral("对面发来的内容被压缩过（") + QString::fromLatin1(coding).left(40) +
           QStringLiteral("），不是本程序发出的文件");
}

} // namespace

LinkReceiver::LinkReceiver(const QUrl& url, std::optional<platform::SymmetricKey> key, double timeout,
                           LanTransfer::Done done, LanTransfer::Progress progress, Again again,
                           QObject* parent)
    : QObject(parent), url_(url), key_(std::move(key)), timeout_(timeout), done_(std::move(done)),
      progress_(std::move(progress)), again_(std::move(again)),
      reader_([this](const char* data, qint64 n) { return takeBody(data, n); })
{
}

LinkReceiver::~LinkReceiver()
{
    removeTemp();
}

void LinkReceiver::removeTemp()
{
    // Only a file this fetch made; removed while still open, so its mark holds until the name is gone.
    if (madeTemp_)
        ::unlink(QFile::encodeName(temp_.fileName()).constData());
    madeTemp_ = false;
    platform::forgetPartialFile(std::exchange(tempTicket_, -1));
    temp_.close();
}

void LinkReceiver::start()
{
    folder_ = platform::DownloadsFolder::shared().path();
    socket_ = new QTcpSocket(this);
    // The sender is on the local network: no proxy may see or redirect the request.
    socket_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    socket_->setReadBufferSize(kReadBuffer);
    silence_ = new QTimer(this);
    headTimer_ = new QTimer(this);
    for (QTimer* timer : {silence_, headTimer_}) {
        timer->setSingleShot(true);
        timer->setInterval(int(timeout_ * 1000));
    }
    connect(silence_, &QTimer::timeout, this, &LinkReceiver::onSilence);
    connect(headTimer_, &QTimer::timeout, this, &LinkReceiver::onHeadOverdue);
    connect(socket_, &QTcpSocket::connected, this, &LinkReceiver::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &LinkReceiver::onData);
    connect(socket_, &QTcpSocket::disconnected, this, &LinkReceiver::onEnded);
    connect(socket_, &QTcpSocket::errorOccurred, this, &LinkReceiver::onSocketError);
    silence_->start();
    socket_->connectToHost(url_.host(), quint16(url_.port(80)));
}

void LinkReceiver::onConnected()
{
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url_.hasQuery())
        target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
    if (url_.port() >= 0)
        host += ':' + QByteArray::number(url_.port());
    // The body is the stream of sealed frames as it is: no compression is asked for.
    socket_->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                   "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    silence_->start();
    headTimer_->start();
}

void LinkReceiver::onData()
{
    while (!finished_ && socket_->bytesAvailable() > 0) {
        silence_->start();
        const QByteArray bytes = socket_->read(kReadBuffer);
        if (!reader_.feed(bytes.constData(), bytes.size())) {
            fail(readerFailure()); // does nothing when the body's sink has failed already
            return;
        }
        if (reader_.headDone() && !headChecked_ && !acceptHead())
            return;
        if (reader_.bodyDone()) {
            complete();
            return;
        }
    }
}

void LinkReceiver::onEnded()
{
    if (finished_)
        return;
    onData(); // whatever arrived with the end
    if (finished_)
        return;
    if (!reader_.finish()) {
        if (reader_.fault() != ReplyReader::Fault::None)
            fail(readerFailure());
        else if (reader_.received() == 0)
            fail(kNoAnswer);
        else if (!reader_.headDone())
            fail(kHalfHead);
        else
            fail(kCut); // the body is shorter than promised (the sender stops early when the file shrank)
        return;
    }
    if (!headChecked_ && !acceptHead())
        return;
    complete();
}

void LinkReceiver::onSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        onEnded(); // a close or a reset by the peer
        return;
    case QAbstractSocket::ConnectionRefusedError:
        fail(QStringLiteral("连不上对面（对方拒绝连接），可能对方的程序没开，或者链接过期了"));
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(QStringLiteral("找不到对面的地址"));
        return;
    case QAbstractSocket::SocketTimeoutError:
        fail(silenceText(timeout_));
        return;
    default:
        fail(reader_.received() > 0 ? QStringLiteral("网络断了，文件没收完整")
                                    : QStringLiteral("网络出错了，文件没收成"));
    }
}

void LinkReceiver::onSilence()
{
    fail(silenceText(timeout_));
}

void LinkReceiver::onHeadOverdue()
{
    // Bytes keep coming, but never the end of the head.
    if (!reader_.headDone())
        fail(reader_.received() > 0 ? kEndlessHead : silenceText(timeout_));
}

bool LinkReceiver::acceptHead()
{
    headChecked_ = true;
    headTimer_->stop();
    const ReplyReader::Head& head = *reader_.head();
    if (head.status == 503) {
        busy(head.retryAfter);
        return false;
    }
    if (head.status != 200) {
        // Whatever else the server sends is of no use: no need to wait for it.
        fail(notGivenText(head.status));
        return false;
    }
    if (!head.coding.isEmpty()) {
        fail(compressedText(head.coding));
        return false;
    }
    // A body without a key is read and dropped, and refused when it has ended.
    if (!key_)
        return true;
    if (!openTemp())
        return false;
    opener_ = std::make_unique<FrameOpener>(
        *key_, head.length.value_or(-1),
        [this](const char* data, qint64 n) {
            errno = 0;
            if (temp_.write(data, n) == n)
                return true;
            writeError_ = errno;
            return false;
        },
        [this](qint64 done, qint64 total) {
            if (progress_)
                progress_(done, total);
        });
    return true;
}

bool LinkReceiver::takeBody(const char* data, qint64 n)
{
    if (!headChecked_ && !acceptHead())
        return false;
    if (!opener_ || opener_->feed(data, n))
        return true;
    fail(opener_->failure() == FrameOpener::Failure::SinkRefused ? writeFailure() : kNotOpened);
    return false;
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
        // A run ended at once by a second quit signal removes it too; remembered before it exists, so
        // no such signal can come between its making and its remembering. The name is random: nothing
        // else is there under it.
        tempTicket_ = platform::rememberPartialFile(temp_.fileName());
        // Unbuffered: a failed write is seen at once, with the system's reason still in errno.
        if (temp_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            // Marked as being written, so another copy's sweep leaves it; when such a sweep took the
            // name before the mark, the file is no longer ours to keep or remove.
            if (platform::markBeingWritten(temp_.handle(), temp_.fileName())) {
                madeTemp_ = true;
                return true;
            }
            temp_.close();
            platform::forgetPartialFile(std::exchange(tempTicket_, -1));
            continue;
        }
        platform::forgetPartialFile(std::exchange(tempTicket_, -1));
        if (!temp_.exists())
            break; // not a name clash: the folder itself refuses
    }
    if (!QFileInfo(folder_).isDir())
        fail(QStringLiteral("找不到下载文件夹：") + folder_);
    else
        fail(QStringLiteral("下载文件夹写不进去：") + folder_);
    return false;
}

QString LinkReceiver::readerFailure() const
{
    switch (reader_.fault()) {
    case ReplyReader::Fault::EndlessHead:
        return kEndlessHead;
    case ReplyReader::Fault::NotHttp:
    case ReplyReader::Fault::BadChunks:
        return kNotHttp;
    case ReplyReader::Fault::BodyRefused:
    case ReplyReader::Fault::None:
        break;
    }
    return kCut;
}

QString LinkReceiver::writeFailure() const
{
    const QString reason = writeError_ ? fileErrorText(writeError_) : QString();
    return reason.isEmpty() ? QStringLiteral("文件写不进去")
                            : QStringLiteral("文件写不进去（") + reason + QStringLiteral("）");
}

void LinkReceiver::complete()
{
    if (finished_)
        return;
    if (!key_) {
        fail(kNoKey);
        return;
    }
    if (!opener_->finish()) {
        fail(kNotOpened);
        return;
    }
    // Moved while still open, so its mark holds until it has left the hidden name.
    const PlacedFile placed = moveToFreeName(temp_.fileName(), folder_, kReceivedName);
    if (!placed.error.isEmpty()) {
        fail(placed.error);
        return;
    }
    madeTemp_ = false; // it has its final name now
    platform::forgetPartialFile(std::exchange(tempTicket_, -1));
    temp_.close();
    succeed(placed.path);
}

void LinkReceiver::end()
{
    finished_ = true;
    silence_->stop();
    headTimer_->stop();
    socket_->abort();
    deleteLater();
}

void LinkReceiver::fail(const QString& text)
{
    if (finished_)
        return;
    end();
    removeTemp();
    LanTransfer::Done done = std::move(done_);
    done({{}, LanTransfer::LanError{text}});
}

void LinkReceiver::busy(std::optional<qint64> retryAfter)
{
    if (!again_) {
        fail(kBusy);
        return;
    }
    end();
    const double seconds =
        retryAfter ? std::clamp(double(*retryAfter), kLeastBusyWait, kMostBusyWait) : kBusyWait;
    Again again = std::move(again_);
    again(seconds);
}

void LinkReceiver::succeed(const QString& path)
{
    end();
    const qint64 size = opener_->opened();
    Log::write(QStringLiteral("局域网：收到 ") + path + QStringLiteral("（") + QString::number(size) +
               QStringLiteral(" 字节）"));
    // Shown first, so a caller that moves `done` to the main queue finds the file already revealed.
    platform::MainQueue::shared().post([path] { platform::Workspace::shared().revealFile(path); });
    LanTransfer::Done done = std::move(done_);
    done({path, std::nullopt});
}

} // namespace lan
