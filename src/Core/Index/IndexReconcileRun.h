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
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zs {

// One reconcile of the index with a fresh walk, run as turns on the index actor: it
// walks with the same rules as a rebuild while every row the index holds is read on a
// thread of its own, stores the walked records that are new or changed, batch by batch,
// and at the end deletes the rows the walk did not meet. Until the read has ended no
// batch is taken: the walk's stream holds a few and the walk waits, so that nothing
// walked piles up. The index stays whole and searchable throughout; the status shows
// indexing, with the walked count as progress.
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
                      EndAction onEnd);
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

    // Any thread: stops the walk and the read; then waits at most `bound` for each
    // one's thread.
    void stopWalk();
    bool waitForWalkEnd(std::chrono::milliseconds bound) const;

private:
    void post(void (IndexReconcileRun::*turn)());
    void adoptTurn();
    void startWalk();
    void schedulePump();
    void pumpTurn();
    void deleteTurn();
    void storePending(qsizetype atLeast);
    void finish();
    void end(std::exception_ptr error, bool cancelled);
    template <class Body> void guarded(Body&& body);

    DatabaseManager& m_database;
    std::shared_ptr<IndexReconcilerRead> m_read;
    Walk m_walk;
    IndexRules m_rules;
    Post m_post;
    PostStatus m_postStatus;
    EndAction m_onEnd;

    IndexReconciler m_reconciler;
    bool m_indexRead = false; // the read's rows are in m_reconciler
    qint64 m_walked = 0;
    QList<FileRecord> m_pending; // walked records still to store
    QList<qint64> m_unmet;
    qsizetype m_deletedUpTo = 0;
    qint64 m_removed = 0;
    bool m_ended = false;
    std::optional<Clock::time_point> m_walkStartedAt;

    std::atomic<bool> m_pumpScheduled = false;
    mutable std::mutex m_streamMutex;
    std::optional<ScanStream> m_stream;
};

} // namespace zs
