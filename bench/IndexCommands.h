#pragma once

#include "Core/Index/IndexConfiguration.h"
#include "Core/Search/SearchModels.h"

#include <QByteArray>
#include <QList>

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
};

// `monitor --seconds S`
struct MonitorOptions {
    double seconds = 0;
};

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
