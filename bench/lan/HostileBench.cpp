// A real download beside hostile peers on other loopback addresses, which stand for other machines.
#include "HostileBench.h"
#include "BenchCommon.h"

#include "lan/HostilePeers.h"
#include "lan/LanTransfer.h"
#include "platform/DownloadsFolder.h"
#include "platform/MainQueue.h"
#include "platform/Workspace.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace lanbench {

namespace {

using Group = lantest::HostilePeers::Group;

// The goal: a download is complete within this many seconds of its start.
constexpr double kLimit = 5;
// Bytes a slow reader takes every 50 ms: 7.5 KiB a second, just under the server's floor of 8.
constexpr int kJustUnderTheFloor = 384;
// Bytes a reader takes every 50 ms that reads about 16 KB a second: above the floor, and above what
// a newcomer could once displace.
constexpr int kSixteenKBps = 800;
// Their receive buffer: small, so what they read reaches the sender as a steady rate.
constexpr int kSmallBuffer = 8192;
// Seconds a user waits before trying again after a failed receive, in the phase where they do.
constexpr int kUserRetry = 2;

// A desktop that shows nothing: the received files are only checked.
class NoDesktop : public platform::Workspace {
public:
    bool openUrl(const QUrl&) override { return true; }
    void revealFile(const QString&) override {}
    void copyText(const QString&) override {}
};

// The program's own receiver, in this process, saving into a folder of its own.
class Receiver : public platform::DownloadsFolder {
public:
    Receiver()
    {
        platform::DownloadsFolder::install(this);
        platform::Workspace::install(&desktop_);
    }
    ~Receiver() override
    {
        platform::DownloadsFolder::install(nullptr);
        platform::Workspace::install(nullptr);
    }
    QString path() const override { return dir_.path(); }

    // Seconds from the start of the first fetch to the saved file, or -1 when it failed or the file is
    // not the shared one; `why` then says so. With `retryEvery`, a failed fetch is tried again that many
    // seconds later, as a user would, for up to a minute.
    double receive(const QString& link, const QByteArray& plain, QString* why, int retryEvery = 0)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (receiveOnce(link, plain, why))
                return timer.elapsed() / 1000.0;
            if (retryEvery == 0 || timer.elapsed() > 60000)
                return -1;
            QEventLoop wait;
            QTimer::singleShot(retryEvery * 1000, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }

private:
    // One fetch: whether it saved the shared file; `why` says why not.
    bool receiveOnce(const QString& link, const QByteArray& plain, QString* why)
    {
        QEventLoop loop;
        LanTransfer::FetchResult result;
        lan_.fetch(link,
                   [&](const LanTransfer::FetchResult& r) {
                       platform::MainQueue::shared().post([&, r] {
                           result = r;
                           loop.quit();
                       });
                   },
                   {});
        loop.exec();
        if (result.error) {
            *why = result.error->msg;
            return false;
        }
        QFile file(result.file);
        const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == plain;
        QFile::remove(result.file);
        if (!same)
            *why = QStringLiteral("the saved file is not the shared one");
        return same;
    }

