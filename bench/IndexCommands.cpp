/*
 * Turns the raw arguments of the index, search and monitor subcommands into option structs, runs
 * the matching operation against the index at its default place, and prints the figures as JSON on
 * standard output. The parsers throw UsageError, while the run functions catch every exception,
 * print it to standard error and return 1. Index and monitor each build an index actor, wait on
 * its futures through an event loop and shut it down before they read the row count. Configuration
 * passes between them through the settings file: index saves it and monitor loads it. Search needs
 * no actor and queries through its own connection.
 */
#include "IndexCommands.h"

#include "Arguments.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexStore.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Search/SearchPaging.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/UserDefaults.h"
#include "FutureWait.h"
#include "JsonWriter.h"
#include "Platform/InotifyEventStream.h"
#include "ProcessStats.h"

#include <cstdio>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::bench {

namespace {

// A relative path is resolved against the current folder and then cleaned as text, without
// resolving links: with /tmp as the current folder, `a/../b/` becomes `/tmp/b`.
QString absolutePath(const QByteArray& raw)
{
    return QDir::cleanPath(QFileInfo(QFile::decodeName(raw)).absoluteFilePath());
}

// Maps an option's text to an enum through the type's own `fromRaw` parser, so the accepted
// spellings are defined there and not here. An empty optional becomes a UsageError that names both
// the option and the rejected text.
template <typename T>
T enumValue(const QByteArray& option, const QByteArray& raw,
            std::optional<T> (*fromRaw)(const QString&))
{
    if (const std::optional<T> value = fromRaw(QString::fromUtf8(raw)))
        return *value;
    throw UsageError((option + ": unknown value '" + raw + "'").toStdString());
}

// Gives 0 when stat fails, so a file that does not exist simply adds nothing to a sum.
qint64 sizeOfFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<qint64>(st.st_size)
                                                                 : 0;
}

// Returns the exit status for a failure at run time, 1, which stays distinct from the 2 that main
// uses for a wrong command line.
int failed(const char* command, const std::exception_ptr& error)
{
    std::fprintf(stderr, "zentrova-bench %s: %s\n", command, qPrintable(diagnosticText(error)));
    return 1;
}

const char* stateName(IndexStatus::State state)
{
    switch (state) {
    case IndexStatus::State::idle:
        return "idle";
    case IndexStatus::State::indexing:
        return "indexing";
    case IndexStatus::State::paused:
        return "paused";
    case IndexStatus::State::error:
        return "error";
    }
    // Reached only by a value outside the listed enumerators. With no default label in the switch,
    // compilers can warn when a state is added but not named here.
    return "unknown";
}

// Lets the status posts that the actor queued on this thread arrive.
void drainPostedEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

IndexOptions parseIndexOptions(const QList<QByteArray>& list)
{
    IndexOptions options;
    // The command line is the whole configuration (no default exclusions: those hold
    // /tmp, where test and benchmark trees often live).
    Arguments args(list);
    // Options that take a value pull it from the same cursor, so each turn of the loop starts at
    // an option and never at the value of the one before.
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--root") {
            const QByteArray root = args.value(arg);
            // isDir follows links, so a link to a folder is accepted as a root. Exclusions get no
            // such check and may name a path that does not exist.
            if (!QFileInfo(QFile::decodeName(root)).isDir())
                throw UsageError(("--root " + root + ": not a folder").toStdString());
            options.config.includedPaths.append(absolutePath(root));
        } else if (arg == "--exclude") {
            options.config.excludedPaths.append(absolutePath(args.value(arg)));
        } else if (arg == "--skip-hidden") {
            options.config.skipHiddenFiles = true;
        } else if (arg == "--skip-symlinks") {
            options.config.skipSymlinks = true;
        } else if (arg == "--no-skip-packages") {
            options.config.skipPackageContents = false;
        } else {
            unknownArgument("index", arg);
        }
    }
    if (options.config.includedPaths.isEmpty())
        throw UsageError("index: at least one --root DIR is needed");
    return options;
}

