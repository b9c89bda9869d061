#pragma once

#include "Core/Database/DatabaseManager.h"
#include "Core/Database/IndexBuild.h"

#include <functional>
#include <future>
#include <memory>
#include <QFuture>
#include <QString>

namespace zs {

// The one owner of an index file: its writer connection (writes, clears, counts), its
// reader connection (searches), each with its own thread, and the rebuild's fresh file
// with its bring-in. The bring-in closes the reader and opens it again around the
// rename, so both read the new file afterwards; the only other connections are short
// reads that the rebuild and the reconcile open and close themselves.
//
// Which thread runs what, for one index file:
// - The main thread: the interface; it never waits on the others but at shutdown
//   (bounded), and takes the status the writer's thread posts to it.
// - The writer's thread: every operation of the writer and every job of the index
//   actor (FileIndexActor): starts and stops of monitoring, with the placing of
//   watches; change batches, which the change stream posts straight here; the
//   rebuild's and the reconcile's turns, every operation of the rebuild's fresh file
//   (IndexBuild) and its bring-in. They run inside those jobs, so the actor waits on no
//   thread for its own index; shutdown interrupts a long fill from its own thread.
// - The reader's thread: every search, the search engine's jobs with them.
// - The change stream's reader (one while monitoring): reads the kernel's events,
//   watches folders as they appear, and posts each batch to the writer's thread.
// - While a stream starts, up to 7 helpers of the writer's thread placing the watches
//   with it (one per core beside it); they end before the start returns, and a stop
//   ends them after the folder each is reading.
// - While a rebuild or a reconcile runs, the walk's thread, which waits only for room
//   in its stream.
// - While a reconcile runs, the read of every row of the index, on a read-only
//   connection and a thread of its own (for a start it begins before the watches are
//   placed), and the comparison of the walk's batches with those rows, on a thread of
//   its own. The comparison waits for the read, and while the records it found reach
//   their bound, for the writer's thread to store them; the walk waits for the
//   comparison through its stream; the writer's thread waits for neither. A stop ends
//   all three (IndexReconcileRun).
// - The reader's pool of helpers, one per core beside the reader's thread (at most 15),
//   started at the first scan of the names or the first read of them that needs help
//   and joined when the reader goes. A scan or a first read hands them its chunks
//   and takes chunks itself; the reader's thread waits only for the chunks a helper
//   has begun.
// - After a bring-in by rename, a thread that frees the file it replaced; the next
//   bring-in and the store's destruction wait for it.
// At the bring-in the writer's thread takes the reader's connection between two of
// its jobs (waiting at most 10 s for the running one, and copying the fresh file in
// instead when it does not end), closes it, renames the fresh file over the index and
// opens both connections again; the reader's thread waits only for that.
class IndexStore {
public:
    // Opens or creates the index at `path` and sets it up (the writer first), then
    // opens the reader. Throws as DatabaseManager does.
    explicit IndexStore(const QString& path);
    // Takes two connections already open on one file: `reader` is closed and reopened
    // by the bring-in from now on.
    IndexStore(std::shared_ptr<DatabaseManager> writer, std::shared_ptr<DatabaseManager> reader);
    // Waits for the old file of the last bring-in to be freed.
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    QString databasePath() const { return m_writer->databasePath(); }
    const std::shared_ptr<DatabaseManager>& writer() const { return m_writer; }
    const std::shared_ptr<DatabaseManager>& reader() const { return m_reader; }

    // Any thread. A fresh file for a rebuild of this index, written beside it; nothing
    // is written before its begin(). Its operations run on the writer's thread.
    std::shared_ptr<IndexBuild> freshFile(IndexBuild::Options options = {}) const;
    // Replaces the index file with the finished `fresh` on the writer's thread (an
    // unfinished one is a std::logic_error): both
    // connections are closed, the fresh file renamed over the index and both opened
    // again, without the schema set-up. When that is not safe (a connection that cannot
    // be closed, or another process on the file) the fresh file is copied in through
    // SQLite's backup instead. Either way the fresh file is gone afterwards, the build
    // no longer owns its name, and every connection on the file reads the new index.
    // `fresh` must live until the future has finished.
    QFuture<void> bringIn(IndexBuild& fresh);

    // Tests: stands in for rename(2) when bringIn() moves the fresh file in. Set before
    // the first bringIn().
    void setRenameForTesting(std::function<int(const char* from, const char* to)> rename)
    {
        m_rename = std::move(rename);
    }

private:
    void bringInNow(const QString& freshPath);
    void copyIn(const QString& freshPath);
    // Removes the second name of the replaced file: `later` on a thread of its own.
    void freeReplaced(const QByteArray& replaced, bool later);

    std::shared_ptr<DatabaseManager> m_writer;
    std::shared_ptr<DatabaseManager> m_reader;
    std::function<int(const char*, const char*)> m_rename;
    // Frees the file the last bring-in replaced, on a thread of its own.
    std::future<void> m_freeingReplaced;
};

} // namespace zs
