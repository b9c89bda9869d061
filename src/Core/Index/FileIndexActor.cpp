#include "Core/Index/FileIndexActor.h"

#include "Core/Index/IndexEventPlan.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/FutureContinuation.h"
#include "Core/Types/BytePath.h"

#include <atomic>
#include <cstdio>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <stdexcept>
#include <unistd.h>

namespace zs {

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().append('\n').constData(), stream);
    std::fflush(stream);
}

QByteArray folderOf(const QString& file)
{
    return QFile::encodeName(QFileInfo(file).absolutePath());
}

} // namespace

// Posts jobs to the actor while it lives; closed at shutdown, after which every post
// is dropped. Callbacks from other threads (the walk, the monitor) go through it.
struct FileIndexActor::Gate {
    std::mutex mutex;
    SerialExecutor* executor = nullptr;

    bool post(std::function<void()> job)
    {
        std::lock_guard lock(mutex);
        return executor && executor->post(std::move(job));
    }
    void close()
    {
        std::lock_guard lock(mutex);
        executor = nullptr;
    }
};

struct FileIndexActor::RebuildJob {
    IndexConfiguration config;
    IndexRules rules;
    std::shared_ptr<QPromise<void>> promise;
    std::function<void(std::exception_ptr)> onEnd; // run on the actor when it ends
    std::atomic<bool> cancelled = false;
    std::atomic<bool> pumpScheduled = false;
    bool ended = false;
    qint64 processed = 0;

    // The fresh index file the rebuild writes; the live index is left alone until the
    // rebuild brings this one in at its end. Set before the job is published, so that
    // shutdown can interrupt it from its thread.
    std::shared_ptr<IndexBuild> build;
    // On the actor: while open, changes are written to the build instead of the live
    // file, in the order they come between the walk's batches.
    bool buildOpen = false;
    bool broughtIn = false;
    std::exception_ptr changeError; // a change the build could not take

    // Paths that changes applied while the walk runs have settled: the walk's records
    // of them (or, for the trees, of anything below them) may be older than the change
    // and are dropped, so that a change always wins over the walk.
    bool walking = false;
    QSet<QByteArray> changedPaths;
    QSet<QByteArray> changedTrees;

    void noteChanges(const EventPlan& plan)
    {
        changedTrees.unite(QSet<QByteArray>(plan.deleteTrees.cbegin(), plan.deleteTrees.cend()));
        changedPaths.unite(QSet<QByteArray>(plan.statPaths.cbegin(), plan.statPaths.cend()));
    }

    bool changedSince(const QByteArray& path) const
    {
        if (changedPaths.contains(path))
            return true;
        for (qsizetype end = path.size(); end > 0; end = path.lastIndexOf('/', end - 1)) {
            if (changedTrees.contains(QByteArrayView(path).first(end).toByteArray()))
                return true;
        }
        return false;
    }

    void dropChanged(RecordBatch& batch) const
    {
        if (changedPaths.isEmpty() && changedTrees.isEmpty())
            return;
        batch.removeIf([this](const FileRecord& record) { return changedSince(record.path); });
    }

    std::mutex streamMutex;
    std::optional<ScanStream> stream;

    void cancelStream()
    {
        std::lock_guard lock(streamMutex);
        if (stream)
            stream->cancel();
    }
};

FileIndexActor::FileIndexActor(Options options)
    : m_database(std::move(options.database)), m_defaults(options.defaults),
      m_status(options.status), m_latency(options.latency),
      m_streamFactory(std::move(options.streamFactory)), m_gate(std::make_shared<Gate>()),
      m_buildOptions(options.build), m_eventIdSaveInterval(options.eventIdSaveInterval),
      m_clock(options.clock ? std::move(options.clock)
                            : [] { return std::chrono::steady_clock::now(); }),
      m_deliveredId(std::make_shared<std::atomic<FileEventId>>(0)),
      m_executor(QStringLiteral("FileIndexActor"))
{
    if (!m_database || !m_defaults || !m_status)
        throw std::invalid_argument("FileIndexActor needs a database, defaults and a status store");
    m_scanner.batchSize = options.batchSize;
    m_ignoredFolders = options.ignoredFolders ? *options.ignoredFolders
                                              : QByteArrayList{folderOf(m_database->databasePath()),
                                                               folderOf(m_defaults->fileName())};
    m_gate->executor = &m_executor;
    // What a rebuild cut short by a crash left; the live index never depended on it.
    IndexBuild::removeLeftover(m_database->databasePath());
}

