#pragma once

#include "OursHooks.h"

#include <QByteArray>
#include <QList>

namespace zs::bench {

// `run [--entries N] [--tree DIR] [--json FILE]`
struct RunOptions {
    qint64 entries = 1000000; // of a generated tree
    QByteArray tree;          // an existing tree to measure, or where to generate one
    QByteArray jsonPath;      // defaults to bench-results.json in the data home
};

// Throws UsageError for a wrong command line.
RunOptions parseRunOptions(const QList<QByteArray>& args);

// The whole benchmark: our side through `hooks`, the peers (plocate's updatedb and
// queries, find) as child processes, medians of 5 runs after one warm-up. Prints the
// markdown table on standard output and writes the same figures as JSON. A missing or
// failing peer shows as unavailable with a note; it does not fail the run. Returns the
// exit status: 0, or 1 when the tree cannot be made or the JSON not written.
int runBenchmark(const RunOptions& options, const QByteArray& dataHome, const OursHooks& hooks);

} // namespace zs::bench
