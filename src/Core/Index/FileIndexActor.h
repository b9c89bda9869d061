#pragma once

#include "Core/Database/DatabaseManager.h"
#include "Core/Index/FileSystemScanner.h"
#include "Core/Index/FSEventsMonitor.h"
#include "Core/Index/IndexConfiguration.h"
#include "Core/Index/IndexRules.h"
#include "Core/Index/IndexStatus.h"
#include "Core/Support/SerialExecutor.h"
#include "Core/Support/UserDefaults.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <exception>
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
// rebuild, and keeps the index status. Its operations run one at a time on its own
// thread; callers get a QFuture at once. A rebuild stores one batch per turn, so event
// batches, rescan requests, starts of monitoring and a newer rebuild run in between.
class FileIndexActor {
public:
    struct Options {
        std::shared_ptr<DatabaseManager> database; // the index connection; required
        UserDefaults* defaults = nullptr;          // default: UserDefaults::standard()
        IndexStatusStore* status = nullptr;        // default: FileIndexActor::status()
        qint64 batchSize = 10000;
        double latency = 0.5;                 // seconds
        FileEventStreamFactory streamFactory; // default: the installed factory
        // Folders whose changes are never applied: the program's own files. Default:
        // the index file's folder and the settings file's folder.
        std::optional<QByteArrayList> ignoredFolders;
        // The change identifier is saved at most this often while changes arrive, and
        // once more when monitoring stops.
        std::chrono::milliseconds eventIdSaveInterval = std::chrono::seconds(5);
        std::function<std::chrono::steady_clock::time_point()> clock; // default: steady_clock
    };

    // Key under which the highest applied change identifier is kept.
    static constexpr const char* kLastEventIdKey = "FSEventsLastEventID";

    explicit FileIndexActor(Options options);
    ~FileIndexActor(); // shuts down with a short bound
    FileIndexActor(const FileIndexActor&) = delete;
    FileIndexActor& operator=(const FileIndexActor&) = delete;

    // The program's instance, made on first use over a new index connection at the
    // default place. If that cannot be opened the process ends with a message.
    static FileIndexActor& shared();
    // The program's shared index status; made on first use, on the main thread.
    static IndexStatusStore& status();

    // The index connection, for counting rows.
    DatabaseManager& sharedDatabase() const { return *m_database; }

    // Replaces the monitor with one over `config.includedPaths`, resuming from the
    // stored identifier. Never fails.
    QFuture<void> startMonitoring(const IndexConfiguration& config);
    QFuture<void> stopMonitoring();
    // Empties the index and fills it from a walk of `config`; cancels a rebuild that
    // runs. Finishes when the rebuild has ended: normally when it succeeded or was
    // cancelled, with its error when it failed.
    QFuture<void> rebuildIndex(const IndexConfiguration& config);

    // Cancels a running rebuild and its walk, stops the monitor, drops queued work and
    // waits for the running operation; waits at most `walkBound` for the walk's
    // thread. Nothing runs afterwards. Idempotent; call from the owner's thread.
    void shutdown(std::chrono::milliseconds walkBound = std::chrono::seconds(2));

private:
    struct RebuildJob;
    struct Gate;

    void startMonitoringNow(const IndexConfiguration& config);
    void stopMonitoringNow();
    void startRebuildNow(const IndexConfiguration& config, std::shared_ptr<QPromise<void>> promise,
                         std::function<void(std::exception_ptr)> onEnd);
    void schedulePump(const std::shared_ptr<RebuildJob>& job);
    void pump(const std::shared_ptr<RebuildJob>& job);
    void endRebuild(const std::shared_ptr<RebuildJob>& job, std::exception_ptr error);
    void cancelRebuild(const std::shared_ptr<RebuildJob>& job);
    void handleFSEvents(const QList<FSEventItem>& items, FileEventId id);
    void noteEventId(FileEventId id);
    void saveEventId();
    void scheduleAutomaticRebuild(const QString& reason);
    void postStatus(std::function<void(IndexStatus&)> edit);

    std::shared_ptr<DatabaseManager> m_database;
    UserDefaults* m_defaults;
    IndexStatusStore* m_status;
    FileSystemScanner m_scanner;
    double m_latency;
    FileEventStreamFactory m_streamFactory;
    QByteArrayList m_ignoredFolders;
    std::shared_ptr<Gate> m_gate;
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
    std::optional<IndexConfiguration> m_currentConfig;
    IndexRules m_currentRules; // of m_currentConfig
    bool m_shutDown = false;

    // Last: stopped first.
    SerialExecutor m_executor;
};

// The index start-up: starts monitoring with `config`, counts the rows, and rebuilds
// when the index is empty or cannot be counted; a failed rebuild is dropped (the status
// shows it). Runs on `context`'s thread without blocking it; the future finishes when
// the start-up is done.
QFuture<void> runIndexStartup(FileIndexActor& actor, const IndexConfiguration& config,
                              QObject* context);

// The index shutdown: stops monitoring, cancels a running rebuild and ends the actor's
// workers within a bounded time.
void runIndexShutdown(FileIndexActor& actor);

} // namespace zs
