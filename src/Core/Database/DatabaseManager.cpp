#include "Core/Database/DatabaseManager.h"

#include "Core/Database/Connection.h"
#include "Core/Database/DatabaseError.h"
#include "Core/Database/DatabaseOperation.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SchemaManager.h"
#include "Core/Database/SearchAccelerator.h"
#include "Core/Database/SearchReads.h"
#include "Core/Database/SearchSql.h"
#include "Core/Support/FutureAwait.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zs {

namespace {

// Takes away every permission beyond `mode` from an existing file or folder of ours.
void restrictMode(const QByteArray& path, mode_t mode)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && (st.st_mode & 07777 & ~mode) != 0)
        ::chmod(path.constData(), st.st_mode & mode);
}

// Every statement that fires the full-text trigger opens a statement savepoint, and
// FTS5 writes its pending terms out at each one, so a row-by-row batch leaves one tiny
// segment per row for later merges to rewrite. A large batch is therefore staged in a
// temporary table first and moved into `files` by one statement, so that the trigger
// runs for all its rows inside that one statement. A few rows (the usual change
// batch) are not worth the detour and take the upsert statement directly.
constexpr qsizetype kStagingThreshold = 32;
// How long a write waits for readers when it empties a log that grew too large.
constexpr std::chrono::milliseconds kLogTrimBusyBound(50);
constexpr char kCreateStagingSql[] = "CREATE TEMP TABLE IF NOT EXISTS files_staging (\n"
                                     "    name  TEXT    NOT NULL,\n"
                                     "    path  TEXT    NOT NULL,\n"
                                     "    size  INTEGER NOT NULL,\n"
                                     "    mtime INTEGER NOT NULL,\n"
                                     "    kind  INTEGER NOT NULL,\n"
                                     "    inode INTEGER NOT NULL\n"
                                     ")";
constexpr char kStageSql[] =
    "INSERT INTO temp.files_staging(name, path, size, mtime, kind, inode)\n"
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr char kFlushStageSql[] =
    "INSERT OR REPLACE INTO files(name, path, size, mtime, kind, inode)\n"
    "SELECT name, path, size, mtime, kind, inode FROM temp.files_staging ORDER BY rowid";
constexpr char kClearStageSql[] = "DELETE FROM temp.files_staging";

constexpr char kRecordByIdSql[] =
    "SELECT id, name, path, size, mtime, kind, inode FROM files WHERE id = ?";

constexpr char kRecordChunkSql[] = "SELECT id, name, path, size, mtime, kind, inode FROM files "
                                   "WHERE id > ? ORDER BY id LIMIT ?";

// Ids per statement of deleteByIds; a shorter last run pads with 0, which no row has.
constexpr int kIdsPerDelete = 256;
QByteArray deleteByIdsSql()
{
    QByteArray sql = "DELETE FROM files WHERE id IN (?";
    for (int i = 1; i < kIdsPerDelete; ++i)
        sql += ", ?";
    return sql + ')';
}

// Exact paths deleted per statement. The full-text table writes what a statement
// leaves pending as a segment of its own when the statement ends, and merges those
// segments into its large ones as they pile up; a statement per path made a change
// batch of a thousand deletions cost seconds on a large index.
constexpr int kPathsPerDelete = 256;
QByteArray deleteByPathsSql()
{
    QByteArray sql = "DELETE FROM files WHERE path IN (?";
    for (int i = 1; i < kPathsPerDelete; ++i)
        sql += ", ?";
    return sql + ')';
}

// Resets a reused statement when the scope ends, so that it holds no lock and no
// error state between calls.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : m_statement(statement) {}
    ~ResetOnExit() { sqlite3_reset(m_statement); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* m_statement;
};

void check(int rc, int index)
{
    if (rc != SQLITE_OK)
        throw DatabaseError::bindFailed(index, rc);
}

void stepDone(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw DatabaseError::stepFailed(rc);
}

qint64 countOf(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(statement, 0);
    if (rc == SQLITE_DONE)
        return 0;
    throw DatabaseError::stepFailed(rc);
}

