#pragma once

#include "Core/Index/IndexConfiguration.h"
#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <memory>
#include <QByteArray>
#include <QList>

namespace zs {
class FileIndexActor;
class IndexStatusStore;
class SearchEngine;
class UserDefaults;
} // namespace zs

namespace zs::bench {

// `index --root DIR [--root DIR ...] [--skip-hidden] [--skip-symlinks]
// [--no-skip-packages] [--exclude PATH ...]`
struct IndexOptions {
    // The roots and exclusions as absolute, clean paths; only the exclusions given
    // (none of the program's default ones); the skips as given, packages skipped
    // unless --no-skip-packages.
    IndexConfiguration config;
};

// `search [--sort F] [--desc] [--category C] [--size P] [--date P] [--limit N]
// [--offset N] -- QUERY`
struct SearchOptions {
    SearchQuery query;  // text, its parsed mode, filter and sort
    qint64 limit = 200; // a page of the search view
    qint64 offset = 0;
    // The search is run this many times on the one connection; the last is timed as
    // `seconds`, the first as `first_seconds` (with what the connection loads first).
    qint64 repeat = 1;
};

// `monitor --seconds S`
struct MonitorOptions {
    double seconds = 0;
};

// A first page and the count, as the search view shows them.
struct SearchAnswer {
    QList<SearchResult> results;
    qint64 total = 0;
};

// One search as the search view runs it (searchFirstPage, and searchNextPage for an
// `offset` past the first page). Waits on an event loop; errors are rethrown.
SearchAnswer searchAsTheViewDoes(SearchEngine& engine, const SearchQuery& query, qint64 limit,
                                 qint64 offset);

// The index actor of the program over a new index connection at the default place,
// `defaults` and the inotify stream, writing `status` (both outlive it).
std::unique_ptr<FileIndexActor> makeIndexActor(UserDefaults& defaults, IndexStatusStore& status);

// The bytes of the index file with its write-ahead log.
qint64 indexDatabaseBytes(const QString& databasePath);

// Parsers of the subcommands' arguments (after the subcommand and --data-home have
// been taken off); they throw UsageError for a wrong command line.
IndexOptions parseIndexOptions(const QList<QByteArray>& args);
SearchOptions parseSearchOptions(const QList<QByteArray>& args);
MonitorOptions parseMonitorOptions(const QList<QByteArray>& args);

// The subcommands; each returns the process exit status. Call on the main thread with
// a QCoreApplication in place.
int runIndexCommand(const IndexOptions& options);
int runSearchCommand(const SearchOptions& options);
int runMonitorCommand(const MonitorOptions& options);

} // namespace zs::bench
