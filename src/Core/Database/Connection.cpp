#include "Core/Database/Connection.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/SchemaManager.h"

#include <QFile>
#include <sqlite3.h>
#include <utility>

namespace zs {

ConnectionRole ConnectionRole::index()
{
    // A negative cache size counts KiB, so -32768 is 32 MiB; mmap_size counts bytes, so 134217728
    // is 128 MiB.
    return {SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
            0,
            {"journal_mode=WAL", "synchronous=NORMAL",
             "journal_size_limit=" + QByteArray::number(SchemaManager::kLogLimitBytes),
             "mmap_size=" + QByteArray::number(134217728),
             "cache_size=-" + QByteArray::number(32768), "temp_store=MEMORY", "foreign_keys=ON",
             // An upsert that replaces a row deletes the old one through conflict
             // resolution; only with recursive triggers does that deletion fire the
             // trigger that takes the old row out of the full-text index.
             "recursive_triggers=ON"}};
}

ConnectionRole ConnectionRole::freshFile(qint64 cacheKiB)
{
    return {SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
            0,
            {"journal_mode=OFF", "synchronous=OFF", "locking_mode=EXCLUSIVE",
             "cache_size=-" + QByteArray::number(cacheKiB), "temp_store=MEMORY",
             "recursive_triggers=ON"}};
}

ConnectionRole ConnectionRole::liveRead()
{
    return {SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, 5000, {}};
}

ConnectionRole ConnectionRole::copySource()
{
    return {SQLITE_OPEN_READONLY, 0, {}};
}

ConnectionRole ConnectionRole::rowScan()
{
    return {SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 0, {}};
}

ConnectionRole ConnectionRole::fileCheck()
{
    return {SQLITE_OPEN_READWRITE, 0, {}};
}

ConnectionRole ConnectionRole::nameLoader()
{
    return {SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, 5000, {"mmap_size=0", "cache_size=-512"}};
}

ConnectionRole ConnectionRole::segments(bool write)
{
    return {(write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX, 0, {}};
}

namespace {

// Opens `file` with the role's flags and busy timeout; `*db` is to be closed whatever
// the code.
int openRaw(const QByteArray& file, const ConnectionRole& role, sqlite3** db)
{
    const int rc = sqlite3_open_v2(file.constData(), db, role.openFlags, nullptr);
    if (rc == SQLITE_OK && *db && role.busyTimeoutMs > 0)
        sqlite3_busy_timeout(*db, role.busyTimeoutMs);
    return rc;
}

} // namespace

Connection::Connection(const QString& path, const ConnectionRole& role,
                       const std::function<void(Connection&)>& beforePragmas)
    : Connection() // delegated: a throw below runs the destructor, which closes
{
    const int rc = openRaw(QFile::encodeName(path), role, &m_db);
    if (rc != SQLITE_OK || !m_db)
        throw DatabaseError::openFailed(path, rc);
    if (beforePragmas)
        beforePragmas(*this);
    for (const QByteArray& pragma : role.pragmas)
        SchemaManager::exec(m_db, "PRAGMA " + pragma);
}

Connection Connection::tryOpen(const QByteArray& file, const ConnectionRole& role, int* code,
                               QString* message)
{
    Connection opened;
    *code = openRaw(file, role, &opened.m_db);
    // Without a handle, only the code can be put into words. The text is copied before `opened`
    // closes the handle that holds it.
    if (*code != SQLITE_OK || !opened.m_db) {
        *message =
            QString::fromUtf8(opened.m_db ? sqlite3_errmsg(opened.m_db) : sqlite3_errstr(*code));
        return {};
    }
    for (const QByteArray& pragma : role.pragmas) {
        *code =
            sqlite3_exec(opened.m_db, ("PRAGMA " + pragma).constData(), nullptr, nullptr, nullptr);
        if (*code != SQLITE_OK) {
            *message = QString::fromUtf8(sqlite3_errmsg(opened.m_db));
            return {};
        }
    }
    return opened;
}

Connection::~Connection()
{
    // Accepts null; with statements still prepared, the real close waits until the last is
    // finalized.
    sqlite3_close_v2(m_db);
}

Connection::Connection(Connection&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept
{
    // A self-move would otherwise close the handle and keep the dead pointer.
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

bool Connection::tryClose()
{
    // Unlike the destructor's call, sqlite3_close() refuses while a statement is prepared, so m_db
    // is cleared only after a real close.
    if (m_db && sqlite3_close(m_db) != SQLITE_OK)
        return false;
    m_db = nullptr;
    return true;
}

void Connection::stopWhile(const std::atomic<bool>* flag, int steps)
{
    if (!flag) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return;
    }
    // SQLite keeps the bare pointer, so the flag must stay alive until the handler is removed or
    // the connection closed. A set flag returns 1, which stops the statement.
    sqlite3_progress_handler(
        m_db, steps,
        [](void* set) -> int {
            return static_cast<const std::atomic<bool>*>(set)->load(std::memory_order_relaxed);
        },
        const_cast<std::atomic<bool>*>(flag));
}

} // namespace zs
