#pragma once

#include "Core/Database/Connection.h"
#include "Core/Types/FileRecord.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <QByteArrayList>
#include <QFuture>
#include <QList>
#include <QString>
#include <QThread>

struct sqlite3;

namespace zs {

class DatabaseManager;

// A whole new index file built beside the live one for a rebuild, then brought in by
// IndexStore::bringIn(). The live file is not written until then, so searches
// keep answering from the old index, and a rebuild that is cancelled, fails or is cut
// short by a crash leaves the old index as it was.
//
// The file gets the same schema text as a connection's set-up writes, the sequence of
// ids and the rows of `schema_version` of the live file, and the same rows in the same
// order as upserts on the live file would give; only how it is written differs: no
// journal, no syncing until the end, the full-text triggers off while rows come in,
// the indexes and the full-text index built once after the rows.
//
// Made by IndexStore::freshFile(). Its operations run on the store's writer thread, one
// at a time among the writer's own, and hand back a QFuture; called from a job on that
// thread (a rebuild's turn) they run at once, inside it, so no thread waits for another.
class IndexBuild {
public:
    struct Options {
        qint64 cacheKiB = 16384;                // page cache of the build's connection
        qint64 ftsHashBytes = 64 * 1024 * 1024; // terms the full-text fill keeps in memory
        bool ftsAutomergeOff = true;            // no merging of segments during the fill
        bool ftsOptimize = false;               // merge every segment into one at the end
        bool ftsRaiseSegments = true;           // see raiseFullTextSegments()
        // Tests: runs on the writer's thread before each batch of records is stored.
        std::function<void()> beforeBatch;
        // Tests: stands in for fsync(2) when the finished file is made durable.
        std::function<int(int fd)> fsync;
        // Tests: stands in for handing the freed heap back to the system (malloc_trim),
        // which the finish does between its phases.
        std::function<void()> handBackHeap;
    };

    // The file that a rebuild of the index at `livePath` writes: same folder.
    static QString freshPathFor(const QString& livePath);
    // The second name that the file a bring-in replaces keeps until its blocks are
    // freed, beside `livePath`.
    static QString replacedPathFor(const QString& livePath);
    // Removes what a build that never finished (a crash) left beside `livePath`, and an
    // index file that a bring-in replaced but did not get to free.
    static void removeLeftover(const QString& livePath);

    // Abandons a build that was not finished (closes it and removes its file). From
    // another thread it waits for the writer's thread to do so, behind the running job.
    ~IndexBuild();
    IndexBuild(const IndexBuild&) = delete;
    IndexBuild& operator=(const IndexBuild&) = delete;

    QString freshPath() const { return m_freshPath; }

    // Creates the fresh file (replacing a leftover one) with the schema, and carries the
    // id sequence and `schema_version` over from the live file.
    QFuture<void> begin();
    // Upserts records as DatabaseManager::batchInsert does (a path that is there gets
    // a new row under a new id); the walk's batches and changes alike.
    QFuture<void> batchInsert(const QList<FileRecord>& records);
    // Deletes these paths and everything under them, as DatabaseManager::deletePaths.
    QFuture<void> deletePaths(const QByteArrayList& paths);
    // Creates the indexes, fills the full-text index, puts the file in write-ahead-log
    // mode, closes and syncs it: then it is ready to be brought in.
    QFuture<void> finish();
    // Closes and removes the fresh file, unless it has been finished and then taken away
    // by the bring-in. Idempotent.
    QFuture<void> abandon();

    // Any thread. While set, the running statement and every later one stop and their
    // operations end with OperationCancelled.
    void setInterrupted(bool interrupted);

private:
    friend class IndexStore;
    IndexBuild(const std::shared_ptr<DatabaseManager>& writer, Options options);
    // Runs `job` on the writer's thread: at once when called there.
    template <class F> QFuture<void> onWriterThread(F&& job);
    // An operation: while interrupted, its failure is the cancellation it stands for.
    template <class F> auto runOperation(F&& f);
    void beginNow();
    void insertNow(const QList<FileRecord>& records);
    void deleteNow(const QByteArrayList& paths);
    void finishNow();
    void closeNow();
    void handBackHeap();
    void removeFiles();
    void exec(const char* sql);

    QString m_livePath;
    QString m_freshPath;
    Options m_options;
    Connection m_file;
    sqlite3* m_db = nullptr; // m_file's
    bool m_finished = false;
    bool m_ownsFile = false; // the fresh file there is this build's
    std::atomic<bool> m_interrupted{false};
    std::mutex m_dbMutex; // guards m_db against an interrupt from another thread
    // Whose thread runs the operations.
    std::weak_ptr<DatabaseManager> m_writer;
    QThread* m_writerThread;
    // Cleared, on the writer's thread, when the build goes: an operation queued from
    // another thread that runs after that does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zs
