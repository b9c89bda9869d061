#include "OursHooks.h"

#include "Core/Database/DatabaseManager.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Index/FileSystemScanner.h"
#include "Core/Search/SearchEngine.h"
#include "Core/Support/UserDefaults.h"
#include "FutureWait.h"
#include "IndexCommands.h"
#include "JsonWriter.h"
#include "ProcessStats.h"
#include "TreeVocabulary.h"

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <sqlite3.h>
#include <sys/stat.h>

namespace zs::bench {

namespace {

// The longest wait for a change to show in the index.
constexpr std::chrono::seconds kChangeTimeout(60);
// How often the index is looked at while waiting for a change.
constexpr std::chrono::milliseconds kPollInterval(2);

Figure failedFigure(const QString& why)
{
    return {std::nullopt, QStringLiteral("failed: ") + why};
}

QByteArray benchProgram()
{
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

// The walk alone: every batch of the tree taken from the stream and dropped, as the
// rebuild takes them but without writing them. Nothing is skipped, so that it lists
// what find lists.
Figure walkAlone(const BenchContext& ctx)
{
    IndexConfiguration config;
    config.skipPackageContents = false;
    qint64 records = 0;
    bool ended = true;
    const Trial trial = [&](QString& failure) -> std::optional<double> {
        records = 0;
        const double seconds = timeCall([&] {
            ScanStream stream = FileSystemScanner{}.scan({ctx.tree}, config);
            while (const std::optional<RecordBatch> batch = stream.next())
                records += batch->size();
            ended = stream.waitForWalkEnd(std::chrono::minutes(1));
        });
        if (!ended) {
            failure = QStringLiteral("the walk did not end");
            return std::nullopt;
        }
        return seconds;
    };
    QString failure;
    const std::optional<Timing> timing = measure(ctx.warmups, ctx.runs, trial, failure);
    if (!timing)
        return failedFigure(failure);
    // Dangling links and unreadable entries are not recorded; find lists them.
    const QString note =
        records == ctx.entries
            ? QString()
            : QStringLiteral("%1 records of %2 entries").arg(records).arg(ctx.entries);
    return Figure::of(timing->median(), note);
}

QList<QByteArray> indexArgv(const BenchContext& ctx)
{
    return {benchProgram(), "index",  "--data-home",       ctx.dataHome,
            "--root",       ctx.tree, "--no-skip-packages"};
}

QByteArray indexFilePath()
{
    return QFile::encodeName(DatabaseManager::defaultDatabasePath());
}

qint64 bytesOf(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? static_cast<qint64>(info.st_size) : 0;
}

qint64 logBytes()
{
    return bytesOf(indexFilePath() + "-wal");
}

qint64 indexBytes()
{
    return bytesOf(indexFilePath()) + logBytes();
}

// Full rebuilds, each in a child `index` process so that its peak memory is its own;
// the time is the one the child measured around the rebuild. Nothing is skipped, as
// for the walk alone and updatedb.
RebuildFigures rebuild(const BenchContext& ctx)
{
    const QList<QByteArray> argv = indexArgv(ctx);
    qint64 peak = 0;
    qint64 databaseBytes = 0;
    std::optional<qint64> rows;
    const Trial trial = [&](QString& failure) -> std::optional<double> {
        const ChildRun run = runChild(argv, true);
        if (!run.succeeded()) {
            failure = run.failureText();
            return std::nullopt;
        }
        const QJsonObject figures = QJsonDocument::fromJson(run.output).object();
        if (!figures.value("seconds").isDouble()) {
            failure = QStringLiteral("index printed no figures");
            return std::nullopt;
        }
        // The child's own count: wait4's figure also holds this process's peak.
        peak = std::max(peak, figures.value("peak_resident_bytes").toInteger());
        rows = figures.value("rows").toInteger();
        databaseBytes = figures.value("database_bytes").toInteger();
        return figures.value("seconds").toDouble();
    };
    RebuildFigures figures;
    QString failure;
    const std::optional<Timing> timing = measure(ctx.warmups, ctx.runs, trial, failure);
    if (timing) {
        figures.seconds = Figure::of(timing->median());
        figures.peakResidentBytes =
            Figure::of(static_cast<double>(peak), QStringLiteral("highest of the runs"));
        figures.databaseBytes = Figure::of(static_cast<double>(databaseBytes));
        figures.rows = rows;
    } else {
        figures.seconds = figures.peakResidentBytes = figures.databaseBytes = failedFigure(failure);
    }
    figures.walkSeconds = walkAlone(ctx);
    return figures;
}

// A read-only look at the index file: whether a path is indexed.
class IndexProbe {
public:
    IndexProbe()
    {
        const QByteArray file = QFile::encodeName(DatabaseManager::defaultDatabasePath());
        if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_db, "SELECT 1 FROM files WHERE path = ?", -1, &m_lookup,
                               nullptr) != SQLITE_OK)
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        else
            sqlite3_busy_timeout(m_db, 1000);
    }
    ~IndexProbe()
    {
        sqlite3_finalize(m_lookup);
        sqlite3_close_v2(m_db);
    }
    IndexProbe(const IndexProbe&) = delete;
    IndexProbe& operator=(const IndexProbe&) = delete;