FileIndexActor::~FileIndexActor()
{
    shutdown(std::chrono::milliseconds(500));
}

namespace {
std::atomic<FileIndexActor*> g_sharedActor = nullptr;
}

void FileIndexActor::setShared(FileIndexActor* actor)
{
    g_sharedActor.store(actor);
}

FileIndexActor& FileIndexActor::shared()
{
    FileIndexActor* const actor = g_sharedActor.load();
    Q_ASSERT_X(actor, "FileIndexActor::shared", "read before the program built its graph");
    return *actor;
}

IndexStatusStore& FileIndexActor::status()
{
    return *shared().m_status;
}

void FileIndexActor::postStatus(std::function<void(IndexStatus&)> edit)
{
    // Queued to the main thread in order; the actor never waits for the main thread.
    m_status->post(std::move(edit));
}

bool FileIndexActor::post(std::function<void()> job)
{
    return m_gate->post(std::move(job));
}

// ---- monitoring -------------------------------------------------------------------

QFuture<void> FileIndexActor::startMonitoring(const IndexConfiguration& config)
{
    return m_executor.run([this, config] {
        startMonitoringNow(config);
        reconcileAfterStart();
    });
}

QFuture<void> FileIndexActor::stopMonitoring()
{
    return m_executor.run([this] { stopMonitoringNow(); });
}

void FileIndexActor::startMonitoringNow(const IndexConfiguration& config)
{
    std::unique_ptr<FSEventsMonitor> old;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        m_currentConfig = config;
        m_currentRules = IndexRules::fromConfiguration(config, m_ignoredFolders);
        old = std::move(m_fsMonitor);
    }
    if (old)
        old->stop();

    // The monitor reports a batch's identifier just before its items, on its queue;
    // whether it is worth saving depends on the items.
    std::shared_ptr<Gate> gate = m_gate;
    std::shared_ptr<std::atomic<FileEventId>> delivered = m_deliveredId;
    delivered->store(0);
    auto monitor = std::make_unique<FSEventsMonitor>(
        m_latency,
        [this, gate, delivered](const QList<FSEventItem>& items) {
            gate->post([this, items, id = delivered->exchange(0)] { handleFSEvents(items, id); });
        },
        m_streamFactory);
    monitor->setOnRescanNeeded([this, gate](const FSEventRescanRequest& request) {
        gate->post([this, reason = request.reason, lostAt = Clock::now()] {
            scheduleAutomaticRebuild(reason, lostAt);
        });
    });
    monitor->setOnLatestEventID([delivered](FileEventId id) { delivered->store(id); });
    // The new stream places every watch anew and reports its own shortfall.
    IndexStatusStore* status = m_status;
    postStatus([](IndexStatus& s) {
        s.unwatchedFolders = 0;
        s.watchLimit = 0;
    });
    monitor->setOnWatchShortfall([status](const WatchShortfall& shortfall) {
        status->post([shortfall](IndexStatus& s) {
            s.unwatchedFolders = shortfall.unwatchedFolders;
            s.watchLimit = shortfall.watchLimit;
        });
    });
    // Watches are scarce system-wide: none where the rules leave nothing to index.
    monitor->setFolderFilter([rules = m_currentRules](const QByteArray& folder) {
        return rules.listsContentsOf(folder);
    });

    saveEventId(); // what the old monitor saw, so that the new one resumes after it
    const std::optional<quint64> stored =
        m_defaults->unsignedInteger(QString::fromLatin1(kLastEventIdKey));
    const FileEventId since = stored && *stored != 0 ? *stored : kFileEventSinceNow;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        m_startingMonitor = monitor.get();
    }
    // Placing the watches takes a while on a large tree; shutdown cuts it short.
    monitor->start(m_currentRules.roots(), since);

    std::lock_guard lock(m_mutex);
    m_startingMonitor = nullptr;
    if (m_shutDown) {
        monitor->stop();
        return;
    }
    m_fsMonitor = std::move(monitor);
}

void FileIndexActor::stopMonitoringNow()
{
    std::unique_ptr<FSEventsMonitor> monitor;
    {
        std::lock_guard lock(m_mutex);
        monitor = std::move(m_fsMonitor);
    }
    if (monitor)
        monitor->stop();
    saveEventId();
}

// Saving the identifier rewrites the settings file; while changes keep coming that is
// done at most once per interval, the rest when monitoring stops.
void FileIndexActor::noteEventId(FileEventId id)
{
    if (id == 0)
        return;
    bool due = false;
    {
        std::lock_guard lock(m_eventIdMutex);
        m_unsavedId = std::max(m_unsavedId, id);
        due = !m_lastIdSave || m_clock() - *m_lastIdSave >= m_eventIdSaveInterval;
    }
    if (due)
        saveEventId();
}

