#pragma once

#include "Core/Database/IndexBuild.h"
#include "Core/Database/IndexStore.h"
#include "Core/Index/FileSystemScanner.h"
#include "Core/Index/FSEventsMonitor.h"
#include "Core/Index/IndexConfiguration.h"
#include "Core/Index/IndexRebuildRun.h"
#include "Core/Index/IndexReconcileRun.h"
#include "Core/Index/IndexRules.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Support/SerialExecutor.h"
#include "Core/Support/UserDefaults.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QByteArrayList>
#include <QFuture>
#include <QObject>
#include <QPromise>

namespace zs {

// The one writer of the index. It rebuilds the index from a walk on request, applies
// the change monitor's batches between rebuilds, answers lost events with an automatic
// rebuild, and keeps the index status. Its operations run one at a time on the index
// connection's thread, so its reads and writes never wait on another thread; callers
// get a QFuture at once. A rebuild stores one batch per turn, so event batches, rescan
// requests, starts of monitoring and a newer rebuild run in between.
class FileIndexActor {
public:
    struct Options {
        std::shared_ptr<IndexStore> store;  // the index; required
        UserDefaults* defaults = nullptr;   // required; must outlive the actor
        IndexStatusStore* status = nullptr; // required; must outlive the actor
        qint64 batchSize = 10000;
        double latency = 0.5;                 // seconds
        FileEventStreamFactory streamFactory; // empty: changes are never followed
        // Folders whose changes are never applied: the program's own files. Default:
        // the index file's folder and the settings file's folder.
        std::optional<QByteArrayList> ignoredFolders;
        // The change identifier is saved at most this often while changes arrive, and
        // once more when monitoring stops.
        std::chrono::milliseconds eventIdSaveInterval = std::chrono::seconds(5);
        std::function<std::chrono::steady_clock::time_point()> clock; // default: steady_clock
        // How a rebuild writes its fresh file.
        IndexBuild::Options build;
    };

    // Key under which the highest applied change identifier is kept.
    static constexpr const char* kLastEventIdKey = "FSEventsLastEventID";
    // Present while the index may differ from the folders: from the start of a rebuild
    // or a reconcile until it succeeds, and from a lost write until a reconcile has
    // repaired it. A start of monitoring that finds it reconciles.
    static constexpr const char* kReconcileNeededKey = "IndexReconcileNeeded";

    explicit FileIndexActor(Options options);
    ~FileIndexActor(); // shuts down with a short bound
    FileIndexActor(const FileIndexActor&) = delete;
    FileIndexActor& operator=(const FileIndexActor&) = delete;

    // The index connection (the store's writer), for counting rows.
    DatabaseManager& sharedDatabase() const { return *m_database; }

    // Replaces the monitor with one over `config.includedPaths`, resuming from the
    // stored identifier; then, when the index holds rows, reconciles it with the
    // folders (nothing in the folders' history is kept across a stop). Never fails.
    QFuture<void> startMonitoring(const IndexConfiguration& config);
    QFuture<void> stopMonitoring();
    // Empties the index and fills it from a walk of `config`; cancels a rebuild that
    // runs. Finishes when the rebuild has ended: normally when it succeeded or was
    // cancelled, with its error when it failed.
    QFuture<void> rebuildIndex(const IndexConfiguration& config);

    // Finishes once no rebuild or reconcile runs or is due.
    QFuture<void> settled();

    // Cancels a running rebuild and its walk, stops the monitor, drops queued work and
    // waits for the running operation; waits at most `walkBound` for the walk's
    // thread. Nothing runs afterwards. Idempotent; call from the owner's thread.
    void shutdown(std::chrono::milliseconds walkBound = std::chrono::seconds(2));

private:
    struct RebuildJob;
    struct Gate;

