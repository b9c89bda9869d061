#pragma once

#include "Core/Database/DatabaseManager.h"
#include "Core/Index/FileSystemScanner.h"
#include "Core/Index/IndexConfiguration.h"
#include "Core/Index/IndexReconciler.h"
#include "Core/Index/IndexReconcilerRead.h"
#include "Core/Index/IndexRules.h"
#include "Core/Index/IndexStatus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QElapsedTimer>

namespace zs {

// When a reconcile stores the records it compared: a store is due once `storeChunk`
// wait, and takes all that wait when it runs; while `storeBound` wait, the comparison
// waits. Small stores early hide behind the walk; when much has changed, the comparison
// outruns the stores and each takes more, up to the bound, as the full-text index writes
// a segment per transaction and a few large ones cost far less per row.
struct ReconcileStoreLimits {
    qsizetype storeChunk = 512;
    qsizetype storeBound = 10000;
};

// One reconcile of the index with a fresh walk: it walks with the same rules as a
// rebuild while every row the index holds is read on a thread of its own, compares the
// walk's batches with the rows on a thread of its own, stores the walked records that are
// new or changed as turns on the index actor while the walk goes on, and at the end
// deletes the rows the walk did not meet, in one transaction with the last records to
// store (10,000 deletions a transaction, so that change batches get in between when
// many rows went). Nothing piles up: until the rows are known no batch is taken, and
// while the records to store reach a bound no further batch is compared; the walk's
// stream then holds a few and the walk waits. The index stays whole and searchable
// throughout; the status shows indexing, with the walked count as progress.
class IndexReconcileRun : public std::enable_shared_from_this<IndexReconcileRun> {
public:
    using Clock = std::chrono::steady_clock;
    // Runs a job on the actor; false once the actor has shut down.
    using Post = std::function<bool(std::function<void()>)>;
    using PostStatus = std::function<void(std::function<void(IndexStatus&)>)>;

    struct Outcome {
        ReconcileCounts counts;
        std::exception_ptr error; // set when a read or a write failed
        bool cancelled = false;
    };
    // Run on the actor, with the run that ended.
    using EndAction = std::function<void(const IndexReconcileRun*, const Outcome&)>;

    // Starts the walk over the rules' roots.
    using Walk = std::function<ScanStream(const IndexRules&)>;

    // `read` is the index's rows, read from before the walk starts (it may have begun
    // before this run was made, but after the last write that did not come through
    // noteApplied()).
    IndexReconcileRun(DatabaseManager& database, std::shared_ptr<IndexReconcilerRead> read,
                      Walk walk, IndexRules rules, Post post, PostStatus postStatus,
                      EndAction onEnd, ReconcileStoreLimits limits = {});
    // Stops the read: nobody takes its rows any more.
    ~IndexReconcileRun();
    IndexReconcileRun(const IndexReconcileRun&) = delete;
    IndexReconcileRun& operator=(const IndexReconcileRun&) = delete;

    // All on the actor's thread.
    void start();
    // Ends the run at once, without a status write; its end action sees `cancelled`.
    void cancel();
    // The change stream applied these paths; the run leaves them alone.
    void noteApplied(const QByteArrayList& removed, const QList<FileRecord>& upserted);
    bool hasEnded() const { return m_ended; }
    // Whether the walk starts after `moment`, so that whatever was lost before it is
    // met by the walk.
    bool walksAfter(Clock::time_point moment) const;

    // Any thread: stops the walk, the read and the comparison; then waits at most
    // `bound` for each one's thread.
    void stopWalk();
    bool waitForWalkEnd(std::chrono::milliseconds bound) const;

private:
    void post(void (IndexReconcileRun::*turn)());
    void adoptTurn();
    void startWalk();
    void compareWalk(ScanStream stream);
    bool postLocked(void (IndexReconcileRun::*turn)());
    void progressTurn();
    void storeTurn();
    void walkComparedTurn();
    void deleteTurn();
    QList<FileRecord> takeWaiting();
    void storeAndDelete(const QList<FileRecord>& records);
    void finish();
    void end(std::exception_ptr error, bool cancelled);
    template <class Body> void guarded(Body&& body);
    // A line on the timing category: `step` (of so many rows) ended, so long after the
    // start.
    void trace(const char* step, qsizetype rows = -1) const;

    DatabaseManager& m_database;
    std::shared_ptr<IndexReconcilerRead> m_read;
    Walk m_walk;
    IndexRules m_rules;
    Post m_post;
    PostStatus m_postStatus;
    EndAction m_onEnd;
    ReconcileStoreLimits m_limits;

    // Shared by the actor and the comparison's thread: the reconciler's table (which
    // the comparison writes and noteApplied() adds to), the records to store, and
    // whether the comparison must stop.
    mutable std::mutex m_compareMutex;
    std::condition_variable m_roomToStore; // records were taken to be stored, or stop
    mutable std::condition_variable m_compareEnded;
    IndexReconciler m_reconciler;
    QList<FileRecord> m_toStore; // compared, still to store
    qint64 m_walked = 0;
    bool m_storeDue = false;    // a store turn is posted
    bool m_progressDue = false; // a progress turn is posted
    bool m_stopping = false;
    bool m_walkCompared = false; // the walk's last batch is compared; its end turn is posted
    bool m_comparing = false;    // the comparison's thread runs

    QList<qint64> m_unmet;
    qsizetype m_deletedUpTo = 0;
    qint64 m_removed = 0;
    bool m_ended = false;
    std::optional<Clock::time_point> m_walkStartedAt;
    QElapsedTimer m_sinceStart; // for trace()

    mutable std::mutex m_streamMutex;
    std::optional<ScanStream> m_stream;
};

} // namespace zs
