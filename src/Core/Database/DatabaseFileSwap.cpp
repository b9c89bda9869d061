// Bringing a freshly built index file in under the connections that have the live one
// open. Renaming a file over a database that open connections use in write-ahead-log
// mode would leave them reading the old file's pages through the new file's log, so
// every connection of this process on the file is closed first and opened again after
// the rename; when one cannot be closed, or something outside the process still holds
// the file, the fresh file is copied in through SQLite's backup instead, which is safe
// under any reader.

#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseManager.h"
#include "Core/Database/DatabaseOperation.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SchemaManager.h"

#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <unistd.h>

namespace zs {

namespace {

// The managers of this process by the file they have open.
std::mutex g_registryMutex;
std::multimap<QString, DatabaseManager*>& registry()
{
    static std::multimap<QString, DatabaseManager*> managers;
    return managers;
}

// The bring-in waits at most this long for the other connections to park; beyond it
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

// The other managers on the file close their connections and wait until the bring-in
// has put the new file in place.
struct DatabaseManager::Handover {
    std::mutex mutex;
    std::condition_variable changed;
    int expected = 0;
    int parked = 0;
    bool someStayedOpen = false;
    bool released = false;

    void park(bool closed)
    {
        std::lock_guard lock(mutex);
        ++parked;
        someStayedOpen = someStayedOpen || !closed;
        changed.notify_all();
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

void DatabaseManager::registerOnPath()
{
    std::lock_guard lock(g_registryMutex);
    registry().emplace(QFileInfo(m_dbPath).absoluteFilePath(), this);
}

void DatabaseManager::unregisterFromPath()
{
    std::lock_guard lock(g_registryMutex);
    auto& managers = registry();
    for (auto it = managers.begin(); it != managers.end(); ++it) {
        if (it->second == this) {
            managers.erase(it);
            return;
        }
    }
}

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
    const QString key = QFileInfo(m_dbPath).absoluteFilePath();
    auto handover = std::make_shared<Handover>();
    // A parking job that never runs (its manager is being destroyed) still counts as
    // parked, with its connection open, when it is dropped.
    struct Ticket {
        std::shared_ptr<Handover> handover;
        bool ran = false;
        ~Ticket()
        {
            if (!ran)
                handover->park(false);
        }
    };
    {
        std::lock_guard lock(g_registryMutex);
        auto [from, to] = registry().equal_range(key);
        for (auto it = from; it != to; ++it) {
            DatabaseManager* other = it->second;
            if (other == this)
                continue;
            ++handover->expected;
            auto ticket = std::make_shared<Ticket>();
            ticket->handover = handover;
            other->m_executor.post([other, ticket] {
                ticket->ran = true;
                const bool closed = other->tryClose();
                Handover& h = *ticket->handover;
                h.park(closed);
                {
                    // Unbounded: reopening before the rename is over could open the old
                    // file's log under the new file. Every bring-in releases, whatever
                    // it ends with.
                    std::unique_lock wait(h.mutex);
                    h.changed.wait(wait, [&] { return h.released; });
                }
                if (closed) {
                    try {
                        other->open(false);
                    } catch (const std::exception& error) {
                        std::fprintf(stderr, "Reopening the index failed: %s\n", error.what());
                    }
                }
            });
        }
    }

    struct ReleaseOnExit {
        Handover& handover;
        ~ReleaseOnExit() { handover.release(); }
    } releaseOnExit{*handover};

    bool allClosed = false;
    {
        // In slices, so that an interrupt (shutdown) does not wait for the bound.
        const auto deadline = std::chrono::steady_clock::now() + kParkBound;
        std::unique_lock wait(handover->mutex);
        while (handover->parked < handover->expected && !m_interrupted &&
               std::chrono::steady_clock::now() < deadline)
            handover->changed.wait_for(wait, std::chrono::milliseconds(20));
        allClosed = handover->parked >= handover->expected && !handover->someStayedOpen;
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
    handover->release();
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
    {
        std::lock_guard lock(g_registryMutex);
        auto [from, to] = registry().equal_range(QFileInfo(m_dbPath).absoluteFilePath());
        for (auto it = from; it != to; ++it)
            ++it->second->m_openGeneration;
    }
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

} // namespace zs