void FileIndexActor::saveEventId()
{
    std::lock_guard lock(m_eventIdMutex);
    if (m_unsavedId == 0)
        return;
    m_defaults->setUnsignedInteger(QString::fromLatin1(kLastEventIdKey), m_unsavedId);
    m_unsavedId = 0;
    m_lastIdSave = m_clock();
}

// ---- rebuild ----------------------------------------------------------------------

QFuture<void> FileIndexActor::rebuildIndex(const IndexConfiguration& config)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_gate->post([this, config, promise] { startRebuildNow(config, promise, {}); });
    // When the actor has shut down the promise is dropped, which cancels the future.
    return future;
}

void FileIndexActor::startRebuildNow(const IndexConfiguration& config,
                                     std::shared_ptr<QPromise<void>> promise,
                                     std::function<void(std::exception_ptr)> onEnd)
{
    auto job = std::make_shared<RebuildJob>();
    job->config = config;
    job->rules = IndexRules::fromConfiguration(config, m_ignoredFolders);
    job->promise = std::move(promise);
    job->onEnd = std::move(onEnd);
    job->build = std::make_shared<IndexBuild>(m_database->databasePath(), m_buildOptions);

    std::shared_ptr<RebuildJob> previous;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        previous = std::exchange(m_indexTask, job);
    }
    if (previous) {
        cancelRebuild(previous);
        // Its file has the name this one is about to write.
        previous->buildOpen = false;
        try {
            awaitResult(previous->build->abandon());
        } catch (...) {
        }
    }
    cancelReconcileForRebuild();

    postStatus([](IndexStatus& s) {
        s.state = IndexStatus::State::indexing;
        s.errorMessage.clear();
    });
    {
        std::lock_guard lock(m_eventIdMutex);
        m_unsavedId = 0;
        m_defaults->remove(QString::fromLatin1(kLastEventIdKey));
    }

    try {
        awaitResult(job->build->begin());
        job->buildOpen = true;
    } catch (const OperationCancelled&) {
        job->cancelled = true;
        endRebuild(job, nullptr);
        return;
    } catch (...) {
        endRebuild(job, std::current_exception());
        return;
    }

    bool stopping = false;
    {
        // Shutdown may have begun while the file was made: start nothing then.
        std::lock_guard lock(m_mutex);
        stopping = m_shutDown || job->cancelled;
    }
    if (stopping) {
        job->cancelled = true;
        endRebuild(job, nullptr);
        return;
    }
    job->walking = true;
    ScanStream stream = m_scanner.scan(job->rules);
    {
        std::lock_guard lock(job->streamMutex);
        job->stream = stream;
    }
    // Every hand-over of the walk asks for one more turn of the pump.
    std::weak_ptr<RebuildJob> weakJob = job;
    stream.setReadyHandler([this, weakJob] {
        if (auto j = weakJob.lock())
            schedulePump(j);
    });
}

void FileIndexActor::schedulePump(const std::shared_ptr<RebuildJob>& job)
{
    if (job->pumpScheduled.exchange(true))
        return;
    if (!m_gate->post([this, job] { pump(job); }))
        job->pumpScheduled = false;
}

void FileIndexActor::cancelRebuild(const std::shared_ptr<RebuildJob>& job)
{
    job->cancelled = true;
    job->cancelStream();
    schedulePump(job); // so that it reaches its cancellation path
}

