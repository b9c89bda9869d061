#include "Core/Database/IndexBuild.h"

#include "Core/Database/Connection.h"
#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexBuildSegments.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SchemaManager.h"
#include "Core/Database/Statement.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/SerialExecutor.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <QFile>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zs {

namespace {

constexpr char kFreshSuffix[] = ".rebuild";
constexpr char kReplacedSuffix[] = ".replaced";

// FTS5 keeps the options set through its command column in its config table; the
// file must end with none of them stored, as a set-up on a live file leaves it.
constexpr char kForgetFtsOptionsSql[] =
    "DELETE FROM files_fts_config WHERE k IN ('hashsize', 'automerge', 'crisismerge')";

void removeIfThere(const QByteArray& path)
{
    ::unlink(path.constData());
}

void removeWithSideFiles(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        removeIfThere(file + suffix);
}

// What a rebuild carries over from the live file: the id sequence of `files` (ids
// only grow, across rebuilds too) and every row of `schema_version`.
struct CarryOver {
    std::optional<qint64> sequence;
    QList<std::pair<qint64, qint64>> versions; // rowid, version
};

CarryOver readCarryOver(const QString& livePath, const std::atomic<bool>& interrupted)
{
    Connection live(livePath, ConnectionRole::liveRead());
    live.stopWhile(&interrupted);
    sqlite3* db = live.get();
    CarryOver carry;
    // A file whose schema was never set up has no sequence table; then there is
    // nothing to carry.
    {
        Statement exists(db, "SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'");
        if (sqlite3_step(exists.get()) != SQLITE_ROW)
            return carry;
    }
    {
        Statement seq(db, "SELECT seq FROM sqlite_sequence WHERE name = 'files'");
        int step = sqlite3_step(seq.get());
        if (step == SQLITE_ROW)
            carry.sequence = sqlite3_column_int64(seq.get(), 0);
        else if (step != SQLITE_DONE)
            throw DatabaseError::stepFailed(step);
    }
    {
        Statement versions(db, "SELECT rowid, version FROM schema_version ORDER BY rowid");
        int step;
        while ((step = sqlite3_step(versions.get())) == SQLITE_ROW)
            carry.versions.append(
                {sqlite3_column_int64(versions.get(), 0), sqlite3_column_int64(versions.get(), 1)});
        if (step != SQLITE_DONE)
            throw DatabaseError::stepFailed(step);
    }
    return carry;
}

// A file that cannot be made durable is not brought in: after a crash the index could
// be found half written.
void syncPath(const QByteArray& path, int flags, const std::function<int(int)>& fsync)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    const int rc = fd < 0 ? -1 : fsync ? fsync(fd) : ::fsync(fd);
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (rc != 0)
        throw DatabaseError::execFailed(QStringLiteral("fsync"),
                                        QString::fromLocal8Bit(std::strerror(error)),
                                        SQLITE_IOERR_FSYNC);
}

// Starts writing the file's pages to the disk without waiting for them: what is written
// while the next phase runs is not waited for when the finished file is made durable.
void startWriteBack(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

} // namespace

QString IndexBuild::freshPathFor(const QString& livePath)
{
    return livePath + QLatin1String(kFreshSuffix);
}

QString IndexBuild::replacedPathFor(const QString& livePath)
{
    return livePath + QLatin1String(kReplacedSuffix);
}

void IndexBuild::removeLeftover(const QString& livePath)
{
    removeWithSideFiles(freshPathFor(livePath));
    removeIfThere(QFile::encodeName(replacedPathFor(livePath)));
}

IndexBuild::IndexBuild(const std::shared_ptr<DatabaseManager>& writer, Options options)
    : m_livePath(writer->databasePath()), m_freshPath(freshPathFor(m_livePath)),
      m_options(std::move(options)), m_writer(writer), m_writerThread(writer->m_executor.thread())
{
}

