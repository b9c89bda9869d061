#pragma once

#include "Core/Database/Connection.h"
#include "Core/Database/NameTest.h"
#include "Core/Database/SearchWay.h"
#include "Core/Database/Statement.h"
#include "Core/Support/FutureAwait.h"
#include "Core/Support/SerialExecutor.h"
#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <QByteArray>
#include <QByteArrayList>
#include <QFuture>
#include <QList>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace zs {

class SearchAccelerator;

// One connection to the index file, as an actor: every operation runs on the
// manager's own thread, one at a time, and hands back a QFuture at once; errors arrive
// as the future's exception (DatabaseError). The program opens two on one file: the
// index connection (writes, clears, counts) and the search connection (searches).
// Names and paths are bound and read back as the file system's bytes.
//
// Which thread runs what: see IndexStore, which owns the two connections of the index.
class DatabaseManager {
public:
    // Opens or creates the index at defaultDatabasePath() and sets it up. Throws
    // DatabaseError, or std::filesystem::filesystem_error when its folder cannot be
    // made. Any thread; blocks the caller for the set-up.
    DatabaseManager();
    // The same on the file at `dbPath` (its folder is created too).
    explicit DatabaseManager(const QString& dbPath);
    // Waits for the running operation; queued ones are cancelled. Then closes.
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // "$XDG_DATA_HOME/Zentrova Search/index.sqlite" (~/.local/share when unset).
    static QString defaultDatabasePath();
    QString databasePath() const { return m_dbPath; }

    // Upserts the records in one transaction (a record's id is ignored; a path that is
    // already indexed gets a new row under a new id). All or nothing.
    QFuture<void> batchInsert(const QList<FileRecord>& records);
    // Deletes the rows of exactly these paths, in one transaction. Unknown paths are
    // no error.
    QFuture<void> deleteByPaths(const QByteArrayList& paths);
    // Deletes the rows of these paths and of everything under them (paths that begin
    // with the path and "/"), in one transaction: for folders that went away.
    QFuture<void> deletePaths(const QByteArrayList& paths);
    // Empties `files` and the full-text index (two statements, no transaction).
    QFuture<void> clearAll();
    // The number of rows in `files`.
    QFuture<qint64> totalFileCount();

    // Asked (on the connection's thread, from time to time) while a search runs: true
    // when nobody wants its answer any more.
    using Unwanted = std::function<bool()>;

    // One page of the matches of a text or wildcard query, in the query's order; the
    // unfiltered table order for `empty`. A step that fails throws stepFailed. Once
    // `unwanted` says so, the search stops and ends with OperationCancelled.
    QFuture<QList<FileRecord>> search(const SearchQuery& query, qint64 limit, qint64 offset,
                                      Unwanted unwanted = {});
    // The number of all matches of the query, regardless of paging; 0 for `empty`.
    QFuture<qint64> searchCount(const SearchQuery& query, Unwanted unwanted = {});
    // Which way the last search or count that finished took; for tests and the benchmark.
    SearchWay lastSearchWay() const { return m_lastSearchWay.load(); }

    // The records of the first `maxMatches` names, in id order, that pass the test; the
    // names and the records are one snapshot. The test runs on several threads at once
    // (one test from the factory per thread); its exceptions are the future's.
    QFuture<QList<FileRecord>> matchingNames(NameTestFactory makeTest, qint64 maxMatches);

    // The records of these ids, in the given order; ids no longer indexed are skipped.
    QFuture<QList<FileRecord>> recordsByIds(const QList<qint64>& ids);
    // Up to `maxRows` whole rows with ids above `afterId`, in id order: a read of the
    // whole index, one chunk at a time.
    QFuture<QList<FileRecord>> recordChunk(qint64 afterId, qint64 maxRows);
    // Deletes the rows of these ids, in one transaction, many rows per statement, so
    // that the full-text index takes each statement's deletions at once. Ids no longer
    // indexed are no error.
    QFuture<void> deleteByIds(const QList<qint64>& ids);
    // batchInsert(records), then deleteByIds(ids), in one transaction: all or nothing,
    // and one commit instead of two. A row that the records replace has a new id by the
    // time the ids are deleted. The commit leaves what it wrote in the write-ahead log
    // (copying it back into the file is most of a large write's time): checkpoint()
    // copies it back once nobody waits for the write, or else the next write's commit.
    QFuture<void> batchInsertThenDeleteByIds(const QList<FileRecord>& records,
                                             const QList<qint64>& ids);