// One turn: stores at most one batch, then lets other operations of the actor run.
void FileIndexActor::pump(const std::shared_ptr<RebuildJob>& job)
{
    job->pumpScheduled = false;
    if (job->ended)
        return;
    if (job->cancelled) {
        endRebuild(job, nullptr);
        return;
    }
    std::optional<ScanStream> stream;
    {
        std::lock_guard lock(job->streamMutex);
        stream = job->stream;
    }
    if (!stream)
        return;

    try {
        if (job->changeError)
            std::rethrow_exception(job->changeError);
        RecordBatch batch;
        switch (stream->tryNext(batch)) {
        case ScanStream::Poll::pending:
            return;
        case ScanStream::Poll::batch: {
            const qsizetype read = batch.size();
            job->dropChanged(batch);
            awaitResult(job->build->batchInsert(batch));
            job->processed += read;
            postStatus([processed = job->processed](IndexStatus& s) {
                s.state = IndexStatus::State::indexing;
                s.processedFiles = processed;
            });
            schedulePump(job);
            return;
        }
        case ScanStream::Poll::ended:
            break;
        }
        if (job->cancelled) {
            endRebuild(job, nullptr);
            return;
        }
        finishBuild(job);
        const qint64 count = awaitResult(m_database->totalFileCount());
        postStatus([count, now = QDateTime::currentDateTime()](IndexStatus& s) {
            s.state = IndexStatus::State::idle;
            s.errorMessage.clear();
            s.totalFiles = count;
            s.processedFiles = count;
            s.lastIndexDate = now;
        });
        startMonitoringNow(job->config);
        endRebuild(job, nullptr);
    } catch (const OperationCancelled&) {
        job->cancelled = true;
        endRebuild(job, nullptr);
    } catch (...) {
        endRebuild(job, std::current_exception());
    }
}

void FileIndexActor::finishBuild(const std::shared_ptr<RebuildJob>& job)
{
    // Changes that come while the file is finished wait on the actor and are then
    // applied to the index brought in.
    job->buildOpen = false;
    awaitResult(job->build->finish());
    if (job->cancelled)
        throw OperationCancelled{};
    awaitResult(m_database->replaceFile(job->build->freshPath()));
    job->broughtIn = true;
}

std::shared_ptr<FileIndexActor::RebuildJob> FileIndexActor::buildTakingChanges()
{
    std::lock_guard lock(m_mutex);
    if (m_indexTask && !m_indexTask->ended && m_indexTask->buildOpen)
        return m_indexTask;
    return {};
}

void FileIndexActor::endRebuild(const std::shared_ptr<RebuildJob>& job, std::exception_ptr error)
{
    if (job->ended)
        return;
    job->ended = true;
    job->cancelStream(); // also drops its ready handler
    job->buildOpen = false;
    if (!job->broughtIn) {
        // The live index stays as it was before the rebuild.
        try {
            awaitResult(job->build->abandon());
        } catch (...) {
        }
    }
    if (error) {
        // The index keeps what was stored; the monitor that ran before runs on.
        postStatus([message = localizedDescription(error)](IndexStatus& s) {
            s.state = IndexStatus::State::error;
            s.errorMessage = message;
        });
        job->promise->setException(error);
    } else if (job->cancelled) {
        postStatus([](IndexStatus& s) {
            s.state = IndexStatus::State::idle;
            s.errorMessage.clear();
        });
    }
    job->promise->finish();
    {
        std::lock_guard lock(m_mutex);
        if (m_indexTask == job)
            m_indexTask.reset();
    }
    if (job->onEnd)
        job->onEnd(error);
    if (!error && !job->cancelled)
        rebuildSucceeded(); // reconciles what changed while no monitor watched
    finishSettledIfIdle();
}

// ---- incremental updates ------------------------------------------------------------

void FileIndexActor::handleFSEvents(const QList<FSEventItem>& items, FileEventId id)
{
    if (!m_currentConfig)
        return;
    const EventPlan plan = planEventBatch(items, m_currentRules);
    if (!plan.counted)
        return; // only the program's own files changed
    noteEventId(id);
    m_status->noteChange();
    {
        std::lock_guard lock(m_mutex);
        if (m_indexTask && m_indexTask->walking && !m_indexTask->ended)
            m_indexTask->noteChanges(plan);
    }
    const IndexChanges changes = resolveEventPlan(plan, m_currentRules);
    const QByteArrayList& deletions = changes.deleteTrees;
    const QList<FileRecord>& records = changes.records;

    noteApplied(deletions, records);
    // While a rebuild writes its fresh file, changes go there: that is the index that
    // survives it.
    const std::shared_ptr<RebuildJob> building = buildTakingChanges();
    // A failed step ends the batch; its records are not stored.
    try {
        if (!deletions.isEmpty())
            awaitResult(building ? building->build->deletePaths(deletions)
                                 : m_database->deletePaths(deletions));
        if (records.isEmpty()) {
            writeSucceeded();
            return;
        }
        awaitResult(building ? building->build->batchInsert(records)
                             : m_database->batchInsert(records));
        const qint64 count = awaitResult(m_database->totalFileCount());
        postStatus([count](IndexStatus& s) {
            s.state = IndexStatus::State::idle;
            s.errorMessage.clear();
            s.totalFiles = count;
        });
        writeSucceeded();
    } catch (const OperationCancelled&) {
        // The connection is shutting down.
    } catch (...) {
        printLine(stdout, QStringLiteral("[FSEvents] Incremental update error: ") +
                              diagnosticText(std::current_exception()));
        writeFailed();
        if (building && !building->changeError) {
            // The fresh file may hold half of it: the rebuild fails rather than bring it in.
            building->changeError = std::current_exception();
            schedulePump(building);
        }
    }
}