IndexBuild::~IndexBuild()
{
    setInterrupted(true);
    // The last job of the build on the writer's thread, behind any of its operations
    // queued from elsewhere (they are interrupted, so they end at once).
    QFuture<void> closed = onWriterThread([this, alive = m_alive] {
        *alive = false;
        closeNow();
        if (!m_finished)
            removeFiles();
    });
    closed.waitForFinished();
}

template <class F> QFuture<void> IndexBuild::onWriterThread(F&& job)
{
    // On the writer's thread without taking the writer: were it the last to hold it, the
    // writer would have to stop its thread from that thread. Kept weakly for the same
    // reason; once it has gone, no thread runs the build's operations but the caller's.
    if (QThread::currentThread() == m_writerThread)
        return SerialExecutor::runNow(job);
    const std::shared_ptr<DatabaseManager> writer = m_writer.lock();
    if (!writer)
        return SerialExecutor::runNow(job);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (!writer->m_executor.post(
            [promise, job]() mutable { SerialExecutor::fulfil(*promise, job); }))
        return SerialExecutor::runNow(job); // the writer is closing: its thread runs no more
    return future;
}

template <class F> auto IndexBuild::runOperation(F&& f)
{
    return onWriterThread(
        [this, alive = m_alive, writer = m_writer, f = std::forward<F>(f)]() mutable {
            if (!*alive || writer.expired())
                throw OperationCancelled{};
            try {
                f();
            } catch (...) {
                if (m_interrupted)
                    throw OperationCancelled{};
                throw;
            }
        });
}

void IndexBuild::setInterrupted(bool interrupted)
{
    m_interrupted = interrupted;
    if (interrupted) {
        std::lock_guard lock(m_dbMutex);
        if (m_db)
            sqlite3_interrupt(m_db);
    }
}

void IndexBuild::exec(const char* sql)
{
    SchemaManager::exec(m_db, sql);
}

QFuture<void> IndexBuild::begin()
{
    return runOperation([this] { beginNow(); });
}

void IndexBuild::beginNow()
{
    closeNow();
    m_finished = false;
    const CarryOver carry = readCarryOver(m_livePath, m_interrupted);

    // A leftover of an earlier build, or of a crash.
    removeWithSideFiles(m_freshPath);
    // The index lists every file name: only the user may read it, and so the file
    // that replaces it.
    const QByteArray file = QFile::encodeName(m_freshPath);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DatabaseError::openFailed(m_freshPath, SQLITE_CANTOPEN);
    ::close(fd);
    m_ownsFile = true;

    // A failure of any kind throws the file away.
    Connection fresh(m_freshPath, ConnectionRole::freshFile(m_options.cacheKiB),
                     [this](Connection& opened) { opened.stopWhile(&m_interrupted); });
    {
        std::lock_guard lock(m_dbMutex);
        m_file = std::move(fresh);
        m_db = m_file.get();
    }
    SchemaManager::createTables(m_db);

    exec("BEGIN");
    exec("DELETE FROM schema_version");
    {
        Statement version(m_db, "INSERT INTO schema_version(rowid, version) VALUES (?, ?)");
        for (const auto& [rowid, value] : carry.versions) {
            version.bindInt64(1, rowid);
            version.bindInt64(2, value);
            version.run();
        }
    }
    if (carry.sequence) {
        Statement seq(m_db, "INSERT INTO sqlite_sequence(name, seq) VALUES ('files', ?)");
        seq.bindInt64(1, *carry.sequence);
        seq.run();
    }
    // The full-text index is built once from the rows at the end.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
}

QFuture<void> IndexBuild::batchInsert(const QList<FileRecord>& records)
{
    return runOperation([this, records] { insertNow(records); });
}

void IndexBuild::insertNow(const QList<FileRecord>& records)
{
    if (records.isEmpty())
        return;
    if (m_options.beforeBatch)
        m_options.beforeBatch();
    Statement insert(m_db, kUpsertSql);
    for (const FileRecord& record : records) {
        bindRecord(insert.get(), record);
        insert.run();
    }
}