    QString error() const { return m_error; }

    bool isIndexed(const QByteArray& path)
    {
        sqlite3_reset(m_lookup);
        sqlite3_bind_text64(m_lookup, 1, path.constData(), static_cast<sqlite3_uint64>(path.size()),
                            SQLITE_STATIC, SQLITE_UTF8);
        const bool found = sqlite3_step(m_lookup) == SQLITE_ROW;
        sqlite3_reset(m_lookup);
        return found;
    }

    // Whether the index shows the change; `pending` holds the paths not yet seen as
    // they should be and shrinks as they are. Every path is checked again once none
    // is left, so that a path that changed back meanwhile is not missed.
    bool shows(const ChangeCase& change, QList<std::pair<QByteArray, bool>>& pending)
    {
        for (int round = 0; round < 2; ++round) {
            pending.removeIf([this](const std::pair<QByteArray, bool>& want) {
                return isIndexed(want.first) == want.second;
            });
            if (!pending.isEmpty())
                return false;
            if (round == 0)
                pending = expected(change);
        }
        return true;
    }

    static QList<std::pair<QByteArray, bool>> expected(const ChangeCase& change)
    {
        QList<std::pair<QByteArray, bool>> all;
        for (const QByteArray& path : change.present)
            all.append({path, true});
        for (const QByteArray& path : change.absent)
            all.append({path, false});
        return all;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_lookup = nullptr;
    QString m_error;
};

// What the hooks of one run share: the search connection of the queries, and the
// index actor that follows the changes, both made on first use (after the rebuild).
struct Session {
    // Read when monitoring starts: the rebuild's process stores the configuration first.
    std::unique_ptr<UserDefaults> defaults;
    QObject context;
    std::unique_ptr<SearchEngine> engine;
    IndexStatusStore status;
    std::unique_ptr<FileIndexActor> actor;
    std::unique_ptr<IndexProbe> probe;
    QString monitorError;
    std::optional<qint64> bytesAfterRebuild;
    qint64 largestLog = 0;

    ~Session()
    {
        if (actor)
            runIndexShutdown(*actor);
    }

    SearchEngine& searchEngine()
    {
        if (!engine)
            engine = std::make_unique<SearchEngine>(std::make_shared<DatabaseManager>());
        return *engine;
    }

