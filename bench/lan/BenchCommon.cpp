/*
 * Supplies the LAN benchmarks with a test file, reference figures from openssl and the kernel, and
 * a sender running apart from the measuring process. Sender starts this same executable with
 * --serve; serveMain in the child shares the file and prints one line with link and key, which the
 * constructor waits for and parses. A port still 0 after construction means that no usable link
 * arrived, so callers check it first.
 */
#include "BenchCommon.h"

#include "lan/LanTransfer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace lanbench {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

bool writeFile(const QString& path, qint64 mib)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1048576, Qt::Uninitialized);
    // The fixed starting value gives the same bytes on every run; it must not be zero, or these
    // shifts and xors would yield nothing but zeros.
    quint32 x = 2463534242u;
    for (char& c : block) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    for (qint64 i = 0; i < mib; ++i) {
        // Only the first byte tells one MiB from another, and it wraps after 256: MiB 0 and MiB
        // 256 are identical.
        block[0] = char(i);
        if (file.write(block) != block.size())
            return false;
    }
    // On disk before anything is timed, so no send competes with the kernel writing the file back.
    return file.flush() && ::fsync(file.handle()) == 0;
}

QString loadAverage()
{
    QFile file("/proc/loadavg");
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return QString::fromLatin1(file.readLine()).section(' ', 0, 2) +
           QString(" on %1 cores").arg(std::thread::hardware_concurrency());
}

double opensslGcmBytesPerSecond()
{
    QProcess openssl;
    openssl.start("openssl", {"speed", "-evp", "aes-256-gcm", "-bytes", "16384", "-seconds", "3"});
    openssl.waitForFinished(120000);
    const QString text = QString::fromLocal8Bit(openssl.readAllStandardOutput());
    // The table's last line: "AES-256-GCM    4907941.89k" (thousands of bytes per second).
    const QRegularExpression row(R"(AES-256-GCM\s+([0-9.]+)k)", QRegularExpression::CaseInsensitiveOption);
    const auto match = row.match(text);
    // Output left empty because openssl did not start has no match either and gives 0.
    return match.hasMatch() ? match.captured(1).toDouble() * 1000.0 : 0.0;
}

double processCpuSeconds()
{
    struct rusage usage {};
    // RUSAGE_SELF leaves out child processes, so a Sender's work is not counted here.
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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
    // Qt::endl flushes the line; left in the buffer while exec() runs, it would keep the parent
    // waiting its full 30 seconds.
    out() << share->link() << "#k=" << LanTransfer::hex(share->key) << Qt::endl;
    return QCoreApplication::exec();
}

Sender::Sender(const QString& file)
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

Sender::~Sender()
{
    // The child stays in its event loop until killed; the wait lets it end before the QProcess is
    // destroyed.
    process.kill();
    process.waitForFinished(10000);
}

double Sender::peakMiB() const
{
    QFile status(QString("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // VmHWM is the peak resident memory in kB: 20480 gives 20 MiB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

QByteArray Sender::request() const
{
    // base() has already cut the link at the #, so the key stays out of the request.
    return "GET /" + base().section('/', -1).toLatin1() + " HTTP/1.1\r\n\r\n";
}

} // namespace lanbench