QFuture<void> IndexBuild::deletePaths(const QByteArrayList& paths)
{
    return runOperation([this, paths] { deleteNow(paths); });
}

void IndexBuild::deleteNow(const QByteArrayList& paths)
{
    if (paths.isEmpty())
        return;
    Statement exact(m_db, kDeleteByPathSql);
    Statement below(m_db, kDeleteBelowSql);
    for (const QByteArray& path : paths) {
        exact.bindBytes(1, path);
        exact.run();
        if (path.isEmpty())
            continue;
        QByteArray folder = path;
        while (folder.endsWith('/'))
            folder.chop(1);
        below.bindBytes(1, folder + '/');
        below.bindBytes(2, folder + '0');
        below.run();
    }
}

QFuture<void> IndexBuild::finish()
{
    return runOperation([this] { finishNow(); });
}

void IndexBuild::finishNow()
{
    // Each phase frees what it took, but glibc keeps freed memory in the arena of the
    // thread that took it, where the next phase's threads do not find it: the walk's
    // records go back before the index creation sorts the rows, its sorter and cached
    // pages before the full-text fill holds its terms (more than the hash size, in many
    // small blocks), and those before the bring-in and the start that follows it.
    handBackHeap();
    // Nothing syncs the file until it is finished; the rows and then the indexes go to
    // the disk while the next phase runs.
    const QByteArray file = QFile::encodeName(m_freshPath);
    startWriteBack(file);
    // Created after the rows, in the order of a set-up, so that they come last in the
    // schema as they do there.
    SchemaManager::createIndexes(m_db);
    startWriteBack(file);
    // The fill reads the rows once, in order, and appends its segments: it needs none
    // of the pages cached so far.
    sqlite3_db_release_memory(m_db);
    handBackHeap();
    if (m_options.ftsHashBytes > 0)
        exec(("INSERT INTO files_fts(files_fts, rank) VALUES('hashsize', " +
              QByteArray::number(m_options.ftsHashBytes) + ")")
                 .constData());
    if (m_options.ftsAutomergeOff) {
        // Nor the merge of a whole level that FTS5 forces at 16 segments, which on a
        // large tree would rewrite the first gigabyte of the fill and leave its pages
        // free in the file.
        exec("INSERT INTO files_fts(files_fts, rank) VALUES('automerge', 0)");
        exec("INSERT INTO files_fts(files_fts, rank) VALUES('crisismerge', 1999)");
    }
    exec("INSERT INTO files_fts(files_fts) VALUES('rebuild')");
    if (m_options.ftsOptimize)
        exec("INSERT INTO files_fts(files_fts) VALUES('optimize')");
    exec(kForgetFtsOptionsSql);
    exec("COMMIT");
    exec("PRAGMA journal_mode=WAL");
    closeNow();
    handBackHeap();
    if (m_options.ftsRaiseSegments)
        raiseFullTextSegments(m_freshPath);
    syncPath(file, O_RDONLY, m_options.fsync);
    m_finished = true;
}

QFuture<void> IndexBuild::abandon()
{
    // Not cut short by an interrupt: shutdown abandons the file of the rebuild it stopped.
    return onWriterThread([this, alive = m_alive] {
        if (!*alive)
            return;
        closeNow();
        removeFiles();
    });
}

void IndexBuild::closeNow()
{
    Connection closing;
    std::lock_guard lock(m_dbMutex);
    closing = std::move(m_file);
    m_db = nullptr;
}

void IndexBuild::handBackHeap()
{
    if (m_options.handBackHeap)
        m_options.handBackHeap();
    else
        ::malloc_trim(0);
}

void IndexBuild::removeFiles()
{
    // Once abandoned, the name may already be a newer build's.
    if (std::exchange(m_ownsFile, false))
        removeWithSideFiles(m_freshPath);
}

} // namespace zs