QList<FileRecord> readRecords(sqlite3_stmt* statement)
{
    QList<FileRecord> records;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (std::optional<FileRecord> record = recordAtRow(statement))
            records.append(std::move(*record));
    }
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
    return records;
}

} // namespace

QString DatabaseManager::defaultDatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zentrova Search/index.sqlite");
}

DatabaseManager::DatabaseManager() : DatabaseManager(defaultDatabasePath()) {}

DatabaseManager::DatabaseManager(const QString& dbPath)
    : m_dbPath(dbPath), m_executor(QStringLiteral("DatabaseManager"))
{
    m_accelerator = std::make_unique<SearchAccelerator>();
    open();
}

DatabaseManager::~DatabaseManager()
{
    m_executor.shutdown();
}

void DatabaseManager::setInterrupted(bool interrupted)
{
    m_interrupted = interrupted;
    if (interrupted) {
        std::lock_guard lock(m_openMutex);
        if (m_db)
            sqlite3_interrupt(m_db.get());
    }
}

void DatabaseManager::open(bool setUpSchema)
{
    // The index lists every file name, those in the user's private folders too: only
    // the user may read it, whatever the umask, and also when it exists with wider modes.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_dbPath).absolutePath());
    std::filesystem::create_directories(folder.toStdString());
    restrictMode(folder, 0700);
    const QByteArray file = QFile::encodeName(m_dbPath);
    if (const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        fd >= 0)
        ::close(fd);
    // SQLite gives its log files the mode of the database file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        restrictMode(file + suffix, 0600);

    Connection db(m_dbPath, ConnectionRole::index(), [this](Connection& opened) {
        // Waits up to 5000 ms for a lock held by another connection, as a busy timeout
        // does, unless interrupted meanwhile.
        sqlite3_busy_handler(
            opened.get(),
            [](void* self, int count) -> int {
                auto* manager = static_cast<DatabaseManager*>(self);
                if (manager->m_interrupted.load())
                    return 0;
                const int limit = manager->m_busyLimitMs.load();
                const auto delay = [](int i) { return std::min(1 << std::min(i, 5), 25); };
                int waited = 0;
                for (int i = 0; i < count && waited < limit; ++i)
                    waited += delay(i);
                if (waited >= limit)
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(delay(count)));
                return 1;
            },
            this);
        // Lets interrupt() cut a long statement short, also one that starts after it.
        opened.stopWhile(&m_interrupted);
    });
    if (setUpSchema) {
        SchemaManager::createTables(db.get());
        SchemaManager::createIndexes(db.get());
    }
    {
        std::lock_guard lock(m_openMutex);
        m_db = std::move(db);
        ++m_openGeneration;
    }
    m_insertStmt = prepare(kUpsertSql);
    m_deleteByPathStmt = prepare(kDeleteByPathSql);
}

Statement DatabaseManager::prepare(const QByteArray& sql)
{
    return Statement(m_db.get(), sql);
}

sqlite3_stmt* DatabaseManager::cached(Statement& slot, const char* sql)
{
    if (!slot)
        slot = prepare(sql);
    return slot.get();
}

