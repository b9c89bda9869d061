// When the index actor reconciles the index with the folders, and what it does with
// the outcome. The change stream keeps no history across a stop, loses events when the
// kernel's queue overflows, and a lost write is not written again, so at those points
// the index is brought back to what a fresh walk records, changing only what differs.

#include "Core/Index/FileIndexActor.h"
#include "Core/Support/ErrorDescription.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/Logging.h"

#include <malloc.h>
#include <QElapsedTimer>

namespace zs {

namespace {

QString reconcileKey()
{
    return QString::fromLatin1(FileIndexActor::kReconcileNeededKey);
}

} // namespace

bool FileIndexActor::reconcileDue()
{
    qint64 count = 0;
    try {
        count = awaitResult(m_database->totalFileCount());
    } catch (...) {
        return false; // an index that cannot be counted is rebuilt by the start-up
    }
    // An empty index is filled by a rebuild, unless one that filled it did not finish.
    return count != 0 || m_defaults->contains(reconcileKey());
}

void FileIndexActor::reconcileAfterStart()
{
    if (reconcileDue())
        requestReconcile(Clock::now());
}

// Nothing but the actor writes, and it writes nothing before the reconcile starts, so
// rows read from now on are what the reconcile must compare with.
void FileIndexActor::readAheadForReconcile()
{
    std::lock_guard lock(m_mutex);
    if (m_shutDown || m_indexTask || m_reconcile || m_readAhead)
        return;
    m_readAhead =
        IndexReconcilerRead::start(IndexReconcilerRead::ofFile(m_database->databasePath()));
}

// A read ahead that no reconcile took.
void FileIndexActor::dropReadAhead()
{
    std::shared_ptr<IndexReconcilerRead> read;
    {
        std::lock_guard lock(m_mutex);
        read = std::exchange(m_readAhead, {});
    }
    if (read)
        read->cancel();
}

void FileIndexActor::requestReconcile(Clock::time_point lostAt)
{
    if (!m_currentConfig)
        return;
    {
        std::lock_guard lock(m_mutex);
        // A rebuild that runs reconciles once it has succeeded.
        if (m_shutDown || m_indexTask)
            return;
    }
    if (m_reconcile) {
        if (!m_reconcile->walksAfter(lostAt))
            m_reconcileAgain = true;
        return;
    }
    startReconcileNow(*m_currentConfig);
}

bool FileIndexActor::reconcileInsteadOfRebuild(Clock::time_point lostAt)
{
    qint64 count = 0;
    try {
        count = awaitResult(m_database->totalFileCount());
    } catch (...) {
        return false;
    }
    if (count == 0)
        return false; // nothing to keep: a rebuild fills it
    requestReconcile(lostAt);
    return true;
}

void FileIndexActor::startReconcileNow(const IndexConfiguration& config)
{
    m_defaults->setBoolean(reconcileKey(), true);
    std::shared_ptr<IndexReconcileRun> run;
    {
        // Under one lock, so that a shutdown sees the read ahead or the run that took it,
        // and no run begins once a shutdown has.
        std::lock_guard lock(m_mutex);
        if (m_shutDown)
            return;
        std::shared_ptr<IndexReconcilerRead> read = std::exchange(m_readAhead, {});
        if (!read)
            read =
                IndexReconcilerRead::start(IndexReconcilerRead::ofFile(m_database->databasePath()));
        run = std::make_shared<IndexReconcileRun>(
            *m_database, std::move(read),
            [scanner = m_scanner](const IndexRules& rules) { return scanner.scan(rules); },
            IndexRules::fromConfiguration(config, m_ignoredFolders),
            [this](std::function<void()> job) { return post(std::move(job)); },
            [this](std::function<void(IndexStatus&)> edit) { postStatus(std::move(edit)); },
            [this](const IndexReconcileRun* ended, const IndexReconcileRun::Outcome& outcome) {
                endReconcile(ended, outcome);
            });
        m_reconcile = run;
    }
    run->start();
}

void FileIndexActor::endReconcile(const IndexReconcileRun* run,
                                  const IndexReconcileRun::Outcome& outcome)
{
    std::shared_ptr<IndexReconcileRun> keep; // released once the end is handled
    {
        std::lock_guard lock(m_mutex);
        if (m_reconcile.get() == run)
            keep = std::exchange(m_reconcile, {});
    }
    if (outcome.cancelled) {
        finishSettledIfIdle();
        return;
    }
    if (outcome.error) {
        qCWarning(lcIndex).noquote() << "Reconcile failed:" << diagnosticText(outcome.error);
        // Tried again once a write succeeds; the mark stays for the next start.
        m_reconcileAgain = false;
        m_writeLost = true;
        finishSettledIfIdle();
        return;
    }
    const ReconcileCounts& counts = outcome.counts;
    if (!counts.isEmpty())
        qCInfo(lcIndex,
               "Reconciled the index with the folders: %lld added, %lld removed, "
               "%lld changed",
               static_cast<long long>(counts.added), static_cast<long long>(counts.removed),
               static_cast<long long>(counts.changed));
    if (std::exchange(m_reconcileAgain, false) && m_currentConfig) {
        startReconcileNow(*m_currentConfig);
        return;
    }
    if (!m_writeLost)
        m_defaults->remove(reconcileKey());
    finishSettledIfIdle();
    // The reconcile's last write left its pages in the log, so that nobody waited for
    // them to be copied into the file: that happens now. A reader that holds the log is
    // waited for only briefly; what it holds goes back at the next write's commit.
    QElapsedTimer copy;
    copy.start();
    try {
        awaitResult(m_database->checkpoint(std::chrono::milliseconds(50)));
    } catch (...) {
        // Nothing is lost: the log stays beside the file and is read with it.
    }
    qCDebug(lcIndexTiming, "settled: the log's copy into the file after it took %.3f s",
            double(copy.nsecsElapsed()) / 1e9);
}

void FileIndexActor::cancelReconcileForRebuild()
{
    // The rebuild fills the index afresh and reconciles when it has succeeded.
    m_defaults->setBoolean(reconcileKey(), true);
    m_reconcileAgain = false;
    if (m_reconcile)
        m_reconcile->cancel();
}

void FileIndexActor::rebuildSucceeded()
{
    if (!m_writeLost)
        m_defaults->remove(reconcileKey());
    // A monitor replaced at the bring-in stopped before the new one had placed its
    // watches (two sets of watches on a large tree would not fit the inotify limit), and
    // events the stream lost while the walk ran are not in the fresh file: what changed
    // unseen is found by a walk.
    reconcileAfterStart();
}

void FileIndexActor::noteApplied(const QByteArrayList& removed, const QList<FileRecord>& upserted)
{
    if (m_reconcile)
        m_reconcile->noteApplied(removed, upserted);
}

void FileIndexActor::writeFailed()
{
    m_writeLost = true;
    m_defaults->setBoolean(reconcileKey(), true);
}

void FileIndexActor::writeSucceeded()
{
    if (!std::exchange(m_writeLost, false))
        return;
    requestReconcile(Clock::now());
}

QFuture<void> FileIndexActor::settled()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    post([this, promise] {
        m_settledWaiters.append(promise);
        finishSettledIfIdle();
    });
    return future;
}

void FileIndexActor::finishSettledIfIdle()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_indexTask || m_reconcile)
            return;
    }
    // Nobody waits for the memory to go back.
    for (const std::shared_ptr<QPromise<void>>& waiter : std::exchange(m_settledWaiters, {}))
        waiter->finish();
    QElapsedTimer release;
    release.start();
    releaseIdleMemory();
    qCDebug(lcIndexTiming, "settled: the memory release after it took %.3f s",
            double(release.nsecsElapsed()) / 1e9);
}

void FileIndexActor::releaseIdleMemory()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_indexTask || m_reconcile)
            return;
    }
    // The program goes idle: the pages the last reads left in the connection's cache
    // (a count of the rows fills all 32 MiB of it) and the heap that a walk or a batch
    // took go back to the system instead of staying with the process until the next
    // one. The next statements read their pages from the file again.
    try {
        awaitResult(m_database->releaseCache());
    } catch (...) {
        // Only a closing connection refuses; it frees its cache as it closes.
    }
    ::malloc_trim(0);
}

} // namespace zs
