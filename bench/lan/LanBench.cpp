// lan_bench [--sizes 256,1024] [--runs 3] [--size 64] [--tries 10] [--only send|hostile]
//   Prints the figures of the LAN transfer's goals as ratios to peers measured in the same run:
//   - send: files of the given sizes (MiB) shared on 127.0.0.1 and downloaded with curl, the rate as
//     a ratio to `openssl speed -evp aes-256-gcm` at 16 KiB blocks (goal: at least 0.7), with the
//     sender's CPU per byte, what a client that only reads takes from it, and what curl takes from
//     senders that do no work of their own; and the receiver's peak memory for the smallest and the
//     largest size (goal: the same);
//   - hostile: a real download of --size MiB from 127.0.0.1 by the program's receiver, --tries times
//     with no load and under each hostile load from other loopback addresses, the worst as a ratio
//     to 5 s (goal: at most 1); and the sender's memory beside readers that take a trickle.
// lan_bench --receive <link> <folder>
//   A child: receives one link into the folder and prints its peak resident memory in KiB.
// lan_bench --serve <file>
//   A child: shares the file on 127.0.0.1, prints the full link, runs until ended.
#include "BenchCommon.h"
#include "HostileBench.h"
#include "SendBench.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace {

QString option(const QStringList& args, const QString& name, const QString& fallback)
{
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == "--receive")
        return lanbench::receiveMain(args.at(2), args.at(3));
    if (args.size() == 3 && args.at(1) == "--serve")
        return lanbench::serveMain(args.at(2));
    if (QStandardPaths::findExecutable("curl").isEmpty() ||
        QStandardPaths::findExecutable("openssl").isEmpty()) {
        lanbench::out() << "curl and openssl are needed" << Qt::endl;
        return 1;
    }

    QList<qint64> sizes;
    for (const QString& s : option(args, "--sizes", "256,1024").split(','))
        sizes << s.toLongLong();
    const int runs = option(args, "--runs", "3").toInt();
    const QString only = option(args, "--only", "");

    lanbench::out() << "load average at the start: " << lanbench::loadAverage() << Qt::endl;
    bool met = true;
    if (only.isEmpty() || only == "send")
        met = lanbench::sendMain(sizes, runs) && met;
    if (only.isEmpty() || only == "hostile")
        met = lanbench::hostileMain(option(args, "--size", "64").toLongLong(),
                                    option(args, "--tries", "10").toInt()) &&
              met;
    lanbench::out() << "load average at the end: " << lanbench::loadAverage() << Qt::endl;
    lanbench::out() << (met ? "all goals met" : "some goals NOT met") << Qt::endl;
    return 0;
}
