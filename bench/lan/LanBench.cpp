// lan_bench [--sizes 256,1024] [--runs 3]
//   Shares files of the given sizes (MiB) from a server on 127.0.0.1, downloads each with curl, and
//   reports the send rate as a ratio to `openssl speed -evp aes-256-gcm` at 16 KiB blocks measured in
//   the same run (goal: at least 0.7), and to what curl takes from senders that do no work of their
//   own. Then receives the smallest and the largest share in a child process each and reports the
//   child's peak memory (goal: the same for both sizes).
// lan_bench --receive <link> <folder>
//   The child: receives one link into the folder and prints its peak resident memory in KiB.
// lan_bench --hostile [--size 64] [--runs 3]
//   A legitimate download (curl from 127.0.0.1, its body opened and checked) with no load beside the
//   same under a flood from other loopback addresses standing for other machines: 1,000 connections
//   that send nothing and are made again whenever dropped (125 addresses), and 64 readers that ask for
//   a download and never read (4 addresses). Then the sender's peak memory: after one download alone,
//   and with 64 readers that take a trickle (8 addresses, all let in) for 10 s.
// lan_bench --serve <file>
//   The sender as a child: shares the file on 127.0.0.1, prints the full link, runs until ended.
#include "lan/HostilePeers.h"
#include "lan/LanTransfer.h"
#include "lan/SealedStream.h"
#include "platform/DownloadsFolder.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QTextStream out(stdout);

double opensslGcmBytesPerSecond()
{
    QProcess openssl;
    openssl.start("openssl", {"speed", "-evp", "aes-256-gcm", "-bytes", "16384", "-seconds", "3"});
    openssl.waitForFinished(120000);
    const QString text = QString::fromLocal8Bit(openssl.readAllStandardOutput());
    // The table's last line: "AES-256-GCM    4907941.89k" (thousands of bytes per second).
    const QRegularExpression row(R"(AES-256-GCM\s+([0-9.]+)k)", QRegularExpression::CaseInsensitiveOption);
    const auto match = row.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() * 1000.0 : 0.0;
}

bool writeFile(const QString& path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1048576, Qt::Uninitialized);
    quint32 x = 2463534242u;
    for (char& c : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    for (qint64 i = 0; i < mib; ++i) {
        block[0] = char(i);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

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

// The machine's load, printed with the results: on a busy machine the threads of the server, curl and
// openssl compete for cores and the ratios say little.
QString loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return QString::fromLatin1(file.readLine()).section(' ', 0, 2) +
           QString(" on %1 cores").arg(std::thread::hardware_concurrency());
}

// What curl takes from this machine's loopback when the sender does no work of its own, one connection
// per run: either the plain file handed to the kernel without a copy (sendfile), or one 1 MiB buffer
// sent again and again. The second is curl's limit here: the buffer stays warm in the sender's caches,
// where sendfile leaves curl to copy from page-cache pages that are cold, so a sender that has just
// sealed a frame can come out ahead of sendfile, but not of the warm buffer.
enum class PlainSender { Sendfile, WarmBuffer };
double plainRate(PlainSender sender, const QString& path, qint64 size, int runs)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener);
        return 0;
    }
    std::thread server([sender, listener, path, size, runs] {
        const QByteArray warm(1048576, 'w');
        for (int r = 0; r < runs; ++r) {
            const int c = ::accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            char request[4096];
            (void)!::recv(c, request, sizeof request, 0);
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) +
                                    "\r\nConnection: close\r\n\r\n";
            (void)!::send(c, head.constData(), size_t(head.size()), 0);
            if (sender == PlainSender::Sendfile) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
                off_t offset = 0;
                while (offset<size&& ::sendfile(c, fd, &offset, size_t(size - offset))> 0) {
                }
                ::close(fd);
            } else {
                for (qint64 sent = 0; sent < size;) {
                    const ssize_t n =
                        ::send(c, warm.constData() + sent % warm.size(),
                               size_t(std::min<qint64>(warm.size() - sent % warm.size(), size - sent)),
                               MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
            }
            ::close(c);
        }
    });
    const QString url = QString("http://127.0.0.1:%1/plain").arg(ntohs(addr.sin_port));
    double best = 0;
    for (int r = 0; r < runs; ++r)
        best = std::max(best, sendRate(url, size, size));
    server.join();
    ::close(listener);
    return best;
}

qint64 receiveInChild(const QString& link, const QString& folder)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--receive", link, folder});
    child.waitForFinished(-1);
    const QString text = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
    if (child.exitCode() != 0) {
        out << "  child failed: " << text << " " << QString::fromLocal8Bit(child.readAllStandardError())
            << Qt::endl;
        return -1;
    }
    return text.toLongLong();
}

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