template <class Body> void DatabaseManager::inTransaction(Body&& body, bool checkpointAtCommit)
{
    SchemaManager::exec(m_db.get(), "BEGIN IMMEDIATE");
    try {
        body();
        if (checkpointAtCommit) {
            SchemaManager::exec(m_db.get(), "COMMIT");
        } else {
            sqlite3* db = m_db.get();
            const int pages = int(SearchReads::singleInteger(db, "PRAGMA wal_autocheckpoint"));
            sqlite3_wal_autocheckpoint(db, 0);
            const auto restore = qScopeGuard([&] { sqlite3_wal_autocheckpoint(db, pages); });
            SchemaManager::exec(db, "COMMIT");
        }
    } catch (...) {
        // The error that caused the rollback is the one worth reporting.
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    limitLog();
}

void DatabaseManager::limitLog()
{
    // The commit's automatic checkpoint has mostly copied the log back already, but the
    // log file keeps its size until the next write begins at its start, and a large
    // transaction leaves a large file behind for as long as no write follows. A reader
    // that holds the log keeps it; it is cut down after a later write.
    struct stat info {};
    if (::stat(QFile::encodeName(m_dbPath + QLatin1String("-wal")).constData(), &info) != 0 ||
        info.st_size <= SchemaManager::kLogLimitBytes)
        return;
    const int saved = m_busyLimitMs.exchange(static_cast<int>(kLogTrimBusyBound.count()));
    sqlite3_wal_checkpoint_v2(m_db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    m_busyLimitMs = saved;
}

QFuture<void> DatabaseManager::batchInsert(const QList<FileRecord>& records)
{
    return runOperation([this, records] { writeThenDelete(records, {}, true); });
}

QFuture<void> DatabaseManager::batchInsertThenDeleteByIds(const QList<FileRecord>& records,
                                                          const QList<qint64>& ids)
{
    return runOperation([this, records, ids] { writeThenDelete(records, ids, false); });
}

void DatabaseManager::writeThenDelete(const QList<FileRecord>& records, const QList<qint64>& ids,
                                      bool checkpointAtCommit)
{
    if (records.isEmpty() && ids.isEmpty())
        return;
    const bool staged = records.size() >= kStagingThreshold;
    // Outside the transaction, so that a rolled-back batch cannot take the temporary
    // table away from the statements prepared on it.
    if (staged && !m_stageStmt) {
        SchemaManager::exec(m_db.get(), kCreateStagingSql);
        cached(m_stageStmt, kStageSql);
        cached(m_flushStageStmt, kFlushStageSql);
    }
    if (!ids.isEmpty() && !m_deleteByIdsStmt)
        m_deleteByIdsStmt = prepare(deleteByIdsSql());
    inTransaction(
        [&] {
            if (staged)
                insertStaged(records);
            else
                insertRows(records);
            deleteIds(ids);
        },
        checkpointAtCommit);
}

void DatabaseManager::insertRows(const QList<FileRecord>& records)
{
    sqlite3_stmt* statement = m_insertStmt.get();
    for (const FileRecord& record : records) {
        sqlite3_reset(statement);
        ResetOnExit reset(statement);
        bindRecord(statement, record);
        stepDone(statement);
    }
}

void DatabaseManager::insertStaged(const QList<FileRecord>& records)
{
    SchemaManager::exec(m_db.get(), kClearStageSql);
    sqlite3_stmt* stage = m_stageStmt.get();
    for (const FileRecord& record : records) {
        sqlite3_reset(stage);
        ResetOnExit reset(stage);
        bindRecord(stage, record);
        stepDone(stage);
    }
    {
        sqlite3_stmt* flush = m_flushStageStmt.get();
        sqlite3_reset(flush);
        ResetOnExit reset(flush);
        stepDone(flush);
    }
    SchemaManager::exec(m_db.get(), kClearStageSql);
}

void DatabaseManager::deleteExact(const QByteArray& path)
{
    sqlite3_stmt* statement = m_deleteByPathStmt.get();
    sqlite3_reset(statement);
    ResetOnExit reset(statement);
    bindBytes(statement, 1, path);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
}

void DatabaseManager::deleteBelow(const QByteArray& path)
{
    // An empty path names nothing; its range would cover every absolute path.
    if (path.isEmpty())
        return;
    QByteArray folder = path;
    while (folder.endsWith('/'))
        folder.chop(1); // the root "/" becomes "", whose range is every absolute path
    sqlite3_stmt* statement = cached(m_deleteBelowStmt, kDeleteBelowSql);
    sqlite3_reset(statement);
    ResetOnExit reset(statement);
    bindBytes(statement, 1, folder + '/');
    bindBytes(statement, 2, folder + '0');
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
}

QFuture<void> DatabaseManager::deleteByPaths(const QByteArrayList& paths)
{
    return runOperation([this, paths] {
        if (paths.isEmpty())
            return;
        inTransaction([&] {
            for (const QByteArray& path : paths)
                deleteExact(path);
        });
    });
}

QFuture<void> DatabaseManager::deletePaths(const QByteArrayList& paths)
{
    return runOperation([this, paths] {
        if (paths.isEmpty())
            return;
        if (!m_deletePathsStmt)
            m_deletePathsStmt = prepare(deleteByPathsSql());
        sqlite3_stmt* statement = m_deletePathsStmt.get();
        inTransaction([&] {
            for (qsizetype from = 0; from < paths.size(); from += kPathsPerDelete) {
                sqlite3_reset(statement);
                ResetOnExit reset(statement);
                for (int i = 0; i < kPathsPerDelete; ++i) {
                    const qsizetype at = from + i;
                    // NULL matches no row.
                    if (at < paths.size())
                        bindBytes(statement, i + 1, paths.at(at));
                    else
                        check(sqlite3_bind_null(statement, i + 1), i + 1);
                }
                const int rc = sqlite3_step(statement);
                if (rc != SQLITE_DONE)
                    throw DatabaseError::stepFailed(rc);
            }
            // Nothing is left pending after the statements above, so that these, which
            // for a file delete nothing, write no segment.
            for (const QByteArray& path : paths)
                deleteBelow(path);
        });
    });
}

QFuture<void> DatabaseManager::clearAll()
{
    return runOperation([this] {
        sqlite3* db = m_db.get();
        // The rebuild command below empties the full-text index anyway, so the rows
        // are deleted with the triggers off: SQLite then drops the table's pages at
        // once instead of tokenizing every name and path once more. Should the rebuild
        // fail, the stale entries name ids that never come back (ids only grow), so no
        // search can return a wrong row.
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        try {
            SchemaManager::exec(db, "DELETE FROM files");
        } catch (...) {
            sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
            throw;
        }
        sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
        SchemaManager::exec(db, "INSERT INTO files_fts(files_fts) VALUES('rebuild')");
        limitLog();
    });
}

QFuture<qint64> DatabaseManager::totalFileCount()
{
    return runOperation([this] {
        Statement statement = prepare("SELECT COUNT(*) FROM files");
        return countOf(statement.get());
    });
}

namespace {

int stopWhenUnwanted(void* unwanted)
{
    return (*static_cast<const DatabaseManager::Unwanted*>(unwanted))() ? 1 : 0;
}

} // namespace

template <class Body> auto DatabaseManager::stoppable(const Unwanted& unwanted, Body&& body)
{
    if (!unwanted)
        return body();
    // Every so many steps of SQLite's program, and between the names of a scan.
    constexpr int kStepsPerLook = 4096;
    sqlite3* db = m_db.get();
    sqlite3_progress_handler(db, kStepsPerLook, stopWhenUnwanted, const_cast<Unwanted*>(&unwanted));
    m_accelerator->setStopCheck([&unwanted] {
        if (unwanted())
            throw OperationCancelled{};
    });
    struct Restore {
        DatabaseManager* self;
        sqlite3* db;
        ~Restore()
        {
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            self->m_accelerator->setStopCheck({});
        }
    } restore{this, db};
    try {
        return body();
    } catch (const DatabaseError&) {
        if (unwanted())
            throw OperationCancelled{};
        throw;
    }
}

QFuture<QList<FileRecord>> DatabaseManager::search(const SearchQuery& query, qint64 limit,
                                                   qint64 offset, Unwanted unwanted)
{
    return runOperation([this, query, limit, offset, unwanted = std::move(unwanted)] {
        return stoppable(unwanted, [&] {
            const QDateTime now = QDateTime::currentDateTime();
            if (std::optional<SearchAccelerator::Answer<QList<FileRecord>>> answer =
                    m_accelerator->search(m_db.get(), m_openGeneration, query, limit, offset,
                                          now)) {
                m_lastSearchWay = answer->way;
                return std::move(answer->value);
            }
            m_lastSearchWay = SearchWay::statement;
            const SearchSql::SqlText sql = SearchSql::buildSearchSQL(query, limit, offset, now);
            Statement statement = prepare(sql.sql.toUtf8());
            SearchReads::bindAll(statement.get(), sql.bindings);
            return readRecords(statement.get());
        });
    });
}

QFuture<qint64> DatabaseManager::searchCount(const SearchQuery& query, Unwanted unwanted)
{
    if (query.isEmpty())
        return QtFuture::makeReadyFuture(qint64{0});
    return runOperation([this, query, unwanted = std::move(unwanted)] {
        return stoppable(unwanted, [&] {
            const QDateTime now = QDateTime::currentDateTime();
            if (std::optional<SearchAccelerator::Answer<qint64>> answer =
                    m_accelerator->count(m_db.get(), m_openGeneration, query, now)) {
                m_lastSearchWay = answer->way;
                return answer->value;
            }
            m_lastSearchWay = SearchWay::statement;
            const SearchSql::SqlText sql = SearchSql::buildCountSQL(query, now);
            Statement statement = prepare(sql.sql.toUtf8());
            SearchReads::bindAll(statement.get(), sql.bindings);
            return countOf(statement.get());
        });
    });
}

QFuture<QList<FileRecord>> DatabaseManager::matchingNames(NameTestFactory makeTest,
                                                          qint64 maxMatches)
{
    // A long scan stops at the next name once interrupted, as a statement would.
    NameTestFactory interruptible = [this, makeTest = std::move(makeTest)]() -> NameTest {
        return [this, test = makeTest()](const char* name, qsizetype size) {
            if (m_interrupted.load(std::memory_order_relaxed))
                throw OperationCancelled{};
            return test(name, size);
        };
    };
    return runOperation([this, interruptible = std::move(interruptible), maxMatches] {
        return m_accelerator->matchingRecords(m_db.get(), m_openGeneration, interruptible,
                                              maxMatches);
    });
}

QFuture<QList<FileRecord>> DatabaseManager::recordsByIds(const QList<qint64>& ids)
{
    return runOperation([this, ids] {
        sqlite3_stmt* statement = cached(m_recordByIdStmt, kRecordByIdSql);
        QList<FileRecord> records;
        records.reserve(ids.size());
        for (qint64 id : ids) {
            sqlite3_reset(statement);
            ResetOnExit reset(statement);
            bindInt64(statement, 1, id);
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_ROW) {
                if (std::optional<FileRecord> record = recordAtRow(statement))
                    records.append(std::move(*record));
            } else if (rc != SQLITE_DONE) {
                throw DatabaseError::stepFailed(rc);
            }
        }
        return records;
    });
}

QFuture<QList<FileRecord>> DatabaseManager::recordChunk(qint64 afterId, qint64 maxRows)
{
    return runOperation([this, afterId, maxRows] {
        sqlite3_stmt* statement = cached(m_recordChunkStmt, kRecordChunkSql);
        sqlite3_reset(statement);
        ResetOnExit reset(statement);
        bindInt64(statement, 1, afterId);
        bindInt64(statement, 2, maxRows);
        return readRecords(statement);
    });
}

QFuture<void> DatabaseManager::deleteByIds(const QList<qint64>& ids)
{
    return runOperation([this, ids] { writeThenDelete({}, ids, true); });
}

void DatabaseManager::deleteIds(const QList<qint64>& ids)
{
    sqlite3_stmt* statement = m_deleteByIdsStmt.get();
    for (qsizetype from = 0; from < ids.size(); from += kIdsPerDelete) {
        sqlite3_reset(statement);
        ResetOnExit reset(statement);
        for (int i = 0; i < kIdsPerDelete; ++i) {
            const qsizetype at = from + i;
            bindInt64(statement, i + 1, at < ids.size() ? ids.at(at) : 0);
        }
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_DONE)
            throw DatabaseError::stepFailed(rc);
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
    if (!m_db.tryClose()) {
        m_insertStmt = prepare(kUpsertSql);
        m_deleteByPathStmt = prepare(kDeleteByPathSql);
        return false;
    }
    ++m_openGeneration; // what was read through it may be gone with the file
    return true;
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