    // Starts the index as the program does: monitoring with the saved configuration.
    bool startMonitoring()
    {
        if (actor || !monitorError.isEmpty())
            return monitorError.isEmpty();
        try {
            defaults = std::make_unique<UserDefaults>(UserDefaults::standardFileName());
            actor = makeIndexActor(*defaults, status);
            waitForValue(runIndexStartup(*actor, IndexConfiguration::load(*defaults), &context));
        } catch (...) {
            monitorError = QStringLiteral("the index did not start");
            return false;
        }
        probe = std::make_unique<IndexProbe>();
        monitorError = probe->error();
        return monitorError.isEmpty();
    }
};

QueryFigures query(Session& session, const BenchContext& ctx, const QueryCase& query)
{
    std::optional<qint64> total;
    QString error;
    const Trial trial = [&](QString& failure) -> std::optional<double> {
        try {
            QElapsedTimer clock;
            clock.start();
            const SearchAnswer answer =
                searchAsTheViewDoes(session.searchEngine(), query.query, 200, 0);
            const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            total = answer.total;
            return seconds;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            return std::nullopt;
        }
    };
    const std::optional<Timing> timing = measure(ctx.warmups, ctx.runs, trial, error);
    if (!timing)
        return {failedFigure(error), std::nullopt};
    return {Figure::of(timing->median()), total};
}

Figure change(Session& session, const ChangeCase& change)
{
    if (!session.startMonitoring())
        return {std::nullopt, session.monitorError};
    IndexProbe& probe = *session.probe;
    QList<std::pair<QByteArray, bool>> pending = IndexProbe::expected(change);

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPollInterval);
    std::optional<double> seconds;
    QElapsedTimer clock;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (probe.shows(change, pending)) {
            seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            loop.quit();
        } else if (clock.elapsed() > std::chrono::milliseconds(kChangeTimeout).count()) {
            loop.quit();
        }
    });
    QString error;
    clock.start();
    if (!change.apply(error))
        return failedFigure(error);
    poll.start();
    loop.exec();
    session.largestLog = std::max(session.largestLog, logBytes());
    if (!seconds)
        return {std::nullopt, QStringLiteral("not in the index after %1 s; %2 paths missing")
                                  .arg(kChangeTimeout.count())
                                  .arg(pending.size())};
    return Figure::of(*seconds);
}

// A rebuild as `index` makes it, then the index started as the program starts it after
// one, and the changes made one at a time: the first writes on a freshly built file.
Figure firstChanges(Session& session, const BenchContext& ctx, const QList<ChangeCase>& changes)
{
    if (session.actor)
        return failedFigure(QStringLiteral("the index was started before"));
    // A connection of this process on the file would make the child copy its new file
    // in rather than rename it, which the program, whose connections are all its own,
    // never does.
    session.engine.reset();
    const ChildRun run = runChild(indexArgv(ctx), true);
    if (!run.succeeded())
        return failedFigure(run.failureText());
    session.bytesAfterRebuild = indexBytes();
    double longest = 0;
    double all = 0;
    for (const ChangeCase& one : changes) {
        const Figure figure = change(session, one);
        if (!figure.value)
            return figure;
        longest = std::max(longest, *figure.value);
        all += *figure.value;
    }
    return Figure::of(longest, QStringLiteral("slowest of %1, each made once the one before "
                                              "showed; all %2 s")
                                   .arg(changes.size())
                                   .arg(all, 0, 'f', 3));
}

IndexFileFigures indexFile(const Session& session)
{
    IndexFileFigures figures;
    figures.bytesAfterRebuild = session.bytesAfterRebuild
                                    ? Figure::of(static_cast<double>(*session.bytesAfterRebuild),
                                                 QStringLiteral("with its log"))
                                    : Figure::notMeasured();
    figures.bytesNow =
        Figure::of(static_cast<double>(indexBytes()), QStringLiteral("with its log"));
    figures.largestLogBytes =
        Figure::of(static_cast<double>(std::max(session.largestLog, logBytes())));
    return figures;
}

