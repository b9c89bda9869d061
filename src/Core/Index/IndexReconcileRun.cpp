#include "Core/Index/IndexReconcileRun.h"

#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Types/BytePath.h"

namespace zs {

namespace {

// Unmet rows looked up and deleted per turn: each turn is one database call or two, so
// that change batches get in between.
constexpr qsizetype kDeleteChunk = 10000;
// Records to store are gathered over walk batches up to this many: the full-text index
// writes a segment per transaction, and a few large ones cost far less per row than
// one small one per walk batch.
constexpr qsizetype kStoreChunk = 10000;

} // namespace

IndexReconcileRun::IndexReconcileRun(DatabaseManager& database,
                                     std::shared_ptr<IndexReconcilerRead> read, Walk walk,
                                     IndexRules rules, Post post, PostStatus postStatus,
                                     EndAction onEnd)
    : m_database(database), m_read(std::move(read)), m_walk(std::move(walk)),
      m_rules(std::move(rules)), m_post(std::move(post)), m_postStatus(std::move(postStatus)),
      m_onEnd(std::move(onEnd))
{
}

IndexReconcileRun::~IndexReconcileRun()
{
    m_read->cancel();
}

void IndexReconcileRun::start()
{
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

void IndexReconcileRun::adoptTurn()
{
    guarded([&] {
        m_reconciler.takeIndexedFrom(m_read->take());
        m_indexRead = true;
        schedulePump();
    });
}

void IndexReconcileRun::startWalk()
{
    m_walkStartedAt = Clock::now();
    ScanStream stream = m_walk(m_rules);
    {
        std::lock_guard lock(m_streamMutex);
        m_stream = stream;
    }
    std::weak_ptr<IndexReconcileRun> weak = weak_from_this();
    stream.setReadyHandler([weak] {
        if (auto self = weak.lock())
            self->schedulePump();
    });
}

bool IndexReconcileRun::walksAfter(Clock::time_point moment) const
{
    return !m_walkStartedAt || *m_walkStartedAt >= moment;
}

void IndexReconcileRun::schedulePump()
{
    if (m_pumpScheduled.exchange(true))
        return;
    std::weak_ptr<IndexReconcileRun> weak = weak_from_this();
    const bool posted = m_post([weak] {
        if (auto self = weak.lock())
            self->pumpTurn();
    });
    if (!posted)
        m_pumpScheduled = false;
}

// One batch of the walk per turn, once the index's rows are known; until then the
// batches wait in the stream, and the walk waits while it is full.
void IndexReconcileRun::pumpTurn()
{
    m_pumpScheduled = false;
    if (m_ended || !m_indexRead)
        return;
    std::optional<ScanStream> stream;
    {
        std::lock_guard lock(m_streamMutex);
        stream = m_stream;
    }
    if (!stream)
        return;
    guarded([&] {
        RecordBatch batch;
        switch (stream->tryNext(batch)) {
        case ScanStream::Poll::pending:
            return;
        case ScanStream::Poll::batch: {
            m_pending += m_reconciler.compareWalked(batch);
            storePending(kStoreChunk);
            m_walked += batch.size();
            m_postStatus([walked = m_walked](IndexStatus& s) {
                s.state = IndexStatus::State::indexing;
                s.processedFiles = walked;
            });
            schedulePump();
            return;
        }
        case ScanStream::Poll::ended:
            break;
        }
        storePending(1);
        m_unmet = m_reconciler.unmetIds();
        deleteTurn();
    });
}

void IndexReconcileRun::storePending(qsizetype atLeast)
{
    if (m_pending.size() < atLeast)
        return;
    // The change stream may have applied some of them since they were walked.
    QList<FileRecord> store;
    store.reserve(m_pending.size());
    for (FileRecord& record : m_pending)
        if (!m_reconciler.isApplied(record.path))
            store.append(std::move(record));
    m_pending.clear();
    awaitResult(m_database.batchInsert(store));
}

void IndexReconcileRun::deleteTurn()
{
    guarded([&] {
        if (m_deletedUpTo >= m_unmet.size()) {
            finish();
            return;
        }
        const QList<qint64> ids = m_unmet.mid(m_deletedUpTo, kDeleteChunk);
        m_deletedUpTo += ids.size();
        // By id: a row that was replaced since it was read is gone under its old id, so
        // nothing newer under the same path is deleted. The paths are looked up for the
        // changes applied meanwhile.
        QList<qint64> doomed;
        for (const FileRecord& record : awaitResult(m_database.recordsByIds(ids)))
            if (!m_reconciler.isApplied(record.path))
                doomed.append(record.id);
        awaitResult(m_database.deleteByIds(doomed));
        m_removed += doomed.size();
        post(&IndexReconcileRun::deleteTurn);
    });
}

void IndexReconcileRun::finish()
{
    const qint64 count = awaitResult(m_database.totalFileCount());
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
    stopWalk();
    if (error) {
        // What was stored stays; it is part of the truth, and the rest is still there.
        m_postStatus([message = localizedDescription(error)](IndexStatus& s) {
            s.state = IndexStatus::State::error;
            s.errorMessage = message;
        });
    }
    Outcome outcome;
    outcome.counts = m_reconciler.counts();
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
    m_reconciler.noteApplied(removed, paths);
}

void IndexReconcileRun::stopWalk()
{
    m_read->cancel();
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
    return (!stream || stream->waitForWalkEnd(bound)) && readEnded;
}

} // namespace zs
