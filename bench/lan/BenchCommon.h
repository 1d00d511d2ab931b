#pragma once

#include "platform/Crypto.h"

#include <QProcess>
#include <QString>
#include <QTextStream>

// What the parts of lan_bench share: the output, test files, the machine's load, the peers measured
// against, and a sender in a child process of its own.
namespace lanbench {

QTextStream& out();

// A file of `mib` MiB of bytes that do not repeat within a chunk.
bool writeFile(const QString& path, qint64 mib);

// The machine's load, printed with the results: on a busy machine the threads of the server, curl and
// openssl compete for cores and the ratios say little.
QString loadAverage();

// What `openssl speed -evp aes-256-gcm` reports for 16 KiB blocks on one core, in bytes a second; 0
// when it cannot be run.
double opensslGcmBytesPerSecond();

// Seconds of CPU this process has used so far (all its threads).
double processCpuSeconds();

// The sender as a child (this program with --serve <file>): shares the file on 127.0.0.1, prints the
// full link, runs until ended.
int serveMain(const QString& file);

// A sender in a child process of its own, so its memory is its own.
struct Sender {
    QProcess process;
    QString link;
    quint16 port = 0;
    platform::SymmetricKey key;

    explicit Sender(const QString& file);
    ~Sender();
    // The most memory the sender has held so far, in MiB (from /proc).
    double peakMiB() const;
    QString base() const { return link.left(link.indexOf('#')); }
    // A request for the share, as a peer sends it.
    QByteArray request() const;
};

} // namespace lanbench