// This process after the changes: the index actor with its connection and monitor,
// the search connection with what the searches left in it, the Qt and SQLite
// libraries. The pages of the index file that SQLite maps are the kernel's file cache
// and are left out.
Figure idleResident(Session& session)
{
    try {
        searchAsTheViewDoes(
            session.searchEngine(),
            SearchQuery::fromText(QStringLiteral("r"), {}, SortField::relevance, false), 200, 0);
    } catch (const std::exception& e) {
        return failedFigure(QString::fromUtf8(e.what()));
    }
    const ResidentSplit split = residentNow(indexFilePath());
    if (split.totalBytes == 0)
        return failedFigure(QStringLiteral("/proc/self/smaps not readable"));
    constexpr double kMiB = 1024.0 * 1024.0;
    return Figure::of(static_cast<double>(split.totalBytes - split.fileBytes),
                      QStringLiteral("of %1 MiB resident, %2 MiB pages of the index file left "
                                     "out; %3 MiB of no file")
                          .arg(static_cast<double>(split.totalBytes) / kMiB, 0, 'f', 1)
                          .arg(static_cast<double>(split.fileBytes) / kMiB, 0, 'f', 1)
                          .arg(static_cast<double>(split.anonymousBytes) / kMiB, 0, 'f', 1));
}

// The peak of a child that opens the search connection and runs one search for `term`,
// as the child counts it itself.
Figure searchChildPeak(const BenchContext& ctx, const QByteArray& term, const QString& note)
{
    const ChildRun run = runChild(
        {benchProgram(), "search", "--data-home", ctx.dataHome, "--limit", "1", "--", term}, true);
    if (!run.succeeded())
        return failedFigure(run.failureText());
    const QList<QByteArray> lines = run.output.trimmed().split('\n');
    const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
    if (!last.value("peak_resident_bytes").isDouble())
        return failedFigure(QStringLiteral("search printed no peak"));
    return Figure::of(last.value("peak_resident_bytes").toDouble(), note);
}

// One search of a rare term: the least a search process holds.
Figure idleSearchPeak(const BenchContext& ctx)
{
    return searchChildPeak(ctx, vocabulary::kRareTerm,
                           QStringLiteral("peak of one search of a rare term"));
}

// One search of a single letter, which reads every name: what a search process holds
// after the widest scan, its caches included.
Figure scanSearchPeak(const BenchContext& ctx)
{
    return searchChildPeak(ctx, "r", QStringLiteral("peak of one search of r"));
}

} // namespace

int runIdleCommand()
{
    Session session;
    if (!session.startMonitoring()) {
        std::fprintf(stderr, "zentrova-bench idle: %s\n", qPrintable(session.monitorError));
        return 1;
    }
    waitForValue(session.actor->settled());
    // The memory the start-up's reconcile leaves goes back right after it has settled:
    // a second wait is queued behind that.
    waitForValue(session.actor->settled());
    const Figure figure = idleResident(session);
    // What holds it: SQLite's own allocations (page caches, statements, schemas) and
    // the heap, in use and freed but kept.
    const struct mallinfo2 heap = ::mallinfo2();
    std::printf("%s\n",
                JsonObject()
                    .addNumber("bytes", figure.value)
                    .addText("note", figure.note)
                    .addInt("sqlite_bytes", sqlite3_memory_used())
                    .addInt("heap_in_use_bytes", static_cast<qint64>(heap.uordblks + heap.hblkhd))
                    .addInt("heap_free_bytes", static_cast<qint64>(heap.fordblks))
                    .toJson()
                    .constData());
    return figure.value ? 0 : 1;
}

// The one place where our side of the benchmark is wired to the index.
OursHooks oursHooks()
{
    auto session = std::make_shared<Session>();
    OursHooks hooks;
    hooks.rebuild = rebuild;
    hooks.query = [session](const BenchContext& ctx, const QueryCase& q) {
        return query(*session, ctx, q);
    };
    hooks.change = [session](const BenchContext&, const ChangeCase& c) {
        return change(*session, c);
    };
    hooks.firstChanges = [session](const BenchContext& ctx, const QList<ChangeCase>& c) {
        return firstChanges(*session, ctx, c);
    };
    hooks.indexFile = [session](const BenchContext&) { return indexFile(*session); };
    hooks.idleResidentBytes = [session](const BenchContext&) { return idleResident(*session); };
    hooks.idleSearchPeakResidentBytes = idleSearchPeak;
    hooks.scanSearchPeakResidentBytes = scanSearchPeak;
    return hooks;
}

} // namespace zs::bench