SearchOptions parseSearchOptions(const QList<QByteArray>& list)
{
    SearchOptions options;
    Arguments args(list);
    bool haveQuery = false;
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--sort") {
            options.query.sortBy = enumValue<SortField>(arg, args.value(arg), sortFieldFromRaw);
        } else if (arg == "--desc") {
            options.query.sortAscending = false;
        } else if (arg == "--category") {
            options.query.filter.category =
                enumValue<FileTypeCategory>(arg, args.value(arg), fileTypeCategoryFromRaw);
        } else if (arg == "--size") {
            options.query.filter.sizePreset =
                enumValue<SizePreset>(arg, args.value(arg), sizePresetFromRaw);
        } else if (arg == "--date") {
            options.query.filter.datePreset =
                enumValue<DatePreset>(arg, args.value(arg), datePresetFromRaw);
        } else if (arg == "--limit") {
            options.limit = args.integerValue(arg, 1);
        } else if (arg == "--offset") {
            options.offset = args.integerValue(arg, 0);
        } else if (arg == "--repeat") {
            // The minimum of 1 makes the loop in runSearchCommand run at least once, so there is
            // always an answer and a time to print.
            options.repeat = args.integerValue(arg, 1);
        } else if (arg == "--") {
            // Everything after `--` belongs to the query, even words that look like options: `--
            // --size report` searches for `--size report`. The words are joined with one space
            // each, so the shell's quoting is not kept.
            const QList<QByteArray> words = args.rest();
            QList<QByteArray> joined = words;
            // Decoded as the search field hands text over: a leading U+FEFF is part of
            // the query, not a byte-order mark to drop.
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
            options.query.text = utf8(joined.join(' '));
            // A bare `--` counts as no query, but an explicit empty argument after it is one word
            // and so passes.
            haveQuery = !words.isEmpty();
        } else {
            unknownArgument("search", arg);
        }
    }
    if (!haveQuery)
        throw UsageError("search: the query goes after --, as in: search -- report");
    if (options.query.filter.datePreset == DatePreset::custom)
        throw UsageError("--date custom needs dates that this command does not take");
    // Parsed only after the loop, because the mode is derived from the text and the query must
    // carry the final filter and sort, whatever order the options came in.
    options.query = SearchQuery::fromText(options.query.text, options.query.filter,
                                          options.query.sortBy, options.query.sortAscending);
    return options;
}

MonitorOptions parseMonitorOptions(const QList<QByteArray>& list)
{
    MonitorOptions options;
    Arguments args(list);
    bool haveSeconds = false;
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--seconds") {
            const QByteArray raw = args.value(arg);
            bool ok = false;
            options.seconds = raw.toDouble(&ok);
            // Written as a negated comparison so that NaN, for which every comparison is false, is
            // rejected along with negative numbers.
            if (!ok || !(options.seconds >= 0))
                throw UsageError(
                    ("--seconds needs a number of seconds, not '" + raw + "'").toStdString());
            haveSeconds = true;
        } else {
            unknownArgument("monitor", arg);
        }
    }
    if (!haveSeconds)
        throw UsageError("monitor: --seconds S is needed");
    return options;
}

// The actor keeps plain pointers to `defaults` and `status`. Callers declare both before the
// actor, so that it is destroyed first.
std::unique_ptr<FileIndexActor> makeIndexActor(UserDefaults& defaults, IndexStatusStore& status)
{
    FileIndexActor::Options options;
    options.store = std::make_shared<IndexStore>(DatabaseManager::defaultDatabasePath());
    options.defaults = &defaults;
    options.status = &status;
    // Changes reach the index through the same stream as in the program.
    options.streamFactory = inotifyFileEventStreamFactory();
    return std::make_unique<FileIndexActor>(std::move(options));
}

// SQLite keeps recent writes in the `-wal` file until a checkpoint moves them, so the main file
// alone can understate the size. A 40 MB file with a 2 MB log gives 42 MB.
qint64 indexDatabaseBytes(const QString& databasePath)
{
    return sizeOfFile(databasePath) + sizeOfFile(databasePath + QStringLiteral("-wal"));
}

int runIndexCommand(const IndexOptions& options)
{
    try {
        UserDefaults defaults(UserDefaults::standardFileName());
        // Saved before the rebuild so that a later monitor run, which takes no roots of its own,
        // loads the same roots and exclusions.
        options.config.save(defaults);
        IndexStatusStore status;
        const std::unique_ptr<FileIndexActor> owned = makeIndexActor(defaults, status);
        FileIndexActor& actor = *owned;
        DatabaseManager& database = actor.sharedDatabase();
        QElapsedTimer clock;
        clock.start();
        waitForValue(actor.rebuildIndex(options.config));
        // Read before the shutdown and the row count, so that the time covers the rebuild alone.
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        runIndexShutdown(actor);
        const qint64 rows = waitForValue(database.totalFileCount());
        JsonObject o;
        o.addInt("rows", rows)
            .addNumber("seconds", seconds)
            .addNumber("rows_per_second", seconds > 0 ? static_cast<double>(rows) / seconds : 0.0)
            .addInt("database_bytes", indexDatabaseBytes(database.databasePath()))
            .addInt("peak_resident_bytes", peakResidentBytes());
        // The rebuild benchmark parses the whole standard output of this process as one JSON
        // object, so nothing else may be printed there.
        std::printf("%s\n", o.toJson().constData());
        return 0;
    } catch (...) {
        return failed("index", std::current_exception());
    }
}

