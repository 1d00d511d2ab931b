// Sending on loopback with curl as the client (and a client that only reads), against `openssl speed`
// in the same run, and the receiver's peak memory for two file sizes.
#include "SendBench.h"
#include "BenchCommon.h"

#include "lan/LanTransfer.h"
#include "lan/SealedStream.h"
#include "platform/DownloadsFolder.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lanbench {

namespace {

// Plaintext bytes per second of one curl download, by curl's own clock (from the start of the transfer
// to its end, so the start of the curl process is not counted); the body goes to /dev/null. 0 unless
// the whole body of `bodyBytes` arrived.
double sendRate(const QString& link, qint64 plainBytes, qint64 bodyBytes)
{
    QProcess curl;
    curl.start("curl", {"-sS", "--http1.1", "--noproxy", "*", "-o", "/dev/null", "-w",
                        "%{time_total} %{size_download}", link});
    curl.waitForFinished(-1);
    const QStringList measured = QString::fromLatin1(curl.readAllStandardOutput()).split(' ');
    if (curl.exitCode() != 0 || measured.size() != 2 || measured.at(1).toLongLong() != bodyBytes)
        return 0;
    const double seconds = measured.at(0).toDouble();
    return seconds > 0 ? plainBytes / seconds : 0;
}

// Plaintext bytes per second of one download by a client that does nothing but read, 1 MiB per call,
// timed from connecting to the end of the stream: what the sender gives when the client is not the
// limit (curl reads 100 KiB per call and writes out what it read). 0 unless the whole body came.
double readerRate(const QString& link, qint64 plainBytes, qint64 bodyBytes)
{
    const QUrl url(link);
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(url.port()));
    QElapsedTimer clock;
    clock.start();
    const QByteArray request = "GET " + url.path().toLatin1() + " HTTP/1.1\r\n\r\n";
    qint64 got = 0;
    if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(c, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        static std::vector<char> buffer(1048576);
        for (ssize_t n; (n = ::recv(c, buffer.data(), buffer.size(), 0)) > 0;)
            got += n;
    }
    ::close(c);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    return got >= bodyBytes && seconds > 0 ? plainBytes / seconds : 0;
}

// Serves `runs` plain downloads of `size` bytes on a loopback port of its own, in a thread.
class PlainServer {
public:
    enum class Kind { Sendfile, WarmBuffer };
    PlainServer(Kind kind, QString path, qint64 size, int runs);
    ~PlainServer();
    QString url() const { return QString("http://127.0.0.1:%1/plain").arg(port_); }

private:
    void serveOne(int c) const;
    Kind kind_;
    QString path_;
    qint64 size_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
};

PlainServer::PlainServer(Kind kind, QString path, qint64 size, int runs)
    : kind_(kind), path_(std::move(path)), size_(size)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, runs] {
        for (int r = 0; r < runs; ++r) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                return;
            serveOne(c);
            ::close(c);
        }
    });
}

PlainServer::~PlainServer()
{
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
}

void PlainServer::serveOne(int c) const
{
    char request[4096];
    (void)!::recv(c, request, sizeof request, 0);
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size_) + "\r\nConnection: close\r\n\r\n";
    (void)!::send(c, head.constData(), size_t(head.size()), 0);
    if (kind_ == Kind::Sendfile) {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
        off_t offset = 0;
        while (offset<size_&& ::sendfile(c, fd, &offset, size_t(size_ - offset))> 0) {
        }
        ::close(fd);
        return;
    }
    static const QByteArray warm(1048576, 'w');
    for (qint64 sent = 0; sent < size_;) {
        const qint64 at = sent % warm.size();
        const ssize_t n = ::send(c, warm.constData() + at,
                                 size_t(std::min<qint64>(warm.size() - at, size_ - sent)), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
}

// What curl takes from this machine's loopback when the sender does no work of its own, one connection
// per run: either the plain file handed to the kernel without a copy (sendfile), or one 1 MiB buffer
// sent again and again. The second is curl's limit here: the buffer stays warm in the sender's caches,
// where sendfile leaves curl to copy from page-cache pages that are cold, so a sender that has just
// sealed a frame can come out ahead of sendfile, but not of the warm buffer.
double plainRate(PlainServer::Kind kind, const QString& path, qint64 size, int runs)
{
    PlainServer server(kind, path, size, runs);
    double best = 0;
    for (int r = 0; r < runs; ++r)
        best = std::max(best, sendRate(server.url(), size, size));
    return best;
}

qint64 receiveInChild(const QString& link, const QString& folder)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--receive", link, folder});
    child.waitForFinished(-1);
    const QString text = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
    if (child.exitCode() != 0) {
        out() << "  child failed: " << text << " " << QString::fromLocal8Bit(child.readAllStandardError())
              << Qt::endl;
        return -1;
    }
    return text.toLongLong();
}

// Receiving memory: the smallest and the largest share, each in a fresh process. True when it does
// not grow with the size.
bool receivingMemory(const QList<qint64>& sizes, const QStringList& links, const QString& folder)
{
    QDir().mkpath(folder);
    QList<qint64> peaks;
    for (int i : {0, int(sizes.size()) - 1}) {
        const qint64 kib = receiveInChild(links.at(i), folder);
        peaks << kib;
        out() << QString("receive %1 MiB: peak memory %2 MiB").arg(sizes.at(i)).arg(kib / 1024.0, 0, 'f', 1)
              << Qt::endl;
    }
    if (peaks.at(0) <= 0 || peaks.at(1) <= 0)
        return false;
    const double growth = double(peaks.at(1) - peaks.at(0)) / 1024.0;
    const bool flat = growth < 8.0;
    out() << QString(
                 "receiving memory grows by %1 MiB from %2 to %3 MiB of file (goal: independent of size) %4")
                 .arg(growth, 0, 'f', 1)
                 .arg(sizes.first())
                 .arg(sizes.last())
                 .arg(flat ? "met" : "NOT met")
          << Qt::endl;
    return flat;
}

} // namespace

