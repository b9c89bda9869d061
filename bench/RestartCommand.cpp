/*
 * Measures how the index catches up at start with changes made to the tree while no index actor
 * was running. A first actor fills the index if it is empty and is shut down; then files in the
 * tree are really created, deleted, renamed and extended. A second actor is started and timed
 * until it settles, while a timer queries the index through a separate DatabaseManager. Afterwards
 * a fresh walk is compared with the index rows, and the figures are printed as one JSON object.
 */
#include "RestartCommand.h"

#include "Arguments.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Index/FileIndexActor.h"
#include "Core/Index/FileSystemScanner.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/UserDefaults.h"
#include "FutureWait.h"
#include "IndexCommands.h"
#include "JsonWriter.h"
#include "ProcessStats.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <unistd.h>

namespace zs::bench {

namespace {

double secondsOf(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// What a row or a walked record is compared by.
QByteArray lineOf(const FileRecord& r)
{
    // The database id, by which indexRows pages, is left out: only what describes the file itself
    // is compared.
    return r.path + '|' + QByteArray::number(r.size) + '|' + QByteArray::number(r.mtime) + '|' +
           QByteArray::number(qint64(r.kind)) + '|' + QByteArray::number(r.inode);
}

QList<FileRecord> walk(const QByteArray& tree, const IndexConfiguration& config)
{
    QList<FileRecord> out;
    ScanStream stream = FileSystemScanner{}.scan({tree}, config);
    while (std::optional<RecordBatch> batch = stream.next())
        out += *batch;
    return out;
}

QList<FileRecord> indexRows(DatabaseManager& database)
{
    QList<FileRecord> out;
    // Each chunk continues after the last id of the one before, which needs rows in ascending id
    // order. 250000 rows take chunks of 100000, 100000 and 50000, and the short one ends the loop,
    // so last() is never called on an empty chunk.
    qint64 after = 0;
    for (;;) {
        const QList<FileRecord> chunk = waitForValue(database.recordChunk(after, 100000));
        out += chunk;
        if (chunk.size() < 100000)
            return out;
        after = chunk.last().id;
    }
}

// The paths on one side only, or in both with other values.
qint64 differences(const QList<FileRecord>& walked, const QList<FileRecord>& indexed)
{
    QByteArrayList a;
    QByteArrayList b;
    for (const FileRecord& r : walked)
        a.append(lineOf(r));
    for (const FileRecord& r : indexed)
        b.append(lineOf(r));
    // set_symmetric_difference needs both lists sorted in the same order.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    QByteArrayList diff;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(diff));
    // A file whose indexed size is stale leaves one line on each side and so counts as 2. Zero
    // means that both sides agree completely.
    return diff.size();
}

// splitmix64: the same seed picks the same files with every build.
struct Picker {
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

// Counts only operations that succeeded, so the sum can be lower than the number of changes asked
// for.
struct ChangeCounts {
    qint64 created = 0;
    qint64 deleted = 0;
    qint64 renamed = 0;
    qint64 modified = 0;
};

// Of every ten changes: four files made, three deleted, two renamed, one rewritten
// longer, spread over the tree's folders and files. `keep` is never touched.
ChangeCounts makeChanges(const QList<FileRecord>& records, qint64 changes, quint64 seed,
                         const QByteArray& keep)
{
    // These are pointers into `records`, which must not change while they are in use. Files
    // created below are not among them, so no later step picks one.
    QList<const FileRecord*> files;
    QList<const FileRecord*> folders;
    for (const FileRecord& r : records) {
        if (r.kind == FileKind::file && r.path != keep)
            files.append(&r);
        else if (r.kind == FileKind::directory)
            folders.append(&r);
    }
    ChangeCounts done;
    Picker pick{seed};
    // Each file is picked at most once; a second pick could hit a path that is already deleted or
    // renamed.
    QSet<qsizetype> used;
    const auto unusedFile = [&]() -> const FileRecord* {
        // The limit on tries keeps the loop finite when nearly all files are used up. The caller
        // then skips that change.
        for (int tries = 0; tries < 64 && !files.isEmpty(); ++tries) {
            const qsizetype i = qsizetype(pick.next() % quint64(files.size()));
            if (!used.contains(i)) {
                used.insert(i);
                return files.at(i);
            }
        }
        return nullptr;
    };
    for (qint64 i = 0; i < changes; ++i) {
        // The position within each ten decides the kind. 25 changes ask for 12 creations, 7
        // deletions, 4 renames and 2 rewrites.
        const int kind = int(i % 10);
        if (kind < 4 && !folders.isEmpty()) {
            const FileRecord* folder = folders.at(qsizetype(pick.next() % quint64(folders.size())));
            // The seed and the index make the name unique within a run, even when the same folder
            // is picked twice.
            const QByteArray path = folder->path + "/zb-restart-" + QByteArray::number(seed) + '-' +
                                    QByteArray::number(i) + ".txt";
            QFile f(QFile::decodeName(path));
            if (f.open(QIODevice::WriteOnly) && f.write("new") == 3)
                ++done.created;
            continue;
        }
        const FileRecord* file = unusedFile();
        if (!file)
            continue;
        if (kind < 7) {
            done.deleted += ::unlink(file->path.constData()) == 0;
        } else if (kind < 9) {
            const QByteArray to = file->path + ".moved-" + QByteArray::number(seed);
            done.renamed += ::rename(file->path.constData(), to.constData()) == 0;
        } else {
            // Appending changes the size, so the comparison notices a missed update even if the
            // modification time looks the same.
            QFile f(QFile::decodeName(file->path));
            if (f.open(QIODevice::Append) && f.write("grown by a restart benchmark") > 0)
                ++done.modified;
        }
    }
    return done;
}

} // namespace

RestartOptions parseRestartOptions(const QList<QByteArray>& list)
{
    RestartOptions options;
    Arguments args(list);
    // Records that the option was given, whatever its value, for the check after the loop.
    bool haveChanges = false;
    while (!args.atEnd()) {
        const QByteArray arg = args.next();
        if (arg == "--tree") {
            const QString tree = QFile::decodeName(args.value(arg));
            if (!QFileInfo(tree).isDir())
                throw UsageError("--tree: not a folder");
            // A relative path or one like "/data/x/../tree/" becomes "/data/tree", so the
            // configuration and both walks use the same spelling.
            options.tree = QFile::encodeName(QDir::cleanPath(QFileInfo(tree).absoluteFilePath()));
        } else if (arg == "--changes") {
            options.changes = args.integerValue(arg, 0);
            haveChanges = true;
        } else if (arg == "--seed") {
            options.seed = quint64(args.integerValue(arg, 0));
        } else {
            unknownArgument("restart", arg);
        }
    }
    if (options.tree.isEmpty() || !haveChanges)
        throw UsageError("restart: --tree TREE --changes N are needed");
    return options;
}

int runRestartCommand(const RestartOptions& options)
{
    try {
        // Nothing skipped, as the rebuild and the walk alone of `run` measure it.
        IndexConfiguration config;
        config.includedPaths = {QFile::decodeName(options.tree)};
        config.skipPackageContents = false;
        UserDefaults defaults(UserDefaults::standardFileName());
        config.save(defaults);
        JsonObject o;
        o.addInt("changes", options.changes);

        // Stays empty when the index already holds rows, because then nothing is rebuilt.
        std::optional<double> rebuildSeconds;
        {
            // `status` is declared before the actor that refers to it, so it is destroyed after
            // it. The block ends the first actor before the tree is changed, leaving the changes
            // for the second one to discover.
            IndexStatusStore status;
            const std::unique_ptr<FileIndexActor> actor = makeIndexActor(defaults, status);
            if (waitForValue(actor->sharedDatabase().totalFileCount()) == 0) {
                QElapsedTimer clock;
                clock.start();
                waitForValue(actor->rebuildIndex(config));
                // The time is read before waiting for the actor to settle, so that wait is not
                // part of the figure.
                rebuildSeconds = secondsOf(clock);
                waitForValue(actor->settled());
            }
            runIndexShutdown(*actor);
        }
        o.addNumber("rebuild_seconds", rebuildSeconds);

        // An unchanged file that a search must find all along, and the changes. The walk's
        // records are dropped before the start, whose peak memory is measured.
        QByteArray keep;
        ChangeCounts made;
        {
            QElapsedTimer walkClock;
            walkClock.start();
            const QList<FileRecord> before = walk(options.tree, config);
            o.addNumber("walk_seconds", secondsOf(walkClock));
            // The chosen name becomes query text for the parser below, so only names of plain
            // characters qualify.
            const auto plain = [](const QByteArray& name) {
                return std::all_of(name.begin(), name.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
                });
            };
            // A long name is contained in fewer other names, which helps the file stay within the
            // 200 results a poll looks at. Among equally long names the first one walked wins.
            qsizetype longest = 0;
            for (const FileRecord& r : before)
                if (r.kind == FileKind::file && r.name.size() > longest && plain(r.name)) {
                    keep = r.path;
                    longest = r.name.size();
                }
            made = makeChanges(before, options.changes, options.seed, keep);
        }
        o.addInt("created", made.created)
            .addInt("deleted", made.deleted)
            .addInt("renamed", made.renamed)
            .addInt("modified", made.modified);

        DatabaseManager search(DatabaseManager::defaultDatabasePath());
        // Read before the second actor exists, so this is the index as the first one left it.
        const qint64 rowsBefore = waitForValue(search.totalFileCount());
        SearchQuery canary;
        canary.text = QFile::decodeName(keep.mid(keep.lastIndexOf('/') + 1));
        canary.mode = QueryParser::parse(canary.text);

        IndexStatusStore status;
        const std::unique_ptr<FileIndexActor> actor = makeIndexActor(defaults, status);
        // Starts at the old row count and can only fall, so a lower figure shows that rows were
        // missing at some moment during the start.
        qint64 fewest = rowsBefore;
        qint64 polls = 0;
        qint64 misses = 0;
        // If a wait inside the handler runs the event loop, the timer can fire again before the
        // handler is done. Such a tick is dropped instead of nesting.
        bool busy = false;
        // Declared after everything its handler captures by reference, so it is destroyed first,
        // also when an exception leaves the block.
        QTimer poll;
        poll.setInterval(100);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (busy)
                return;
            busy = true;
            fewest = std::min(fewest, waitForValue(search.totalFileCount()));
            bool found = false;
            // The whole path is compared, since files in other folders can have the same name.
            for (const FileRecord& r : waitForValue(search.search(canary, 200, 0)))
                found = found || r.path == keep;
            misses += !found;
            ++polls;
            busy = false;
        });
        ::malloc_trim(0);
        // Taken after the heap trim, so memory freed from the walk that could be returned to the
        // system is not counted.
        const qint64 residentBefore = residentNow({}).totalBytes;
        const bool peakReset = resetPeakResident();
        QElapsedTimer clock;
        clock.start();
        poll.start();
        QEventLoop loop;
        waitForValue(runIndexStartup(*actor, config, &loop));
        waitForValue(actor->settled());
        // Time and peak are read before the verifying walk and the row listing, which would
        // otherwise raise both.
        const double seconds = secondsOf(clock);
        const qint64 peak = peakResidentBytes();
        poll.stop();
        const qint64 rowsAfter = waitForValue(search.totalFileCount());
        // Runs once the actor has settled; earlier, changes still being applied would count as
        // differences.
        const qint64 diff = differences(walk(options.tree, config), indexRows(search));
        runIndexShutdown(*actor);

        o.addNumber("seconds", seconds)
            .addInt("rows_before", rowsBefore)
            .addInt("rows_after", rowsAfter)
            .addInt("fewest_rows_during", fewest)
            .addInt("polls", polls)
            .addInt("canary_misses", misses)
            .addInt("differences_after", diff)
            .addInt("resident_before_start_bytes", residentBefore)
            .addNumber("start_peak_resident_bytes",
                       peakReset ? std::optional<double>(double(peak)) : std::nullopt);
        std::printf("%s\n", o.toJson().constData());
        // Success needs an index equal to the tree and a kept file that was found in every poll.
        return diff == 0 && misses == 0 ? 0 : 1;
    } catch (...) {
        // Errors share exit code 1 with a failed comparison, but the comparison still prints its
        // JSON while an error leaves only this message.
        std::fprintf(stderr, "zentrova-bench restart: %s\n",
                     qPrintable(diagnosticText(std::current_exception())));
        return 1;
    }
}

} // namespace zs::bench
