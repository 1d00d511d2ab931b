/*
 * Carries one operation's figures from a child process back to the parent as a single line of
 * text. inChild starts the program again, childMain there passes the work to runOne, and inChild
 * splits the line that runOne prints into a Measure. bestInChild merges one such child per round
 * and gives up at the first that fails.
 */
#include "ChildRun.h"

#include "DocFixtures.h"
#include "documents/DocReader.h"
#include "documents/OfficeOps.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>
#include <sys/resource.h>

namespace bench {
namespace {

rusage usage()
{
    rusage out{};
    getrusage(RUSAGE_SELF, &out);
    return out;
}

double cpuSeconds(const rusage& u)
{
    // User plus system time: 1 s + 600000 µs and 2 s + 700000 µs give 3 + 1.3 = 4.3 s.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One operation, then "<seconds> <CPU seconds> <peak KiB> <pages or characters>".
int runOne(const QString& tool, const QString& input)
{
    const rusage before = usage();
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    QString written;
    if (tool == u"read") {
        const auto doc = OfficeCore::read(input);
        if (!doc)
            return 1;
        count = doc->characterCount();
    } else {
        const OfficeOps::Result result = OfficeOps::perform(tool, {input}, {}, [](const QString&) {});
        if (result.done.size() != 1)
            return 1;
        written = result.done.first();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const rusage after = usage();
    if (!written.isEmpty()) { // counted outside the time
        count = written.endsWith(u".pdf") ? fixtures::pageCount(written) : 0;
        QFile::remove(written);
    }
    // CPU time is a difference, which leaves out the process's start-up; the peak is a high-water
    // mark of the whole process, so it is printed as it stands. inChild expects exactly these four
    // fields, parted by single spaces.
    std::printf("%.3f %.3f %ld %d\n", seconds, cpuSeconds(after) - cpuSeconds(before), after.ru_maxrss,
                count);
    return 0;
}

} // namespace

Measure inChild(const QString& tool, const QString& input)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one"), tool, input});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(tool), child.readAllStandardError().constData());
        return {};
    }
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 4)
        return {};
    return {parts[0].toDouble(), parts[1].toDouble(), parts[2].toLong(), parts[3].toInt(), true};
}

Measure bestInChild(const QString& tool, const QString& input, int rounds)
{
    // The huge times lose to the first round's in better(), and ok stays false until a round is
    // merged, so zero rounds give no valid measure.
    Measure best{1e300, 1e300, 0, 0, false};
    for (int round = 0; round < rounds; ++round) {
        const Measure m = inChild(tool, input);
        if (!m.ok)
            return {};
        best = best.better(m);
    }
    return best;
}

std::optional<int> childMain(const QStringList& args)
{
    if (args.size() == 4 && args[1] == u"--one")
        return runOne(args[2], args[3]);
    return std::nullopt;
}

} // namespace bench
