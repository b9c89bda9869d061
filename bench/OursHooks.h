#pragma once

#include "Core/Types/SearchModels.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>

namespace zs::bench {

// One figure of our side of the table: a value in its row's unit (seconds or bytes),
// or none with a note saying why.
struct Figure {
    std::optional<double> value;
    QString note;

    static Figure notMeasured() { return {std::nullopt, QStringLiteral("not measured")}; }
    static Figure of(double value, QString note = {}) { return {value, std::move(note)}; }
};

// What every measurement of a run knows.
struct BenchContext {
    QByteArray tree;     // absolute path of the tree that is indexed
    QByteArray dataHome; // absolute path of --data-home (HOME and XDG_* point below it)
    qint64 entries = 0;  // entries below the tree's root
    int warmups = 1;     // untimed runs before the timed ones
    int runs = 5;        // timed runs; figures are their medians
};

// The figures of rebuilding the index of the tree from scratch, `runs` times after
// `warmups` (each a full rebuild as the program runs it).
struct RebuildFigures {
    Figure seconds;             // median of the rebuilds
    Figure walkSeconds;         // median of the walk alone, without writing the index
    Figure peakResidentBytes;   // peak resident memory during one rebuild
    Figure databaseBytes;       // the index with its log, after the last rebuild
    std::optional<qint64> rows; // rows in the index after the last rebuild
};

// One query at the finished index: the first page plus the count, as the search view
// asks for them.
struct QueryCase {
    QByteArray id;          // stable key in the JSON
    QString label;          // text of the table's operation column
    SearchQuery query;      // text, parsed mode, filter and sort
    QByteArray peerPattern; // what plocate is asked for; empty when it has no match for it
    bool peerRegex = false;
    QString peerNote; // how plocate's answer differs (no sort, no filter)
};

struct QueryFigures {
    Figure seconds;              // median of first page plus count
    std::optional<qint64> total; // the count
};

// One change of the incremental part. `apply` makes the change in the tree (it runs
// at most once, by the hook, which starts its clock right before it); the change is
// visible when every path of `present` is in the index and none of `absent` is.
struct ChangeCase {
    QByteArray id;
    QString label;
    std::function<bool(QString& error)> apply;
    QList<QByteArray> present;
    QList<QByteArray> absent;
};

struct IndexFileFigures {
    Figure bytesAfterRebuild; // file and log
    Figure bytesNow;          // file and log
    Figure largestLogBytes;
};

// Our side of every measurement. The run calls `rebuild` first, then `query` for each
// query case and `idleSearchPeakResidentBytes`, then `change` for each change case in
// order (create, rename, delete; each case builds on the one before). All run on the
// main thread with a QCoreApplication in place and may run its event loop.
struct OursHooks {
    std::function<RebuildFigures(const BenchContext&)> rebuild;
    std::function<QueryFigures(const BenchContext&, const QueryCase&)> query;
    // Seconds from apply() until the index shows the change.
    std::function<Figure(const BenchContext&, const ChangeCase&)> change;
    // A fresh rebuild, then the changes one after another, each made once the one before
    // shows (the first writes on a freshly built index): the longest of their seconds.
    std::function<Figure(const BenchContext&, const QList<ChangeCase>&)> firstChanges;
    // The index file and its write-ahead log: just after the rebuild of `firstChanges`,
    // now, and the largest log seen after any change.
    std::function<IndexFileFigures(const BenchContext&)> indexFile;
    // Resident memory of this process, which runs the index and the search connection
    // as the program does, without the pages of the index file that it maps.
    std::function<Figure(const BenchContext&)> idleResidentBytes;
    // Peak resident memory of a process that holds an open, idle search connection.
    std::function<Figure(const BenchContext&)> idleSearchPeakResidentBytes;
    // Peak resident memory of a search process after a scan of every name (a
    // one-letter search), with whatever that search keeps in memory.
    std::function<Figure(const BenchContext&)> scanSearchPeakResidentBytes;
};

// Our side, wired to the index store, the walk, the search engine and the index actor
// (OursHooks.cpp). The changes need a file-change stream installed as the default.
OursHooks oursHooks();

// `idle`: the index started with the saved configuration as the program starts it, left
// to settle (its start-up reconcile), then one search of "r" on a search connection, and
// the row "memory of the idle index and search side" of `run` for this process alone;
// prints {"bytes", "note"}.
int runIdleCommand();

} // namespace zs::bench