int serveMain(const QString& file)
{
    LanTransfer::Setup setup;
    setup.listenAddress = QHostAddress::LocalHost;
    setup.interfaces = [] { return std::vector<platform::InterfaceAddress>{}; };
    LanTransfer lan(setup);
    lan.start();
    const auto share = lan.share(file);
    if (!share)
        return 1;
    out << share->link() << "#k=" << LanTransfer::hex(share->key) << Qt::endl;
    return QCoreApplication::exec();
}

// A sender in a child process of its own, so its memory is its own.
struct Sender {
    QProcess process;
    QString link;
    quint16 port = 0;
    platform::SymmetricKey key;

    explicit Sender(const QString& file)
    {
        process.start(QCoreApplication::applicationFilePath(), {"--serve", file});
        process.waitForReadyRead(30000);
        link = QString::fromLatin1(process.readLine()).trimmed();
        const auto parsed = LanTransfer::parse(link);
        if (parsed && parsed->key) {
            key = *parsed->key;
            port = quint16(QUrl(parsed->base).port());
        }
    }
    ~Sender()
    {
        process.kill();
        process.waitForFinished(10000);
    }
    // The most memory the sender has held so far, in MiB (from /proc).
    double peakMiB() const
    {
        QFile status(QString("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
        return -1;
    }
    QString base() const { return link.left(link.indexOf('#')); }
};

// Seconds one curl download takes (curl's own clock), or -1 unless the body arrived whole and opens
// to the file's bytes.
double timedDownload(const Sender& sender, const QByteArray& plain, const QString& bodyPath)
{
    QProcess curl;
    curl.start("curl", {"-sS", "--http1.1", "--noproxy", "*", "--max-time", "120", "-o", bodyPath, "-w",
                        "%{time_total}", sender.base()});
    curl.waitForFinished(-1);
    const double seconds = QString::fromLatin1(curl.readAllStandardOutput()).toDouble();
    QFile body(bodyPath);
    if (curl.exitCode() != 0 || !body.open(QIODevice::ReadOnly))
        return -1;
    const std::optional<QByteArray> opened = lan::openBody(body.readAll(), sender.key);
    return opened && *opened == plain ? seconds : -1;
}

QString seconds(const QList<double>& runs)
{
    QStringList texts;
    for (double s : runs)
        texts << (s < 0 ? QString("failed") : QString::number(s, 'f', 3));
    return texts.join(", ") + " s";
}

int hostileMain(qint64 mib, int runs)
{
    lantest::raiseOpenFileLimit(4096);
    QTemporaryDir dir;
    const QString path = dir.path() + "/share";
    if (!writeFile(path, mib)) {
        out << "cannot write " << path << Qt::endl;
        return 1;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray plain = file.readAll();
    const QString bodyPath = dir.path() + "/body";
    out << "load average at the start: " << loadAverage() << Qt::endl;

    {
        Sender sender(path);
        if (sender.port == 0) {
            out << "the sender did not start" << Qt::endl;
            return 1;
        }
        QList<double> quiet;
        for (int r = 0; r < runs; ++r)
            quiet << timedDownload(sender, plain, bodyPath);
        const QByteArray never = "GET /" + sender.base().section('/', -1).toLatin1() + " HTTP/1.1\r\n\r\n";
        QList<double> flooded;
        qint64 dropped = 0;
        {
            lantest::HostilePeers flood(sender.port,
                                        {{"127.0.1.1", 125, 8, {}, 0}, {"127.0.2.1", 4, 16, never, 0}});
            QElapsedTimer warm;
            warm.start();
            while (flood.reconnects() < 2000 && warm.elapsed() < 30000)
                QThread::msleep(50);
            for (int r = 0; r < runs; ++r)
                flooded << timedDownload(sender, plain, bodyPath);
            dropped = flood.reconnects();
        }
        out << QString("download of %1 MiB from 127.0.0.1, no load: %2").arg(mib).arg(seconds(quiet))
            << Qt::endl;
        out << QString("the same under 1,000 idle connections made again whenever dropped and 64 readers "
                       "that never read: %1 (the server dropped %2 flood connections meanwhile)")
                   .arg(seconds(flooded))
                   .arg(dropped)
            << Qt::endl;
    }

    {
        Sender sender(path);
        timedDownload(sender, plain, bodyPath);
        out << QString("sender's peak memory after one download alone: %1 MiB")
                   .arg(sender.peakMiB(), 0, 'f', 1)
            << Qt::endl;
    }
    {
        Sender sender(path);
        const QByteArray request = "GET /" + sender.base().section('/', -1).toLatin1() + " HTTP/1.1\r\n\r\n";
        const double before = sender.peakMiB();
        {
            lantest::HostilePeers slow(sender.port, {{"127.0.3.1", 8, 8, request, 4096}});
            QThread::sleep(10);
            out << QString("  %1 slow readers connected").arg(slow.connected()) << Qt::endl;
        }
        out << QString("sender's peak memory with 64 slow readers for 10 s: %1 MiB (%2 MiB before them)")
                   .arg(sender.peakMiB(), 0, 'f', 1)
                   .arg(before, 0, 'f', 1)
            << Qt::endl;
    }
    out << "load average at the end: " << loadAverage() << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == "--receive")
        return receiveMain(args.at(2), args.at(3));
    if (args.size() == 3 && args.at(1) == "--serve")
        return serveMain(args.at(2));

    QList<qint64> sizes = {256, 1024};
    int runs = 3;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == "--sizes") {
            sizes.clear();
            for (const QString& s : args.at(i + 1).split(','))
                sizes << s.toLongLong();
        } else if (args.at(i) == "--runs") {
            runs = args.at(i + 1).toInt();
        }
    }
    if (args.contains("--hostile")) {
        const qsizetype at = args.indexOf("--size");
        return hostileMain(at > 0 && at + 1 < args.size() ? args.at(at + 1).toLongLong() : 64, runs);
    }
    if (QStandardPaths::findExecutable("curl").isEmpty() ||
        QStandardPaths::findExecutable("openssl").isEmpty()) {
        out << "curl and openssl are needed" << Qt::endl;
        return 1;
    }

