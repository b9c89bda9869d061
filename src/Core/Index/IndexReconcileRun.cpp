#include "Core/Index/IndexReconcileRun.h"

#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/Logging.h"
#include "Core/Types/BytePath.h"

#include <system_error>
#include <thread>

namespace zs {

namespace {

// Unmet rows looked up and deleted per turn: each turn is one database call or two, so
// that change batches get in between.
constexpr qsizetype kDeleteChunk = 10000;
} // namespace

IndexReconcileRun::IndexReconcileRun(DatabaseManager& database,
                                     std::shared_ptr<IndexReconcilerRead> read, Walk walk,
                                     IndexRules rules, Post post, PostStatus postStatus,
                                     EndAction onEnd, ReconcileStoreLimits limits)
    : m_database(database), m_read(std::move(read)), m_walk(std::move(walk)),
      m_rules(std::move(rules)), m_post(std::move(post)), m_postStatus(std::move(postStatus)),
      m_onEnd(std::move(onEnd)), m_limits(limits)
{
}

IndexReconcileRun::~IndexReconcileRun()
{
    m_read->cancel();
}

void IndexReconcileRun::start()
{
    m_sinceStart.start();
    m_postStatus([](IndexStatus& s) {
        s.state = IndexStatus::State::indexing;
        s.errorMessage.clear();
    });
    startWalk();
    std::weak_ptr<IndexReconcileRun> weak = weak_from_this();
    m_read->whenEnded([weak] {
        if (auto self = weak.lock())
            self->post(&IndexReconcileRun::adoptTurn);
    });
}

void IndexReconcileRun::post(void (IndexReconcileRun::*turn)())
{
    std::weak_ptr<IndexReconcileRun> weak = weak_from_this();
    m_post([weak, turn] {
        if (auto self = weak.lock(); self && !self->m_ended)
            (self.get()->*turn)();
    });
}

void IndexReconcileRun::trace(const char* step, qsizetype rows) const
{
    if (rows < 0)
        qCDebug(lcIndexTiming, "reconcile: %s at %.3f s", step,
                double(m_sinceStart.nsecsElapsed()) / 1e9);
    else
        qCDebug(lcIndexTiming, "reconcile: %s (%lld rows) at %.3f s", step,
                static_cast<long long>(rows), double(m_sinceStart.nsecsElapsed()) / 1e9);
}

template <class Body> void IndexReconcileRun::guarded(Body&& body)
{
    try {
        body();
    } catch (const OperationCancelled&) {
        end(nullptr, true); // the connection is shutting down
    } catch (...) {
        end(std::current_exception(), false);
    }
}

// The rows are known: the comparison of the walk's batches begins.
void IndexReconcileRun::adoptTurn()
{
    guarded([&] {
        IndexReconciler rows = m_read->take();
        trace("rows read");
        std::optional<ScanStream> stream;
        {
            std::lock_guard lock(m_streamMutex);
            stream = m_stream;
        }
        std::lock_guard lock(m_compareMutex);
        m_reconciler.takeIndexedFrom(std::move(rows));
        if (m_stopping || !stream)
            return;
        m_comparing = true;
        try {
            std::thread([self = shared_from_this(), stream = *stream] {
                self->compareWalk(stream);
            }).detach();
        } catch (const std::system_error&) {
            m_comparing = false;
            throw;
        }
    });
}

// Not once the run is stopping: a walk begun after stopWalk() would find nobody to stop it.
void IndexReconcileRun::startWalk()
{
    std::lock_guard lock(m_streamMutex);
    {
        std::lock_guard compareLock(m_compareMutex);
        if (m_stopping)
            return;
    }
    m_walkStartedAt = Clock::now();
    m_stream = m_walk(m_rules);
}

bool IndexReconcileRun::walksAfter(Clock::time_point moment) const
{
    return !m_walkStartedAt || *m_walkStartedAt >= moment;
}

// Posts `turn` unless the run is stopping; with m_compareMutex held, so that nothing is
// posted once stopWalk() has returned.
bool IndexReconcileRun::postLocked(void (IndexReconcileRun::*turn)())
{
    if (m_stopping)
        return false;
    post(turn);
    return true;
}

// On the comparison's thread: batch after batch as the walk hands them over.
void IndexReconcileRun::compareWalk(ScanStream stream)
{
    for (;;) {
        std::optional<RecordBatch> batch = stream.next();
        std::unique_lock lock(m_compareMutex);
        if (!batch) {
            trace("walk's last batch compared");
            m_walkCompared = postLocked(&IndexReconcileRun::walkComparedTurn);
            break;
        }
        m_toStore += m_reconciler.compareWalked(*batch);
        m_walked += batch->size();
        if (!m_progressDue)
            m_progressDue = postLocked(&IndexReconcileRun::progressTurn);
        if (!m_storeDue && m_toStore.size() >= m_limits.storeChunk)
            m_storeDue = postLocked(&IndexReconcileRun::storeTurn);
        m_roomToStore.wait(lock,
                           [&] { return m_stopping || m_toStore.size() < m_limits.storeBound; });
        if (m_stopping)
            break;
    }
    std::lock_guard lock(m_compareMutex);
    m_comparing = false;
    m_compareEnded.notify_all();
}

void IndexReconcileRun::progressTurn()
{
    qint64 walked = 0;
    {
        std::lock_guard lock(m_compareMutex);
        m_progressDue = false;
        walked = m_walked;
    }
    m_postStatus([walked](IndexStatus& s) {
        s.state = IndexStatus::State::indexing;
        s.processedFiles = walked;
    });
}

void IndexReconcileRun::storeTurn()
{
    {
        std::lock_guard lock(m_compareMutex);
        // Queued before the walk's end, which stores what waits with the deletions.
        if (m_walkCompared)
            return;
    }
    guarded([&] {
        const QList<FileRecord> store = takeWaiting();
        if (!store.isEmpty())
            awaitResult(m_database.batchInsert(store));
        trace("store", store.size());
    });
}

// The walk has been compared whole: what is left to store goes in one transaction with
// the first deletions.
void IndexReconcileRun::walkComparedTurn()
{
    guarded([&] {
        trace("walk compared");
        progressTurn();
        m_unmet = m_reconciler.unmetIds();
        storeAndDelete(takeWaiting());
    });
}

// The records that wait, less those the change stream has applied since they were
// walked; the comparison goes on meanwhile.
QList<FileRecord> IndexReconcileRun::takeWaiting()
{
    QList<FileRecord> waiting;
    {
        std::lock_guard lock(m_compareMutex);
        waiting.swap(m_toStore);
        m_storeDue = false;
    }
    m_roomToStore.notify_all();
    // Only this thread adds to what was applied.
    QList<FileRecord> store;
    store.reserve(waiting.size());
    for (FileRecord& record : waiting)
        if (!m_reconciler.isApplied(record.path))
            store.append(std::move(record));
    return store;
}

void IndexReconcileRun::deleteTurn()
{
    guarded([&] { storeAndDelete({}); });
}

// Stores `records` and deletes the next unmet rows, in one transaction; then the run
// finishes, or the next turn deletes more.
void IndexReconcileRun::storeAndDelete(const QList<FileRecord>& records)
{
    const QList<qint64> ids = m_unmet.mid(m_deletedUpTo, kDeleteChunk);
    m_deletedUpTo += ids.size();
    // By id: a row that was replaced since it was read is gone under its old id, so
    // nothing newer under the same path is deleted. The paths are looked up for the
    // changes applied meanwhile. The records are walked paths, which no unmet row has.
    QList<qint64> doomed;
    if (!ids.isEmpty())
        for (const FileRecord& record : awaitResult(m_database.recordsByIds(ids)))
            if (!m_reconciler.isApplied(record.path))
                doomed.append(record.id);
    awaitResult(m_database.batchInsertThenDeleteByIds(records, doomed));
    m_removed += doomed.size();
    trace("stored and deleted", records.size() + doomed.size());
    if (m_deletedUpTo < m_unmet.size())
        post(&IndexReconcileRun::deleteTurn);
    else
        finish();
}

void IndexReconcileRun::finish()
{
    const qint64 count = awaitResult(m_database.totalFileCount());
    trace("count");
    // The date of the last rebuild stays: this was not one.
    m_postStatus([count](IndexStatus& s) {
        s.state = IndexStatus::State::idle;
        s.errorMessage.clear();
        s.totalFiles = count;
        s.processedFiles = count;
    });
    end(nullptr, false);
}

void IndexReconcileRun::cancel()
{
    if (m_ended)
        return;
    end(nullptr, true);
}

void IndexReconcileRun::end(std::exception_ptr error, bool cancelled)
{
    if (m_ended)
        return;
    m_ended = true;
    trace("end");
    stopWalk();
    if (error) {
        // What was stored stays; it is part of the truth, and the rest is still there.
        m_postStatus([message = localizedDescription(error)](IndexStatus& s) {
            s.state = IndexStatus::State::error;
            s.errorMessage = message;
        });
    }
    Outcome outcome;
    {
        std::lock_guard lock(m_compareMutex);
        outcome.counts = m_reconciler.counts();
    }
    outcome.counts.removed = m_removed;
    outcome.error = error;
    outcome.cancelled = cancelled;
    if (m_onEnd)
        m_onEnd(this, outcome);
}

void IndexReconcileRun::noteApplied(const QByteArrayList& removed,
                                    const QList<FileRecord>& upserted)
{
    QByteArrayList paths;
    paths.reserve(upserted.size());
    for (const FileRecord& record : upserted)
        paths.append(record.path);
    std::lock_guard lock(m_compareMutex);
    m_reconciler.noteApplied(removed, paths);
}

void IndexReconcileRun::stopWalk()
{
    m_read->cancel();
    {
        std::lock_guard lock(m_compareMutex);
        m_stopping = true;
    }
    m_roomToStore.notify_all();
    std::lock_guard lock(m_streamMutex);
    if (m_stream)
        m_stream->cancel();
}

bool IndexReconcileRun::waitForWalkEnd(std::chrono::milliseconds bound) const
{
    std::optional<ScanStream> stream;
    {
        std::lock_guard lock(m_streamMutex);
        stream = m_stream;
    }
    const bool readEnded = m_read->waitForEnd(bound);
    bool compareEnded = false;
    {
        std::unique_lock lock(m_compareMutex);
        compareEnded = m_compareEnded.wait_for(lock, bound, [this] { return !m_comparing; });
    }
    return (!stream || stream->waitForWalkEnd(bound)) && readEnded && compareEnded;
}

} // namespace zs
