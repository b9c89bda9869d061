#include "Core/Index/FileIndexActor.h"

#include "Core/Index/IndexEventPlan.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/FutureContinuation.h"
#include "Core/Types/BytePath.h"

#include <atomic>
#include <cstdio>
#include <future>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QScopeGuard>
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

// Posts jobs to the actor while it lives: they run one at a time on the index
// connection's thread, where the connection's operations run inside them. Closed at
// shutdown, after which every post is dropped and the jobs still queued do nothing.
// Callbacks from other threads (the walk, the monitor) go through it.
struct FileIndexActor::Gate : std::enable_shared_from_this<Gate> {
    std::mutex mutex;
    DatabaseManager* database = nullptr;

    bool post(std::function<void()> job)
    {
        std::lock_guard lock(mutex);
        return database && database->post([gate = shared_from_this(), job = std::move(job)] {
            if (gate->isOpen())
                job();
        });
    }
    bool isOpen()
    {
        std::lock_guard lock(mutex);
        return database != nullptr;
    }
    void close()
    {
        std::lock_guard lock(mutex);
        database = nullptr;
    }
};

// The rebuild that runs, and the promise of whoever asked for it.
struct FileIndexActor::RebuildJob {
    std::shared_ptr<IndexRebuildRun> run;
    std::shared_ptr<QPromise<void>> promise;
};

FileIndexActor::FileIndexActor(Options options)
    : m_store(std::move(options.store)), m_database(m_store ? m_store->writer() : nullptr),
      m_defaults(options.defaults), m_status(options.status), m_latency(options.latency),
      m_streamFactory(std::move(options.streamFactory)), m_gate(std::make_shared<Gate>()),
      m_buildOptions(options.build), m_eventIdSaveInterval(options.eventIdSaveInterval),
      m_clock(options.clock ? std::move(options.clock)
                            : [] { return std::chrono::steady_clock::now(); }),
      m_deliveredId(std::make_shared<std::atomic<FileEventId>>(0))
{
    if (!m_database || !m_defaults || !m_status)
        throw std::invalid_argument(
            "FileIndexActor needs an index store, defaults and a status store");
    m_scanner.batchSize = options.batchSize;
    m_ignoredFolders = options.ignoredFolders ? *options.ignoredFolders
                                              : QByteArrayList{folderOf(m_database->databasePath()),
                                                               folderOf(m_defaults->fileName())};
    m_gate->database = m_database.get();
    // What a rebuild cut short by a crash left; the live index never depended on it.
    IndexBuild::removeLeftover(m_database->databasePath());
}

FileIndexActor::~FileIndexActor()
{
    shutdown(std::chrono::milliseconds(500));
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

QFuture<void> FileIndexActor::runJob(std::function<void()> body)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // A job that never runs drops the promise, which cancels the future.
    post([promise, body = std::move(body)] { SerialExecutor::fulfil(*promise, body); });
    return future;
}

// ---- monitoring -------------------------------------------------------------------

QFuture<void> FileIndexActor::startMonitoring(const IndexConfiguration& config)
{
    return runJob([this, config] {
        // The index is read while the watches are placed, which takes as long on a large
        // tree; the walk must wait for them.
        const bool reconcile = reconcileDue();
        if (reconcile)
            readAheadForReconcile();
        startMonitoringNow(config);
        if (reconcile)
            requestReconcile(Clock::now());
        dropReadAhead();
    });
}

QFuture<void> FileIndexActor::stopMonitoring()
{
    return runJob([this] { stopMonitoringNow(); });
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

    // The stream delivers straight onto the actor: the monitor's actions are actor jobs.
    // It reports a batch's identifier just before its items; whether it is worth saving
    // depends on the items.
    std::shared_ptr<std::atomic<FileEventId>> delivered = m_deliveredId;
    delivered->store(0);
    auto monitor = std::make_unique<FSEventsMonitor>(
        m_latency,
        [this, delivered](const QList<FSEventItem>& items) {
            handleFSEvents(items, delivered->exchange(0));
        },
        m_streamFactory);
    monitor->setDeliveryQueue(
        [gate = m_gate](std::function<void()> job) { gate->post(std::move(job)); });
    monitor->setOnRescanNeeded([this](const FSEventRescanRequest& request) {
        scheduleAutomaticRebuild(request.reason, Clock::now());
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

// The monitor that ran during the rebuild has followed every folder made meanwhile and
// fed its changes into the fresh file: when it watches what the rebuild indexed it goes
// on over the index brought in. A new one would miss what changes before its watches
// are placed, which on a large tree takes long, and only a walk would find that later.
void FileIndexActor::followAfterBringIn(const IndexConfiguration& config)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        if (m_fsMonitor && m_fsMonitor->isRunning() && m_currentConfig &&
            m_currentRules == IndexRules::fromConfiguration(config, m_ignoredFolders)) {
            m_currentConfig = config;
            return;
        }
    }
    startMonitoringNow(config);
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
    job->promise = promise;
    job->run = std::make_shared<IndexRebuildRun>(
        *m_store, [scanner = m_scanner](const IndexRules& rules) { return scanner.scan(rules); },
        IndexRules::fromConfiguration(config, m_ignoredFolders), m_buildOptions,
        [this](std::function<void()> turn) { return post(std::move(turn)); },
        [this](std::function<void(IndexStatus&)> edit) { postStatus(std::move(edit)); },
        [this, config, promise = std::move(promise), onEnd = std::move(onEnd)](
            const IndexRebuildRun* ended, const IndexRebuildRun::Outcome& outcome) {
            endRebuild(ended, outcome, config, *promise, onEnd);
        });

    std::shared_ptr<RebuildJob> previous;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        previous = std::exchange(m_indexTask, job);
    }
    // Its file has the name this one is about to write.
    if (previous)
        previous->run->cancel();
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
    job->run->start();
}