    QTemporaryDir dir;
    LanTransfer::Setup setup;
    setup.listenAddress = QHostAddress::LocalHost;
    setup.interfaces = [] { return std::vector<platform::InterfaceAddress>{}; };
    LanTransfer lan(setup);
    lan.start();

    out << "load average at the start: " << loadAverage() << Qt::endl;
    // The reference is measured again before each size and the best figure is kept, as the sends keep
    // their best run: a busy moment lowers neither side alone.
    double gcm = 0;
    QList<QString> links;
    bool allMet = true;
    for (qint64 mib : sizes) {
        gcm = std::max(gcm, opensslGcmBytesPerSecond());
        out << QString("openssl speed -evp aes-256-gcm, 16 KiB blocks, best so far: %1 MB/s")
                   .arg(gcm / 1e6, 0, 'f', 0)
            << Qt::endl;
        allMet = allMet && gcm > 0;
        const QString path = dir.path() + QString("/share-%1").arg(mib);
        if (!writeFile(path, mib)) {
            out << "cannot write " << path << Qt::endl;
            return 1;
        }
        const auto share = lan.share(path);
        const QString link = share->link();
        links << link + "#k=" + LanTransfer::hex(share->key);
        double best = 0;
        for (int r = 0; r < runs; ++r)
            best = std::max(best, sendRate(link, mib * 1048576, lan::framedLength(mib * 1048576)));
        const double sendfileRate = plainRate(PlainSender::Sendfile, path, mib * 1048576, runs);
        const double warmRate = plainRate(PlainSender::WarmBuffer, path, mib * 1048576, runs);
        const double ratio = gcm > 0 ? best / gcm : 0;
        allMet = allMet && ratio >= 0.7;
        out << QString("send %1 MiB over loopback (curl, best of %2): %3 MB/s, ratio %4 (goal >= 0.7)")
                   .arg(mib)
                   .arg(runs)
                   .arg(best / 1e6, 0, 'f', 0)
                   .arg(ratio, 0, 'f', 2)
            << Qt::endl;
        for (const auto& [what, rate] : {std::pair{"the plain file through sendfile", sendfileRate},
                                         std::pair{"a warm 1 MiB buffer sent again and again", warmRate}}) {
            out << QString("  for comparison, %1 to curl: %2 MB/s (ratio %3 to AES-GCM); the encrypted "
                           "stream reaches %4 of it")
                       .arg(what)
                       .arg(rate / 1e6, 0, 'f', 0)
                       .arg(gcm > 0 ? rate / gcm : 0, 0, 'f', 2)
                       .arg(rate > 0 ? best / rate : 0, 0, 'f', 2)
                << Qt::endl;
        }
    }

    // Receiving memory: the smallest and the largest share, each in a fresh process.
    const QString inbox = dir.path() + "/inbox";
    QDir().mkpath(inbox);
    QList<qint64> peaks;
    for (int i : {0, int(sizes.size()) - 1}) {
        const qint64 kib = receiveInChild(links.at(i), inbox);
        peaks << kib;
        out << QString("receive %1 MiB: peak memory %2 MiB").arg(sizes.at(i)).arg(kib / 1024.0, 0, 'f', 1)
            << Qt::endl;
    }
    if (peaks.size() == 2 && peaks.at(0) > 0) {
        const double growth = double(peaks.at(1) - peaks.at(0)) / 1024.0;
        const bool flat = growth < 8.0;
        allMet = allMet && flat;
        out << QString("receiving memory grows by %1 MiB from %2 to %3 MiB of file (goal: independent of "
                       "size) %4")
                   .arg(growth, 0, 'f', 1)
                   .arg(sizes.first())
                   .arg(sizes.last())
                   .arg(flat ? "met" : "NOT met")
            << Qt::endl;
    }
    out << "load average at the end: " << loadAverage() << Qt::endl;
    out << (allMet ? "all goals met" : "some goals NOT met") << Qt::endl;
    return 0;
}