int receiveMain(const QString& link, const QString& folder)
{
    struct Folder : platform::DownloadsFolder {
        QString path() const override { return dir; }
        QString dir;
    } downloads;
    downloads.dir = folder;
    platform::DownloadsFolder::install(&downloads);
    int code = 1;
    LanTransfer lan;
    lan.fetch(link,
              [&code](const LanTransfer::FetchResult& r) {
                  platform::MainQueue::shared().post([&code, r] {
                      code = r.ok() ? 0 : 2;
                      if (!r.ok())
                          QTextStream(stdout) << r.error->msg << Qt::endl;
                      if (r.ok())
                          QFile::remove(r.file);
                      QCoreApplication::exit(code);
                  });
              },
              {});
    QCoreApplication::exec();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    if (code == 0)
        QTextStream(stdout) << usage.ru_maxrss << Qt::endl;
    return code;
}

bool sendMain(const QList<qint64>& sizes, int runs)
{
    QTemporaryDir dir;
    LanTransfer::Setup setup;
    setup.listenAddress = QHostAddress::LocalHost;
    setup.interfaces = [] { return std::vector<platform::InterfaceAddress>{}; };
    LanTransfer lan(setup);
    lan.start();

    // The reference is measured again before and after each size's sends and the best figure is kept,
    // as the sends keep their best run: a busy moment lowers neither side alone.
    double gcm = 0;
    QStringList links;
    bool allMet = true;
    for (qint64 mib : sizes) {
        gcm = std::max(gcm, opensslGcmBytesPerSecond());
        out() << QString("openssl speed -evp aes-256-gcm, 16 KiB blocks, best so far: %1 MB/s")
                     .arg(gcm / 1e6, 0, 'f', 0)
              << Qt::endl;
        const QString path = dir.path() + QString("/share-%1").arg(mib);
        if (gcm <= 0 || !writeFile(path, mib)) {
            out() << "cannot measure (openssl, or the file " << path << ")" << Qt::endl;
            return false;
        }
        const auto share = lan.share(path);
        if (!share) {
            out() << "cannot share " << path << Qt::endl;
            return false;
        }
        const QString link = share->link();
        links << link + "#k=" + LanTransfer::hex(share->key);
        double best = 0;
        const double cpuBefore = processCpuSeconds();
        for (int r = 0; r < runs; ++r)
            best = std::max(best, sendRate(link, mib * 1048576, lan::framedLength(mib * 1048576)));
        const double cpuPerByte = (processCpuSeconds() - cpuBefore) / double(runs * mib * 1048576);
        double reader = 0;
        for (int r = 0; r < runs; ++r)
            reader = std::max(reader, readerRate(link, mib * 1048576, lan::framedLength(mib * 1048576)));
        gcm = std::max(gcm, opensslGcmBytesPerSecond());
        out()
            << QString("openssl speed again after the sends, best so far: %1 MB/s").arg(gcm / 1e6, 0, 'f', 0)
            << Qt::endl;
        const double sendfileRate = plainRate(PlainServer::Kind::Sendfile, path, mib * 1048576, runs);
        const double warmRate = plainRate(PlainServer::Kind::WarmBuffer, path, mib * 1048576, runs);
        const double ratio = best / gcm;
        allMet = allMet && ratio >= 0.7;
        out()
            << QString(
                   "send %1 MiB over loopback (curl, best of %2): %3 MB/s, ratio %4 to AES-GCM (goal >= 0.7)")
                   .arg(mib)
                   .arg(runs)
                   .arg(best / 1e6, 0, 'f', 0)
                   .arg(ratio, 0, 'f', 2)
            << Qt::endl;
        out() << QString("  the sender's own CPU: %1 s per GB on all its threads, %2 x what openssl takes to "
                         "seal it")
                     .arg(cpuPerByte * 1e9, 0, 'f', 3)
                     .arg(cpuPerByte * gcm, 0, 'f', 2)
              << Qt::endl;
        out() << QString("  the encrypted stream to a client that only reads (best of %1): %2 MB/s (ratio %3 "
                         "to AES-GCM)")
                     .arg(runs)
                     .arg(reader / 1e6, 0, 'f', 0)
                     .arg(reader / gcm, 0, 'f', 2)
              << Qt::endl;
        for (const auto& [what, rate] : {std::pair{"the plain file through sendfile", sendfileRate},
                                         std::pair{"a warm 1 MiB buffer sent again and again", warmRate}}) {
            out() << QString("  for comparison, %1 to curl: %2 MB/s (ratio %3 to AES-GCM); the encrypted "
                             "stream reaches %4 of it")
                         .arg(what)
                         .arg(rate / 1e6, 0, 'f', 0)
                         .arg(rate / gcm, 0, 'f', 2)
                         .arg(rate > 0 ? best / rate : 0, 0, 'f', 2)
                  << Qt::endl;
        }
    }
    return receivingMemory(sizes, links, dir.path() + "/inbox") && allMet;
}

} // namespace lanbench
