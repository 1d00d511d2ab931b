#pragma once

#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>

// One office operation measured in a fresh copy of the benchmark program, so the time and the peak
// memory are that operation's own: the benchmark starts itself with "--one TOOL INPUT", and its main
// hands those arguments to childMain first.
namespace bench {

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0; // the operation's own, which other programs' load on the machine leaves alone
    long peakKiB = 0;
    int pages = 0; // of a PDF written; for "read", the characters read
    bool ok = false;

    // The best times and the highest peak of this and `other`.
    Measure better(const Measure& other) const
    {
        return {std::min(seconds, other.seconds), std::min(cpuSeconds, other.cpuSeconds),
                std::max(peakKiB, other.peakKiB), other.pages, ok || other.ok};
    }
};

// Runs the toolbox's operation `tool` on `input` once in a child; the tool "read" reads the document
// only. The operation's outputs are removed.
Measure inChild(const QString& tool, const QString& input);
// The same `rounds` times; the best time, the highest peak.
Measure bestInChild(const QString& tool, const QString& input, int rounds);

// The child's side: when `args` ask for one operation, runs it, prints what it measured and gives
// the exit code; otherwise nothing.
std::optional<int> childMain(const QStringList& args);

} // namespace bench