    void startMonitoringNow(const IndexConfiguration& config);
    void stopMonitoringNow();
    void followAfterBringIn(const IndexConfiguration& config);
    void startRebuildNow(const IndexConfiguration& config, std::shared_ptr<QPromise<void>> promise,
                         std::function<void(std::exception_ptr)> onEnd);
    void endRebuild(const IndexRebuildRun* run, const IndexRebuildRun::Outcome& outcome,
                    const IndexConfiguration& config, QPromise<void>& promise,
                    const std::function<void(std::exception_ptr)>& onEnd);
    std::shared_ptr<IndexRebuildRun> buildTakingChanges();
    void handleFSEvents(const QList<FSEventItem>& items, FileEventId id);
    void noteEventId(FileEventId id);
    void saveEventId();
    void scheduleAutomaticRebuild(const QString& reason,
                                  std::chrono::steady_clock::time_point lostAt);

    // Reconciling (FileIndexActorReconcile.cpp).
    using Clock = IndexReconcileRun::Clock;
    bool reconcileDue();
    void reconcileAfterStart();
    void readAheadForReconcile();
    void dropReadAhead();
    void requestReconcile(Clock::time_point lostAt);
    bool reconcileInsteadOfRebuild(Clock::time_point lostAt);
    void startReconcileNow(const IndexConfiguration& config);
    void endReconcile(const IndexReconcileRun* run, const IndexReconcileRun::Outcome& outcome);
    void cancelReconcileForRebuild();
    void rebuildSucceeded();
    void noteApplied(const QByteArrayList& removed, const QList<FileRecord>& upserted);
    void writeFailed();
    void writeSucceeded();
    void finishSettledIfIdle();
    // Between batches, rebuilds and reconciles: hands back the memory the last one left.
    void releaseIdleMemory();

    void postStatus(std::function<void(IndexStatus&)> edit);
    bool post(std::function<void()> job);
    QFuture<void> runJob(std::function<void()> body);

    std::shared_ptr<IndexStore> m_store;
    std::shared_ptr<DatabaseManager> m_database; // the store's writer
    UserDefaults* m_defaults;
    IndexStatusStore* m_status;
    FileSystemScanner m_scanner;
    double m_latency;
    FileEventStreamFactory m_streamFactory;
    QByteArrayList m_ignoredFolders;
    std::shared_ptr<Gate> m_gate;
    IndexBuild::Options m_buildOptions;
    std::chrono::milliseconds m_eventIdSaveInterval;
    std::function<std::chrono::steady_clock::time_point()> m_clock;
    // The highest identifier of the batch the monitor is delivering (its queue).
    std::shared_ptr<std::atomic<FileEventId>> m_deliveredId;
    // The identifier not yet saved, and when one was last saved.
    std::mutex m_eventIdMutex;
    FileEventId m_unsavedId = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastIdSave;

    // Touched on the actor's thread, and by shutdown() once the actor has stopped.
    std::mutex m_mutex;
    std::unique_ptr<FSEventsMonitor> m_fsMonitor;
    FSEventsMonitor* m_startingMonitor = nullptr; // while its start places watches
    std::shared_ptr<RebuildJob> m_indexTask;
    bool m_autoRebuildPending = false;
    std::shared_ptr<IndexReconcileRun> m_reconcile; // the reconcile that runs
    // The rows of the index, read while a start of monitoring places its watches, for
    // the reconcile that follows it.
    std::shared_ptr<IndexReconcilerRead> m_readAhead;
    bool m_reconcileAgain = false; // changes were lost after the running walk began
    bool m_writeLost = false;      // reconcile once a write succeeds again
    QList<std::shared_ptr<QPromise<void>>> m_settledWaiters;
    std::optional<IndexConfiguration> m_currentConfig;
    IndexRules m_currentRules; // of m_currentConfig
    bool m_shutDown = false;
};

// The index start-up: starts monitoring with `config`, counts the rows, and rebuilds
// when the index is empty or cannot be counted, through `rebuild` when given (else the
// actor's own rebuildIndex); a failed rebuild is dropped (the status shows it). Runs on
// `context`'s thread without blocking it; the future finishes when the start-up is done.
QFuture<void> runIndexStartup(FileIndexActor& actor, const IndexConfiguration& config,
                              QObject* context,
                              std::function<QFuture<void>(const IndexConfiguration&)> rebuild = {});

// The index shutdown: stops monitoring, cancels a running rebuild and ends the actor's
// workers within a bounded time.
void runIndexShutdown(FileIndexActor& actor);

} // namespace zs
