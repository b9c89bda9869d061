// Bringing a freshly built index file in under the connections that have the live one
// open. Renaming a file over a database that open connections use in write-ahead-log
// mode would leave them reading the old file's pages through the new file's log, so
// the store's writer and reader are closed first and opened again after
// the rename; when one cannot be closed, or something outside the process still holds
// the file, the fresh file is copied in through SQLite's backup instead, which is safe
// under any reader.

#include "Core/Database/DatabaseError.h"
#include "Core/Database/IndexStore.h"

#include <cstdio>
#include <fcntl.h>
#include <future>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <system_error>
#include <unistd.h>

namespace zs {

namespace {

// The bring-in waits at most this long for the reader to finish what it runs; beyond it
// the backup is taken instead.
constexpr auto kParkBound = std::chrono::seconds(10);
constexpr int kBackupPagesPerStep = 4096;

bool syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

void IndexStore::bringInNow(const QString& freshPath)
{
    DatabaseManager& writer = *m_writer;
    DatabaseManager& reader = *m_reader;
    const std::atomic<bool>& interrupted = writer.m_interrupted;
    // The reader is closed from here, while this thread holds it: its own thread then
    // waits, for no more than the rename and the reopening, before its next job.
    std::unique_lock readerHeld(reader.m_useMutex, std::defer_lock);
    // In slices, so that an interrupt (shutdown) does not wait for the bound.
    const auto deadline = std::chrono::steady_clock::now() + kParkBound;
    while (!readerHeld.try_lock_for(std::chrono::milliseconds(20)) && !interrupted &&
           std::chrono::steady_clock::now() < deadline) {
    }
    const bool allClosed = readerHeld.owns_lock() && reader.tryClose();

    bool renamed = false;
    std::exception_ptr reopenError;
    if (allClosed && !interrupted && writer.tryClose()) {
        // The last connection to close in write-ahead-log mode copies the log back and
        // removes it; a log still there means a connection that is not ours.
        const QString livePath = writer.databasePath();
        const QByteArray live = QFile::encodeName(livePath);
        const QByteArray fresh = QFile::encodeName(freshPath);
        const auto move = [&] {
            return m_rename ? m_rename(fresh.constData(), live.constData())
                            : ::rename(fresh.constData(), live.constData());
        };
        if (!QFileInfo::exists(livePath + QStringLiteral("-wal"))) {
            // The rename would free the old file's blocks (a second or more for a large
            // index) while both connections are closed and the rebuild waits: the old
            // file keeps a second name through the rename and is freed after it, on a
            // thread of its own.
            const QByteArray replaced = QFile::encodeName(IndexBuild::replacedPathFor(livePath));
            if (m_freeingReplaced.valid())
                m_freeingReplaced.wait(); // the last bring-in's, under the same name
            ::unlink(replaced.constData());
            const bool kept = ::link(live.constData(), replaced.constData()) == 0;
            if (move() == 0) {
                renamed = true;
                syncFolderOf(livePath);
            }
            if (kept)
                freeReplaced(replaced, renamed);
        }
        try {
            writer.open(false);
        } catch (...) {
            reopenError = std::current_exception();
        }
    }
    // Opened only after the writer, so that it cannot find the old file's log.
    if (readerHeld.owns_lock() && !reader.m_db) {
        try {
            reader.open(false);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Reopening the index failed: %s\n", error.what());
        }
    }
    if (readerHeld.owns_lock())
        readerHeld.unlock();
    if (reopenError)
        std::rethrow_exception(reopenError);
    if (!renamed)
        copyIn(freshPath);
}

void IndexStore::freeReplaced(const QByteArray& replaced, bool later)
{
    const auto remove = [replaced] { ::unlink(replaced.constData()); };
    if (later) {
        try {
            m_freeingReplaced = std::async(std::launch::async, remove);
            return;
        } catch (const std::system_error&) {
            // No thread to spare: freed here.
        }
    }
    remove();
}

void IndexStore::copyIn(const QString& freshPath)
{
    DatabaseManager& writer = *m_writer;
    Connection owned(freshPath, ConnectionRole::copySource());
    sqlite3* source = owned.get();
    sqlite3* db = writer.m_db.get();
    sqlite3_backup* backup = sqlite3_backup_init(db, "main", source, "main");
    if (!backup)
        throw DatabaseError::stepFailed(sqlite3_errcode(db));
    int step = SQLITE_OK;
    // In steps, so that an interrupt stops it; a backup that does not end leaves the
    // file as it was (its write transaction is rolled back).
    while (!writer.m_interrupted &&
           (step = sqlite3_backup_step(backup, kBackupPagesPerStep)) == SQLITE_OK) {
    }
    sqlite3_backup_finish(backup);
    if (writer.m_interrupted)
        throw OperationCancelled{};
    if (step != SQLITE_DONE)
        throw DatabaseError::stepFailed(step);
    owned = Connection();
    QFile::remove(freshPath);
    ++writer.m_openGeneration;
    ++m_reader->m_openGeneration;
    // The backup went through the log: copy it back now rather than leave a log the
    // size of the index beside it.
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

} // namespace zs