std::shared_ptr<IndexRebuildRun> FileIndexActor::buildTakingChanges()
{
    std::lock_guard lock(m_mutex);
    if (m_indexTask && m_indexTask->run->takesChanges())
        return m_indexTask->run;
    return {};
}

void FileIndexActor::endRebuild(const IndexRebuildRun* run, const IndexRebuildRun::Outcome& outcome,
                                const IndexConfiguration& config, QPromise<void>& promise,
                                const std::function<void(std::exception_ptr)>& onEnd)
{
    const bool succeeded = !outcome.error && !outcome.cancelled;
    if (succeeded)
        followAfterBringIn(config);
    if (outcome.error)
        promise.setException(outcome.error);
    promise.finish();
    {
        std::lock_guard lock(m_mutex);
        if (m_indexTask && m_indexTask->run.get() == run)
            m_indexTask.reset();
    }
    if (onEnd)
        onEnd(outcome.error);
    if (succeeded)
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
    // However the batch ends, the index is idle after it until the next one.
    const auto idle = qScopeGuard([this] { releaseIdleMemory(); });
    noteEventId(id);
    m_status->noteChange();
    {
        std::lock_guard lock(m_mutex);
        if (m_indexTask)
            m_indexTask->run->noteChanges(plan);
    }
    const IndexChanges changes = resolveEventPlan(plan, m_currentRules);
    const QByteArrayList& deletions = changes.deleteTrees;
    const QList<FileRecord>& records = changes.records;

    noteApplied(deletions, records);
    // While a rebuild writes its fresh file, changes go there: that is the index that
    // survives it.
    const std::shared_ptr<IndexRebuildRun> building = buildTakingChanges();
    // A failed step ends the batch; its records are not stored.
    try {
        if (building) {
            building->apply(changes);
        } else {
            if (!deletions.isEmpty())
                awaitResult(m_database->deletePaths(deletions));
            if (!records.isEmpty())
                awaitResult(m_database->batchInsert(records));
        }
        if (records.isEmpty()) {
            writeSucceeded();
            return;
        }
        const qint64 count = awaitResult(m_database->totalFileCount());
        // A rebuild or reconcile that runs owns the state until its end: a batch
        // applied meanwhile does not end its indexing.
        bool running = false;
        {
            std::lock_guard lock(m_mutex);
            running = m_indexTask || m_reconcile;
        }
        postStatus([count, running](IndexStatus& s) {
            s.totalFiles = count;
            if (running)
                return;
            s.state = IndexStatus::State::idle;
            s.errorMessage.clear();
        });
        writeSucceeded();
    } catch (const OperationCancelled&) {
        // The connection is shutting down.
    } catch (...) {
        printLine(stdout, QStringLiteral("[FSEvents] Incremental update error: ") +
                              diagnosticText(std::current_exception()));
        writeFailed();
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
    std::shared_ptr<IndexReconcilerRead> readAhead;
    std::unique_ptr<FSEventsMonitor> monitor;
    {
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        m_shutDown = true;
        job = m_indexTask;
        reconcile = m_reconcile;
        readAhead = m_readAhead;
        monitor = std::move(m_fsMonitor);
        // Under the lock, so that the actor cannot drop it meanwhile.
        if (m_startingMonitor)
            m_startingMonitor->stop();
    }
    if (job)
        job->run->interrupt();
    if (reconcile)
        reconcile->stopWalk();
    if (readAhead)
        readAhead->cancel();
    if (monitor)
        monitor->stop();
    m_gate->close();
    // Drops queued work and waits for the operation that runs, which is at most one
    // database call: every long operation is cut into turns, and the one statement that
    // can take long (the clear of a large index) is interrupted, leaving the index as
    // it was.
    m_database->setInterrupted(true);
    {
        // Behind the job that runs and those queued, which now do nothing.
        std::promise<void> barrier;
        if (m_database->post([&barrier] { barrier.set_value(); }))
            barrier.get_future().wait();
    }
    m_database->setInterrupted(false);
    saveEventId();
    if (reconcile)
        reconcile->waitForWalkEnd(walkBound);
    if (readAhead)
        readAhead->waitForEnd(walkBound);
    for (const std::shared_ptr<QPromise<void>>& waiter : std::exchange(m_settledWaiters, {}))
        waiter->finish();
    if (job) {
        job->run->waitForWalkEnd(walkBound);
        if (job->run->endAfterShutdown())
            job->promise->finish();
    }
    // After the last write: the log goes back into the file, so that the folder does
    // not keep a log beside it. A search's read transaction is not waited for long.
    try {
        awaitResult(m_database->checkpoint(std::chrono::milliseconds(200)));
    } catch (...) {
        // A checkpoint refused (a reader held the log past the bound) leaves the log beside
        // the file; the next open reads it back, so nothing is lost, and shutdown must end.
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