void FileIndexActor::scheduleAutomaticRebuild(const QString& reason, Clock::time_point lostAt)
{
    if (m_autoRebuildPending)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_indexTask) {
            printLine(stdout, QStringLiteral("[FSEvents] Full rescan requested while indexing; "
                                             "current rebuild will refresh the index."));
            return;
        }
    }
    if (!m_currentConfig)
        return;
    if (reconcileInsteadOfRebuild(lostAt))
        return;
    m_autoRebuildPending = true;
    printLine(stdout, QStringLiteral("[FSEvents] Triggering automatic full rebuild: ") + reason);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    startRebuildNow(*m_currentConfig, promise, [this](std::exception_ptr error) {
        if (error)
            printLine(stdout, QStringLiteral("[FSEvents] Automatic rebuild failed: ") +
                                  diagnosticText(error));
        m_autoRebuildPending = false;
    });
}

// ---- shutdown -----------------------------------------------------------------------

void FileIndexActor::shutdown(std::chrono::milliseconds walkBound)
{
    std::shared_ptr<RebuildJob> job;
    std::shared_ptr<IndexReconcileRun> reconcile;
    std::unique_ptr<FSEventsMonitor> monitor;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        m_shutDown = true;
        job = m_indexTask;
        reconcile = m_reconcile;
        monitor = std::move(m_fsMonitor);
        // Under the lock, so that the actor cannot drop it meanwhile.
        if (m_startingMonitor)
            m_startingMonitor->stop();
    }
    if (job) {
        job->cancelled = true;
        job->cancelStream();
        job->build->setInterrupted(true); // the fill and the index creation are long
    }
    if (reconcile)
        reconcile->stopWalk();
    if (monitor)
        monitor->stop();
    m_gate->close();
    // Drops queued work and waits for the operation that runs, which is at most one
    // database call: every long operation is cut into turns, and the one statement that
    // can take long (the clear of a large index) is interrupted, leaving the index as
    // it was.
    m_database->setInterrupted(true);
    m_executor.shutdown();
    m_database->setInterrupted(false);
    saveEventId();
    if (reconcile)
        reconcile->waitForWalkEnd(walkBound);
    for (const std::shared_ptr<QPromise<void>>& waiter : std::exchange(m_settledWaiters, {}))
        waiter->finish();
    if (job) {
        std::optional<ScanStream> stream;
        {
            std::lock_guard lock(job->streamMutex);
            stream = job->stream;
        }
        if (stream)
            stream->waitForWalkEnd(walkBound);
        if (!job->ended) {
            job->ended = true;
            if (!job->broughtIn) {
                try {
                    awaitResult(job->build->abandon());
                } catch (...) {
                }
            }
            job->promise->finish();
        }
    }
    // After the last write: the log goes back into the file, so that the folder does
    // not keep a log beside it. A search's read transaction is not waited for long.
    try {
        awaitResult(m_database->checkpoint(std::chrono::milliseconds(200)));
    } catch (...) {
    }
}

// ---- start-up and shutdown of the program's index ----------------------------------

QFuture<void> runIndexStartup(FileIndexActor& actor, const IndexConfiguration& config,
                              QObject* context,
                              std::function<QFuture<void>(const IndexConfiguration&)> rebuild)
{
    if (!rebuild)
        rebuild = [&actor](const IndexConfiguration& c) { return actor.rebuildIndex(c); };
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    FileIndexActor* a = &actor;
    whenFinished(actor.startMonitoring(config), context,
                 [a, config, context, promise, rebuild](FutureOutcome<void>) {
                     whenFinished(a->sharedDatabase().totalFileCount(), context,
                                  [config, context, promise, rebuild](FutureOutcome<qint64> count) {
                                      if (count.value && *count.value != 0) {
                                          promise->finish();
                                          return;
                                      }
                                      // Empty, or not countable: build it. A failure
                                      // is left to the status.
                                      whenFinished(
                                          rebuild(config), context,
                                          [promise](FutureOutcome<void>) { promise->finish(); });
                                  });
                 });
    return future;
}

void runIndexShutdown(FileIndexActor& actor)
{
    actor.shutdown();
}

} // namespace zs
