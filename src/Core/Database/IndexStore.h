#pragma once

#include "Core/Database/DatabaseManager.h"

#include <memory>
#include <QString>

namespace zs {

// The one owner of an index file: its writer connection (writes, clears, counts, the
// bring-in of a rebuilt file) and its reader connection (searches), each with its own
// thread. The writer's replaceFile() closes the reader and opens it again around the
// rename, so both read the new file afterwards; there is no other connection to reach.
//
// Which thread runs what, for one index file:
// - The main thread: the interface; it never waits on the others but at shutdown
//   (bounded), and takes the status the writer's thread posts to it.
// - The writer's thread: every operation of the writer and every job of the index
//   actor (FileIndexActor): starts and stops of monitoring, with the placing of
//   watches; change batches, which the change stream posts straight here; the
//   rebuild's and the reconcile's turns, and the bring-in of the rebuilt file. The
//   writer's operations run inside those jobs, so the actor waits on no thread for its
//   own index.
// - The reader's thread: every search, the search engine's jobs with them.
// - The change stream's reader (one while monitoring): reads the kernel's events,
//   watches folders as they appear, and posts each batch to the writer's thread.
// - While a rebuild runs, the fresh file's thread (IndexBuild), on which the writer's
//   thread waits for each batch (shutdown interrupts it), and the walk's thread, which
//   waits only for room in its stream. A reconcile has a walk's thread too.
// - The reader's pool of helpers, one per core beside the reader's thread (at most 15),
//   started at the first scan of the names or the first read of them that needs help
//   and joined when the reader goes. A scan or a first read hands them its chunks
//   and takes chunks itself; the reader's thread waits only for the chunks a helper
//   has begun.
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
    // by the writer's replaceFile() from now on.
    IndexStore(std::shared_ptr<DatabaseManager> writer, std::shared_ptr<DatabaseManager> reader);
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    QString databasePath() const { return m_writer->databasePath(); }
    const std::shared_ptr<DatabaseManager>& writer() const { return m_writer; }
    const std::shared_ptr<DatabaseManager>& reader() const { return m_reader; }

private:
    std::shared_ptr<DatabaseManager> m_writer;
    std::shared_ptr<DatabaseManager> m_reader;
};

} // namespace zs
