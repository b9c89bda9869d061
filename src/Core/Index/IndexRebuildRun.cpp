#include "Core/Index/IndexRebuildRun.h"

#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureAwait.h"

#include <QDateTime>

namespace zs {

IndexRebuildRun::IndexRebuildRun(IndexStore& store, Walk walk, IndexRules rules,
                                 IndexBuild::Options buildOptions, Post post, PostStatus postStatus,
                                 EndAction onEnd)
    : m_store(store), m_walk(std::move(walk)), m_rules(std::move(rules)), m_post(std::move(post)),
      m_postStatus(std::move(postStatus)), m_onEnd(std::move(onEnd)),
      m_build(store.freshFile(std::move(buildOptions)))
{
}

void IndexRebuildRun::start()
{
    try {
        awaitResult(m_build->begin());
        m_buildOpen = true;
    } catch (const OperationCancelled&) {
        m_cancelled = true;
        end(nullptr);
        return;
    } catch (...) {
        end(std::current_exception());
        return;
    }
    // Shutdown may have begun while the file was made: start nothing then.
    if (m_cancelled) {
        end(nullptr);
        return;
    }
    m_walking = true;
    ScanStream walk = m_walk(m_rules);
    {
        std::lock_guard lock(m_streamMutex);
        m_stream = walk;
        if (m_cancelled) // interrupted from another thread in between
            walk.cancel();
    }
    // Every hand-over of the walk asks for one more turn of the pump.
    std::weak_ptr<IndexRebuildRun> weak = weak_from_this();
    walk.setReadyHandler([weak] {
        if (auto self = weak.lock())
            self->schedulePump();
    });
}

std::optional<ScanStream> IndexRebuildRun::stream() const
{
    std::lock_guard lock(m_streamMutex);
    return m_stream;
}

void IndexRebuildRun::schedulePump()
{
    if (m_pumpScheduled.exchange(true))
        return;
    // The turn keeps the run: a cancelled one that nobody holds still reaches its end.
    const bool posted = m_post([self = shared_from_this()] { self->pump(); });
    if (!posted)
        m_pumpScheduled = false;
}

void IndexRebuildRun::cancel()
{
    m_cancelled = true;
    if (std::optional<ScanStream> walk = stream())
        walk->cancel();
    schedulePump(); // so that it reaches its end
    m_buildOpen = false;
    abandonFile();
}

// One turn: stores at most one batch, then lets other operations of the actor run.
void IndexRebuildRun::pump()
{
    m_pumpScheduled = false;
    if (m_ended)
        return;
    if (m_cancelled) {
        end(nullptr);
        return;
    }
    std::optional<ScanStream> walk = stream();
    if (!walk)
        return;

    try {
        if (m_changeError)
            std::rethrow_exception(m_changeError);
        RecordBatch batch;
        switch (walk->tryNext(batch)) {
        case ScanStream::Poll::pending:
            return;
        case ScanStream::Poll::batch: {
            const qsizetype read = batch.size();
            if (!m_changedPaths.isEmpty() || !m_changedTrees.isEmpty())
                batch.removeIf(
                    [this](const FileRecord& record) { return changedSince(record.path); });
            awaitResult(m_build->batchInsert(batch));
            m_processed += read;
            m_postStatus([processed = m_processed](IndexStatus& s) {
                s.state = IndexStatus::State::indexing;
                s.processedFiles = processed;
            });
            schedulePump();
            return;
        }
        case ScanStream::Poll::ended:
            break;
        }
        if (m_cancelled) {
            end(nullptr);
            return;
        }
        finish();
    } catch (const OperationCancelled&) {
        m_cancelled = true;
        end(nullptr);
    } catch (...) {
        end(std::current_exception());
    }
}

void IndexRebuildRun::finish()
{
    // Changes that come while the file is finished wait on the actor and are then
    // applied to the index brought in.
    m_buildOpen = false;
    awaitResult(m_build->finish());
    if (m_cancelled)
        throw OperationCancelled{};
    awaitResult(m_store.bringIn(*m_build));
    m_broughtIn = true;
    const qint64 count = awaitResult(m_store.writer()->totalFileCount());
    m_postStatus([count, now = QDateTime::currentDateTime()](IndexStatus& s) {
        s.state = IndexStatus::State::idle;
        s.errorMessage.clear();
        s.totalFiles = count;
        s.processedFiles = count;
        s.lastIndexDate = now;
    });
    end(nullptr);
}

void IndexRebuildRun::end(std::exception_ptr error)
{
    if (m_ended)
        return;
    m_ended = true;
    if (std::optional<ScanStream> walk = stream())
        walk->cancel(); // also drops its ready handler
    m_buildOpen = false;
    if (!m_broughtIn)
        abandonFile(); // the live index stays as it was before the rebuild
    if (error) {
        // The index keeps what was stored; the monitor that ran before runs on.
        m_postStatus([message = localizedDescription(error)](IndexStatus& s) {
            s.state = IndexStatus::State::error;
            s.errorMessage = message;
        });
    } else if (m_cancelled) {
        m_postStatus([](IndexStatus& s) {
            s.state = IndexStatus::State::idle;
            s.errorMessage.clear();
        });
    }
    Outcome outcome;
    outcome.error = error;
    outcome.cancelled = !error && m_cancelled;
    outcome.broughtIn = m_broughtIn;
    if (m_onEnd)
        m_onEnd(this, outcome);
}

void IndexRebuildRun::abandonFile()
{
    try {
        awaitResult(m_build->abandon());
    } catch (...) {
        // A file that cannot be removed now is removed as a leftover at the next start;
        // the live index never depends on it.
    }
}

void IndexRebuildRun::noteChanges(const EventPlan& plan)
{
    if (!m_walking || m_ended)
        return;
    m_changedTrees.unite(QSet<QByteArray>(plan.deleteTrees.cbegin(), plan.deleteTrees.cend()));
    m_changedPaths.unite(QSet<QByteArray>(plan.statPaths.cbegin(), plan.statPaths.cend()));
}

bool IndexRebuildRun::changedSince(const QByteArray& path) const
{
    if (m_changedPaths.contains(path))
        return true;
    for (qsizetype end = path.size(); end > 0; end = path.lastIndexOf('/', end - 1)) {
        if (m_changedTrees.contains(QByteArrayView(path).first(end).toByteArray()))
            return true;
    }
    return false;
}

void IndexRebuildRun::apply(const IndexChanges& changes)
{
    try {
        if (!changes.deleteTrees.isEmpty())
            awaitResult(m_build->deletePaths(changes.deleteTrees));
        if (!changes.records.isEmpty())
            awaitResult(m_build->batchInsert(changes.records));
    } catch (const OperationCancelled&) {
        throw; // the actor is shutting down
    } catch (...) {
        if (!m_changeError) {
            m_changeError = std::current_exception();
            schedulePump();
        }
        throw;
    }
}

void IndexRebuildRun::interrupt()
{
    m_cancelled = true;
    if (std::optional<ScanStream> walk = stream())
        walk->cancel();
    m_build->setInterrupted(true); // the fill and the index creation are long
}

bool IndexRebuildRun::waitForWalkEnd(std::chrono::milliseconds bound) const
{
    const std::optional<ScanStream> walk = stream();
    return !walk || walk->waitForWalkEnd(bound);
}

bool IndexRebuildRun::endAfterShutdown()
{
    if (m_ended)
        return false;
    m_ended = true;
    if (!m_broughtIn)
        abandonFile();
    return true;
}

} // namespace zs
