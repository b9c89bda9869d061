#pragma once

#include <QByteArray>
#include <QList>

namespace zs::bench {

// `restart --tree TREE --changes N [--seed S]`
struct RestartOptions {
    QByteArray tree;    // absolute path of the indexed tree
    qint64 changes = 0; // offline changes made before the start
    quint64 seed = 1;   // which files they touch
};

RestartOptions parseRestartOptions(const QList<QByteArray>& args);

// Builds the index of the tree if it is empty (timed), times the walk alone, makes the
// changes while nothing runs, then times the index start-up until the index equals the
// tree again, watching from a search connection that it is never emptied meanwhile.
// Prints one JSON object. Call on the main thread with a QCoreApplication in place.
int runRestartCommand(const RestartOptions& options);

} // namespace zs::bench
