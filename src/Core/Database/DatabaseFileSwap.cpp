// Bringing a freshly built index file in under the connections that have the live one
// open. Renaming a file over a database that open connections use in write-ahead-log
// mode would leave them reading the old file's pages through the new file's log, so
// the connection and the reader of its store are closed first and opened again after
// the rename; when one cannot be closed, or something outside the process still holds
// the file, the fresh file is copied in through SQLite's backup instead, which is safe
// under any reader.

#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Database/DatabaseOperation.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SchemaManager.h"

#include <cstdio>
#include <fcntl.h>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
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

bool DatabaseManager::tryClose()
{
    sqlite3* db = m_db.get();
    if (!db)
        return true;
    m_insertStmt.reset();
    m_deleteByPathStmt.reset();
    m_stageStmt.reset();
    m_flushStageStmt.reset();
    m_deleteBelowStmt.reset();
    m_recordByIdStmt.reset();
    m_recordChunkStmt.reset();
    m_deleteByIdsStmt.reset();
    m_deletePathsStmt.reset();
    std::lock_guard lock(m_openMutex);
    // Fails while any statement of the connection is still prepared (one this code
    // does not know of): the connection then stays as it was, and usable.
    if (sqlite3_close(db) != SQLITE_OK) {
        m_insertStmt = prepare(kUpsertSql);
        m_deleteByPathStmt = prepare(kDeleteByPathSql);
        return false;
    }
    (void)m_db.release();
    ++m_openGeneration; // what was read through it may be gone with the file
    return true;
}

QFuture<void> DatabaseManager::replaceFile(const QString& freshPath)
{
    return runOperation([this, freshPath] { replaceFileNow(freshPath); });
}

void DatabaseManager::replaceFileNow(const QString& freshPath)
{
    // The reader is closed from here, while this thread holds it: its own thread then
    // waits, for no more than the rename and the reopening, before its next job.
    const std::shared_ptr<DatabaseManager> reader = m_reader.lock();
    std::unique_lock<std::recursive_timed_mutex> readerHeld;
    bool allClosed = true;
    if (reader) {
        readerHeld = std::unique_lock(reader->m_useMutex, std::defer_lock);
        // In slices, so that an interrupt (shutdown) does not wait for the bound.
        const auto deadline = std::chrono::steady_clock::now() + kParkBound;
        while (!readerHeld.try_lock_for(std::chrono::milliseconds(20)) && !m_interrupted &&
               std::chrono::steady_clock::now() < deadline) {
        }
        allClosed = readerHeld.owns_lock() && reader->tryClose();
    }

    bool renamed = false;
    std::exception_ptr reopenError;
    if (allClosed && !m_interrupted && tryClose()) {
        // The last connection to close in write-ahead-log mode copies the log back and
        // removes it; a log still there means a connection that is not ours.
        const QByteArray live = QFile::encodeName(m_dbPath);
        const QByteArray fresh = QFile::encodeName(freshPath);
        const auto move = [&] {
            return m_rename ? m_rename(fresh.constData(), live.constData())
                            : ::rename(fresh.constData(), live.constData());
        };
        if (!QFileInfo::exists(m_dbPath + QStringLiteral("-wal")) && move() == 0) {
            renamed = true;
            syncFolderOf(m_dbPath);
        }
        try {
            open(false);
        } catch (...) {
            reopenError = std::current_exception();
        }
    }
    // Opened only after the writer, so that it cannot find the old file's log.
    if (reader && readerHeld.owns_lock() && !reader->m_db) {
        try {
            reader->open(false);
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

void DatabaseManager::copyIn(const QString& freshPath)
{
    sqlite3* source = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(freshPath).constData(), &source,
                                   SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, ConnectionDeleter> owned(source);
    if (rc != SQLITE_OK || !source)
        throw DatabaseError::openFailed(freshPath, rc);
    sqlite3_backup* backup = sqlite3_backup_init(m_db.get(), "main", source, "main");
    if (!backup)
        throw DatabaseError::stepFailed(sqlite3_errcode(m_db.get()));
    int step = SQLITE_OK;
    // In steps, so that an interrupt stops it; a backup that does not end leaves the
    // file as it was (its write transaction is rolled back).
    while (!m_interrupted &&
           (step = sqlite3_backup_step(backup, kBackupPagesPerStep)) == SQLITE_OK) {
    }
    sqlite3_backup_finish(backup);
    if (m_interrupted)
        throw OperationCancelled{};
    if (step != SQLITE_DONE)
        throw DatabaseError::stepFailed(step);
    owned.reset();
    QFile::remove(freshPath);
    ++m_openGeneration;
    if (const std::shared_ptr<DatabaseManager> reader = m_reader.lock())
        ++reader->m_openGeneration;
    // The backup went through the log: copy it back now rather than leave a log the
    // size of the index beside it.
    sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

QFuture<void> DatabaseManager::checkpoint(std::chrono::milliseconds busyBound)
{
    return runOperation([this, busyBound] {
        if (!m_db)
            return;
        // An interrupt of shutdown that found no statement running stays pending in
        // SQLite and would stop the checkpoint: a throwaway statement takes it first.
        sqlite3_exec(m_db.get(), "SELECT 1", nullptr, nullptr, nullptr);
        const int saved = m_busyLimitMs.exchange(static_cast<int>(busyBound.count()));
        const int rc = sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                 nullptr, nullptr);
        m_busyLimitMs = saved;
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            throw DatabaseError::stepFailed(rc);
    });
}

QFuture<void> DatabaseManager::releaseCache()
{
    return runOperation([this] {
        if (m_db)
            sqlite3_db_release_memory(m_db.get());
    });
}

} // namespace zs
