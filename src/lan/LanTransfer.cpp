#include "lan/LanTransfer.h"

#include "lan/LinkReceiver.h"
#include "lan/ShareServer.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "session/Config.h"
#include "session/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

LanTransfer& LanTransfer::shared()
{
    static LanTransfer instance;
    static const bool stopsWithTheApplication = [] {
        // The threads end while the application object still exists; the object itself stays usable.
        qAddPostRoutine([] { instance.stopThreads(); });
        return true;
    }();
    (void)stopsWithTheApplication;
    return instance;
}

LanTransfer::LanTransfer() : LanTransfer(Setup{}) {}

LanTransfer::LanTransfer(Setup setup) : setup_(std::move(setup)) {}

LanTransfer::~LanTransfer()
{
    stopThreads();
}

void LanTransfer::stopThreads()
{
    // The server with its connections and downloads, and the fetches (which remove their temporary
    // files) are deleted on their own threads as those finish.
    for (QThread** thread : {&serverThread_, &receiveThread_}) {
        if (!*thread)
            continue;
        (*thread)->quit();
        (*thread)->wait();
        delete *thread;
        *thread = nullptr;
    }
    server_ = nullptr;
    receiveContext_ = nullptr;
}

void LanTransfer::runOnServer(const std::function<void()>& fn) const
{
    if (!server_)
        return;
    QMetaObject::invokeMethod(server_, fn, Qt::BlockingQueuedConnection);
}

void LanTransfer::start()
{
    // Marked first: a server that cannot start is not tried again in this run.
    if (started_)
        return;
    started_ = true;
    serverThread_ = new QThread;
    serverThread_->setObjectName(QStringLiteral("orlo.lan"));
    serverThread_->start();

    lan::ShareServer::Options options;
    options.address = setup_.listenAddress;
    options.port = setup_.listenPort;
    options.admission.maxConnections = setup_.maxConnections;
    options.headTimeout = setup_.headTimeout;
    options.nonces = setup_.random;
    server_ = new lan::ShareServer(options, [this](const QString& id) { return findShare(id); });
    server_->moveToThread(serverThread_);
    QObject::connect(serverThread_, &QThread::finished, server_, &QObject::deleteLater);

    QString error;
    quint16 port = 0;
    runOnServer([&] { port = server_->listen(&error); });
    if (port == 0) {
        Log::write(QStringLiteral("局域网：服务起不来 ") + error);
        return;
    }
    port_.store(port);
    Log::write(QStringLiteral("局域网：HTTP 服务在 ") + QString::number(port));
}

std::optional<LanTransfer::Share> LanTransfer::share(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Only a regular file can be served; a folder or a device would promise a body it cannot give.
    if (!S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::nullopt;

    unsigned char idBytes[16];
    if (!setup_.random(idBytes, sizeof idBytes))
        return std::nullopt;
    std::optional<platform::SymmetricKey> key = platform::SymmetricKey::random(setup_.random);
    if (!key)
        return std::nullopt;

    Share s;
    s.id = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(idBytes), sizeof idBytes).toHex());
    s.path = path;
    s.name = path.mid(path.lastIndexOf(u'/') + 1);
    s.size = st.st_size;
    s.key = *key;
    s.madeAt = platform::Clock::shared().nowMs();
    s.owner = this;
    {
        QMutexLocker lock(&sharesMutex_);
        shares_.append(s);
    }
    // The link without its key: the key never reaches the log.
    Log::write(QStringLiteral("局域网：挂上 ") + s.name + QStringLiteral("（") + QString::number(s.size) +
               QStringLiteral(" 字节）") + s.link());
    return s;
}

QList<LanTransfer::Share> LanTransfer::shares() const
{
    QMutexLocker lock(&sharesMutex_);
    return shares_;
}

std::optional<LanTransfer::Share> LanTransfer::findShare(const QString& id) const
{
    QMutexLocker lock(&sharesMutex_);
    for (const Share& s : shares_) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

void LanTransfer::fetch(const QString& link, Done done, Progress progress)
{
    const std::optional<Parsed> parsed = parse(link);
    if (!parsed) {
        done({{}, LanError{QStringLiteral("链接不对，应该长得像 http://192.168.1.5:12345/abcdef…")}});
        return;
    }
    if (!isPrivate(parsed->host)) {
        done({{}, LanError{QStringLiteral("只接收同一个局域网里的地址")}});
        return;
    }
    const QUrl url = Config::strictUrl(parsed->base);
    if (url.isEmpty()) {
        done({{}, LanError{QStringLiteral("链接解析失败")}});
        return;
    }
    if (!receiveThread_) {
        receiveThread_ = new QThread;
        receiveThread_->setObjectName(QStringLiteral("orlo.lan.receive"));
        receiveContext_ = new QObject;
        receiveContext_->moveToThread(receiveThread_);
        QObject::connect(receiveThread_, &QThread::finished, receiveContext_, &QObject::deleteLater);
        receiveThread_->start();
    }
    receive({receiveContext_, url, parsed->key, setup_.receiveTimeout, std::move(done), std::move(progress)},
            lan::LinkReceiver::kBusyTries);
}

void LanTransfer::receive(Fetch fetch, int tries)
{
    // The receiving thread's context is gone once the object has stopped its threads; so is the fetch.
    const QPointer<QObject> context = fetch.context;
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context,
        [fetch = std::move(fetch), tries]() mutable {
            lan::LinkReceiver::Again again;
            if (tries > 1) {
                // The wait is on the main queue, which tests can move on; the next try starts on this
                // thread again.
                again = [fetch, tries](double seconds) {
                    platform::MainQueue::shared().after(seconds,
                                                        [fetch, tries] { receive(fetch, tries - 1); });
                };
            }
            (new lan::LinkReceiver(fetch.url, fetch.key, fetch.timeout, fetch.done, fetch.progress,
                                   std::move(again), fetch.context))
                ->start();
        },
        Qt::QueuedConnection);
}

void LanTransfer::sweepIdleConnections()
{
    runOnServer([this] { server_->sweep(); });
}

int LanTransfer::connectionCount() const
{
    int count = 0;
    runOnServer([&] { count = server_->connectionCount(); });
    return count;
}

int LanTransfer::placesTaken() const
{
    int count = 0;
    runOnServer([&] { count = server_->placesTaken(); });
    return count;
}