    NoDesktop desktop_;
    QTemporaryDir dir_;
    LanTransfer lan_;
};

struct Load {
    QString what;
    std::vector<Group> groups;
    int retryEvery = 0; // seconds after which the real user tries again when a receive failed
    // Seconds the load runs before the first try: long enough for it to take every place and for its
    // downloads to stall; or only until it has taken them.
    int settle = 6;
};

std::vector<Load> loads(const QByteArray& request)
{
    return {
        {"1,000 idle sockets (125 addresses x 8), made again whenever closed",
         {{"127.0.1.1", 125, 8, {}, 0}}},
        {"64 valid requests never read, reopened at once (127.0.0.2-.9 x 8)",
         {{"127.0.0.2", 8, 8, request, 0}}},
        {"64 slow readers at 7.5 KiB/s, just under the floor (8 addresses x 8)",
         {{"127.0.3.1", 8, 8, request, kJustUnderTheFloor}}},
        {"a mix from 200 addresses: 1,000 idle (5 each), 64 never reading and 64 slow readers (one each)",
         {{"127.0.4.1", 200, 5, {}, 0},
          {"127.0.4.1", 64, 1, request, 0},
          {"127.0.4.65", 64, 1, request, kJustUnderTheFloor}}},
        {"64 readers at 16 KB/s, one from each of 64 addresses, reopened at once",
         {{"127.0.6.1", 64, 1, request, kSixteenKBps, kSmallBuffer}}},
        {"200 readers at 16 KB/s, one from each of 200 addresses, reopened at once",
         {{"127.0.7.1", 200, 1, request, kSixteenKBps, kSmallBuffer}}},
        {"64 valid requests never read, one from each of 64 addresses, reopened at once, that have just "
         "taken every place; the user tries again every 2 s after a failure",
         {{"127.0.8.1", 64, 1, request, 0}},
         kUserRetry,
         1},
    };
}

// Every try's time; the worst as a ratio to the limit. True when every try was within it.
bool report(const QString& what, const QList<double>& tries, const QString& failure)
{
    QStringList texts;
    double worst = 0;
    bool failed = false;
    for (double s : tries) {
        texts << (s < 0 ? QString("failed") : QString::number(s, 'f', 2));
        failed = failed || s < 0;
        worst = std::max(worst, s);
    }
    const bool met = !failed && worst <= kLimit;
    out() << what << Qt::endl;
    out() << "  tries: " << texts.join(", ") << " s" << (failure.isEmpty() ? QString() : " (" + failure + ")")
          << Qt::endl;
    out() << QString("  worst of %1: %2 s, ratio %3 to the 5 s limit (goal <= 1) %4")
                 .arg(tries.size())
                 .arg(failed ? QString("failed") : QString::number(worst, 'f', 2))
                 .arg(failed ? QString("-") : QString::number(worst / kLimit, 'f', 2))
                 .arg(met ? "met" : "NOT met")
          << Qt::endl;
    return met;
}

bool underLoads(const Sender& sender, const QByteArray& plain, int tries, qint64 mib)
{
    Receiver receiver;
    bool allMet = true;
    const auto tryAll = [&](const QString& what, const lantest::HostilePeers* flood, int retryEvery) {
        QList<double> times;
        QString failure;
        for (int t = 0; t < tries; ++t)
            times << receiver.receive(sender.link, plain, &failure, retryEvery);
        QString label =
            QString("download of %1 MiB from 127.0.0.1 by the program's receiver, %2").arg(mib).arg(what);
        if (flood)
            label +=
                QString(" (%1 hostile connections closed by the server meanwhile)").arg(flood->reconnects());
        allMet = report(label, times, failure) && allMet;
    };
    tryAll("no load", nullptr, 0);
    for (const Load& load : loads(sender.request())) {
        lantest::HostilePeers flood(sender.port, load.groups);
        QThread::sleep(load.settle);
        tryAll("under " + load.what, &flood, load.retryEvery);
    }
    return allMet;
}

void senderMemory(const QString& path, const QByteArray& plain)
{
    {
        Sender sender(path);
        Receiver receiver;
        QString failure;
        receiver.receive(sender.link, plain, &failure);
        out() << QString("sender's peak memory after one download alone: %1 MiB")
                     .arg(sender.peakMiB(), 0, 'f', 1)
              << Qt::endl;
    }
    Sender sender(path);
    const double before = sender.peakMiB();
    {
        lantest::HostilePeers slow(sender.port, {{"127.0.5.1", 8, 8, sender.request(), 4096}});
        QThread::sleep(10);
        out() << QString("  %1 slow readers connected").arg(slow.connected()) << Qt::endl;
    }
    out() << QString("sender's peak memory with 64 readers taking 80 KiB/s each for 10 s: %1 MiB (%2 MiB "
                     "before them)")
                 .arg(sender.peakMiB(), 0, 'f', 1)
                 .arg(before, 0, 'f', 1)
          << Qt::endl;
}

} // namespace

bool hostileMain(qint64 mib, int tries)
{
    lantest::raiseOpenFileLimit(4096);
    QTemporaryDir dir;
    const QString path = dir.path() + "/share";
    if (!writeFile(path, mib)) {
        out() << "cannot write " << path << Qt::endl;
        return false;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray plain = file.readAll();
    bool met = false;
    {
        Sender sender(path);
        if (sender.port == 0) {
            out() << "the sender did not start" << Qt::endl;
            return false;
        }
        met = underLoads(sender, plain, tries, mib);
    }
    senderMemory(path, plain);
    return met;
}

} // namespace lanbench
