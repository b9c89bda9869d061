#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

namespace zs::bench {

// Peak resident memory of this process in bytes so far (VmHWM, or getrusage's
// ru_maxrss where /proc is not readable).
qint64 peakResidentBytes();

// Resets the peak that peakResidentBytes reports to the current resident size, so that
// one phase (a rebuild) can be measured after an earlier, larger one. False when the
// kernel does not allow it; the peak then still covers the earlier phases.
bool resetPeakResident();

// Resident memory of this process now, and the part of it that is pages of one file
// mapped into it (from /proc/self/smaps); both 0 where that cannot be read.
struct ResidentSplit {
    qint64 totalBytes = 0;
    qint64 fileBytes = 0;      // pages of the given file
    qint64 anonymousBytes = 0; // heap, stacks and other memory of no file
};
ResidentSplit residentNow(const QByteArray& mappedFile);

// The result of one child process run.
struct ChildRun {
    bool started = false;
    int exitCode = -1;            // -1 when the child was killed by a signal
    double seconds = 0;           // wall time from spawn to reaped
    qint64 peakResidentBytes = 0; // the child's ru_maxrss from wait4
    QByteArray output;            // standard output when captured
    QByteArray errorOutput;       // standard error (always captured)
    QString error;                // why it could not start

    bool succeeded() const { return started && exitCode == 0; }
    // One line saying how the run failed, for notes and messages.
    QString failureText() const;
};

// Runs `argv` (argv[0] looked up in PATH) with standard input from /dev/null, standard
// output captured when `captureOutput` and sent to /dev/null otherwise, and waits
// for it. Blocks the calling thread.
ChildRun runChild(const QList<QByteArray>& argv, bool captureOutput);

// The absolute path of an executable found in PATH, or empty.
QByteArray findExecutable(const QByteArray& name);

// A number of timed runs after some untimed warm-up runs.
struct Timing {
    std::vector<double> seconds; // the timed runs, in the order they ran
    double median() const;       // the middle run (mean of the middle two for an even count)
    double minimum() const;
};

// One trial of a measurement: its seconds, or none when the trial failed (then the
// trial sets `failure`).
using Trial = std::function<std::optional<double>(QString& failure)>;

// Runs `trial` `warmups` times untimed, then `runs` times; none and `failure` set as
// soon as one trial fails.
std::optional<Timing> measure(int warmups, int runs, const Trial& trial, QString& failure);

// A trial that runs one child process and takes its wall time; `peak` (when given)
// is raised to the child's peak resident memory. The trial fails on an exit code
// other than 0 and `alsoSucceeds` (plocate exits with 1 when nothing matches).
Trial childTrial(const QList<QByteArray>& argv, qint64* peak = nullptr, int alsoSucceeds = 0);

// Wall seconds of one call of `work`.
double timeCall(const std::function<void()>& work);

} // namespace zs::bench