QByteArray resultJson(const FileRecord& record)
{
    JsonObject o;
    o.addInt("id", record.id)
        .addBytes("name", record.name)
        .addBytes("path", record.path)
        .addInt("size", record.size)
        .addInt("mtime", record.mtime)
        .addInt("kind", static_cast<qint64>(record.kind))
        .addInt("inode", record.inode);
    return o.toJson();
}

SearchAnswer searchAsTheViewDoes(SearchEngine& engine, const SearchQuery& query, qint64 limit,
                                 qint64 offset)
{
    QObject context;
    const SearchPage first = waitForValue(searchFirstPage(engine, query, &context, {}, limit));
    SearchAnswer answer{first.rows, first.total};
    // A later page, as the list asks for it once the first has been shown; a regular
    // expression's first answer already holds every match.
    if (offset > 0 && query.mode.kind != SearchMode::Kind::regex) {
        // Replaces the rows but keeps the total of the first page. With limit 200 and offset 400,
        // the first 200 rows are fetched and dropped, and the rows from 400 on are returned.
        answer.results =
            waitForValue(searchNextPage(engine, query, offset, 0, first.total, &context, limit))
                .rows;
    }
    return answer;
}

int runSearchCommand(const SearchOptions& options)
{
    try {
        SearchEngine engine(std::make_shared<DatabaseManager>());
        // From the request until the page and the count are both in, as the search view
        // waits for them: no process start-up and no opening of the connection.
        SearchAnswer answer;
        double seconds = 0;
        double firstSeconds = 0;
        // Each run overwrites `answer` and `seconds`. Three runs of 0.09, 0.02 and 0.01 s print
        // first_seconds 0.09 and seconds 0.01; with one run the two are equal.
        for (qint64 run = 0; run < options.repeat; ++run) {
            QElapsedTimer clock;
            clock.start();
            answer = searchAsTheViewDoes(engine, options.query, options.limit, options.offset);
            seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            if (run == 0)
                firstSeconds = seconds;
        }
        // Results come first, one object a line, and the summary last: the benchmark that starts
        // this command as a child reads its figures from the last line.
        for (const SearchResult& result : answer.results)
            std::printf("%s\n", resultJson(result.record).constData());
        // The peak of this process as its own memory counts it: the figure the parent
        // gets from wait4 also holds the parent's peak from before the exec.
        std::printf("%s\n", JsonObject()
                                .addInt("total", answer.total)
                                .addNumber("seconds", seconds)
                                .addNumber("first_seconds", firstSeconds)
                                .addInt("peak_resident_bytes", peakResidentBytes())
                                .toJson()
                                .constData());
        return 0;
    } catch (...) {
        return failed("search", std::current_exception());
    }
}

int runMonitorCommand(const MonitorOptions& options)
{
    try {
        UserDefaults defaults(UserDefaults::standardFileName());
        IndexStatusStore statusStore;
        const std::unique_ptr<FileIndexActor> owned = makeIndexActor(defaults, statusStore);
        FileIndexActor& actor = *owned;
        DatabaseManager& database = actor.sharedDatabase();
        const IndexConfiguration config = IndexConfiguration::load(defaults);
        QEventLoop loop;
        // The start-up is not waited for here, so its work goes on inside the loop below and
        // counts towards the given seconds.
        runIndexStartup(actor, config, &loop);

        QTimer::singleShot(static_cast<int>(options.seconds * 1000), &loop, &QEventLoop::quit);
        // Ends early when standard input closes (or anything is typed and then it does).
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
            char buffer[256];
            // The bytes are read only to empty the input, since the notifier would otherwise fire
            // again at once. At end of file the descriptor stays readable, so the notifier is also
            // disabled; it would keep firing in the event loops that run after this one.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                input.setEnabled(false);
                loop.quit();
            }
        });
        loop.exec();

        runIndexShutdown(actor);
        // Must come after the shutdown and before the status is read: status changes arrive as
        // events queued on this thread, and the last ones would otherwise be absent from the
        // printed figures.
        drainPostedEvents();
        const IndexStatus status = statusStore.value();
        // Counted in the database itself, whereas total_files is what the actor last reported, so
        // the output shows both side by side.
        const qint64 rows = waitForValue(database.totalFileCount());
        JsonObject o;
        o.addText("state", QString::fromLatin1(stateName(status.state)))
            .addText("error", status.errorMessage)
            .addInt("total_files", status.totalFiles)
            .addInt("processed_files", status.processedFiles)
            .addBool("rebuilt", status.lastIndexDate.has_value())
            .addInt("rows", rows);
        std::printf("%s\n", o.toJson().constData());
        return 0;
    } catch (...) {
        return failed("monitor", std::current_exception());
    }
}

} // namespace zs::bench