    // Queues `job` on the connection's thread, behind the operations queued before it;
    // false (and the job dropped) once the connection is closing. The connection's
    // operations that the job calls run at once, inside it, so an actor whose jobs run
    // here composes them without waiting on another thread.
    bool post(std::function<void()> job)
    {
        return m_executor.post([this, job = std::move(job)] {
            std::lock_guard lock(m_useMutex);
            job();
        });
    }

    // Any thread. While set, the running statement and every later one stop at once and
    // their operations end with OperationCancelled; nothing is left half written (each
    // write is one transaction or one statement). For shutdown, which must not wait for
    // a long statement such as the clear of a large index.
    void setInterrupted(bool interrupted);

    // Copies the write-ahead log back into the file and empties it, waiting at most
    // `busyBound` for readers of other connections.
    QFuture<void> checkpoint(std::chrono::milliseconds busyBound);
    // Frees the pages the connection keeps in memory, for a connection that goes idle:
    // the next statements read what they need from the file again.
    QFuture<void> releaseCache();
    // Raised whenever the connection's handle is replaced (or the file's contents are
    // replaced under it): whatever was read from it before is stale.
    quint64 openGeneration() const { return m_openGeneration.load(); }

private:
    friend class IndexBuild; // runs on this connection's thread
    friend class IndexStore;
    // Runs an operation on the connection's thread; while interrupted, its failure is
    // the cancellation it stands for.
    template <class F> auto runOperation(F&& f);
    // Runs `body` with the connection stopping its statements once `unwanted` says so.
    template <class Body> auto stoppable(const Unwanted& unwanted, Body&& body);

    // With `setUpSchema` false (reopening after a bring-in) only the connection's own
    // pragmas are run, so `schema_version` gets no further row.
    void open(bool setUpSchema = true);
    // Closes the connection when no statement of it is left open; false otherwise, and
    // then the connection is as it was.
    bool tryClose();
    Statement prepare(const QByteArray& sql);
    sqlite3_stmt* cached(Statement& slot, const char* sql);
    // `checkpointAtCommit` false: the commit leaves the log for a later checkpoint
    // (beyond the log's limit it is still cut down).
    template <class Body> void inTransaction(Body&& body, bool checkpointAtCommit = true);
    void limitLog();

    // The body of batchInsert, deleteByIds and the two at once.
    void writeThenDelete(const QList<FileRecord>& records, const QList<qint64>& ids,
                         bool checkpointAtCommit);
    void insertRows(const QList<FileRecord>& records);
    void insertStaged(const QList<FileRecord>& records);
    void deleteIds(const QList<qint64>& ids);
    void deleteExact(const QByteArray& path);
    void deleteBelow(const QByteArray& path);

    Connection m_db;
    std::unique_ptr<SearchAccelerator> m_accelerator;
    QString m_dbPath;
    // Every statement kept here must be released by tryClose(); one it does not know of
    // keeps the connection open, and a bring-in then copies the file in instead
    // of renaming it, which is much slower.
    Statement m_insertStmt;
    Statement m_deleteByPathStmt;
    // Prepared on first use.
    Statement m_stageStmt;
    Statement m_flushStageStmt;
    Statement m_deleteBelowStmt;
    Statement m_recordByIdStmt;
    Statement m_recordChunkStmt;
    Statement m_deleteByIdsStmt;
    Statement m_deletePathsStmt;
    std::atomic<bool> m_interrupted{false};
    std::atomic<SearchWay> m_lastSearchWay{SearchWay::none};
    std::atomic<int> m_busyLimitMs{5000};
    // Raised whenever the connection is opened, closed or its file copied in, so that
    // what was kept of the last connection's reads is read anew.
    std::atomic<quint64> m_openGeneration{0};
    std::mutex m_openMutex; // guards setting m_db against an interrupt from another thread
    // Held by every job on the connection's thread, and by the store's bring-in
    // while it has this connection closed.
    std::recursive_timed_mutex m_useMutex;
    // Last, so that it is stopped before the connection closes.
    SerialExecutor m_executor;
};

} // namespace zs
