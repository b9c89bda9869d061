#include "Core/Database/NameTableCache.h"

#include "Core/Database/Connection.h"
#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SearchReads.h"

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <memory>
#include <new>
#include <optional>
#include <sqlite3.h>

namespace zs {

namespace {

using SearchReads::singleInteger;

// The search connection keeps its memory small: it reads pages through a small cache
// rather than mapping the file, whose mapped pages count in the process's memory as
// soon as a scan touches them; the name table is what makes its scans fast.
constexpr char kSearchPragmas[] = "PRAGMA mmap_size=0; PRAGMA cache_size=-2048";

// The first read of every name is split over up to this many connections of its own,
// each for at least so many ids.
constexpr unsigned kMaxLoadConnections = 8;
constexpr qint64 kIdsPerLoadConnection = 16384;

// A varint as SQLite and FTS5 write them: big-endian groups of 7 bits, the high bit
// set on all but the last, the ninth byte whole.
quint64 readVarint(const unsigned char* bytes, int size)
{
    quint64 value = 0;
    for (int i = 0; i < size && i < 8; ++i) {
        value = (value << 7) | (bytes[i] & 0x7f);
        if ((bytes[i] & 0x80) == 0)
            return value;
    }
    if (size > 8)
        value = (value << 8) | bytes[8];
    return value;
}

// The rows the full-text index counts itself: the first varint of its averages record
// (block 1 of its data table), which every insert and delete through it keeps.
qint64 fullTextRows(sqlite3* db)
{
    Statement statement(db, "SELECT block FROM files_fts_data WHERE id = 1");
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        return 0;
    if (rc != SQLITE_ROW)
        throw DatabaseError::stepFailed(rc);
    const auto* block = static_cast<const unsigned char*>(sqlite3_column_blob(statement.get(), 0));
    const int size = sqlite3_column_bytes(statement.get(), 0);
    return size > 0 ? static_cast<qint64>(readVarint(block, size)) : 0;
}

// Appends the (id, name) rows of `statement`, whose parameters are bound, to `table`.
void readNames(sqlite3_stmt* statement, NameTable& table)
{
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        if (!name)
            continue; // the statements skip such rows too
        table.append(sqlite3_column_int64(statement, 0), name, sqlite3_column_bytes(statement, 1));
    }
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
}

// The names with ids from `begin` below `end` (every id above with none) on a
// connection of its own, as a part of the first read of the table.
bool loadRange(const char* file, qint64 begin, std::optional<qint64> end, NameTable& into)
{
    int rc = SQLITE_OK;
    QString message;
    const Connection db = Connection::tryOpen(file, ConnectionRole::nameLoader(), &rc, &message);
    if (!db)
        return false;
    try {
        Statement statement(db.get(),
                            end ? "SELECT id, name FROM files WHERE id >= ? AND id < ? ORDER BY id"
                                : "SELECT id, name FROM files WHERE id >= ? ORDER BY id");
        bindInt64(statement.get(), 1, begin);
        if (end)
            bindInt64(statement.get(), 2, *end);
        readNames(statement.get(), into);
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

} // namespace

void NameTableCache::adopt(sqlite3* db, quint64 connection)
{
    if (m_connection == connection)
        return;
    sqlite3_exec(db, kSearchPragmas, nullptr, nullptr, nullptr);
    m_connection = connection;
    m_table.clear();
    m_loaded = false;
    m_tableVersion = {};
    m_countVersion = {};
    m_fullTextVersion = {};
}

void NameTableCache::loadIfNeeded(sqlite3* db)
{
    if (!m_loaded)
        loadInParallel(db);
}

NameTableCache::Version NameTableCache::versionOf(sqlite3* db) const
{
    // Inside the snapshot: the data version of the snapshot itself. It changes with the
    // commits of other connections; this connection's own writes show in its change count.
    Version version;
    version.connection = m_connection;
    version.dataVersion = singleInteger(db, "PRAGMA data_version");
    version.ownChanges = sqlite3_total_changes64(db);
    return version;
}

qint64 NameTableCache::filesCount(sqlite3* db, const Version& version)
{
    if (!(m_countVersion == version)) {
        m_filesCount = singleInteger(db, "SELECT count(*) FROM files");
        m_countVersion = version;
    }
    return m_filesCount;
}

bool NameTableCache::fullTextAgrees(sqlite3* db, const Version& version)
{
    if (!(m_fullTextVersion == version)) {
        m_fullTextAgrees = fullTextRows(db) == filesCount(db, version);
        m_fullTextVersion = version;
    }
    return m_fullTextAgrees;
}

void NameTableCache::loadRows(sqlite3* db, qint64 afterId)
{
    Statement statement(db, "SELECT id, name FROM files WHERE id > ? ORDER BY id");
    bindInt64(statement.get(), 1, afterId);
    readNames(statement.get(), m_table);
}

// The first read of every name, split by id over several connections, each reading its
// own snapshot. It runs before the search's own snapshot begins, so that the table
// holds rows of earlier snapshots only: the rows inserted since have ids above all of
// them (ids only grow), and current() then adds those and compares the count.
void NameTableCache::loadInParallel(sqlite3* db)
{
    m_table.clear();
    m_loaded = false;
    m_tableVersion = {};
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file)
        return;
    qint64 first = 0;
    qint64 last = 0;
    try {
        first = singleInteger(db, "SELECT min(id) FROM files");
        last = singleInteger(db, "SELECT max(id) FROM files");
    } catch (const DatabaseError&) {
        return;
    }
    const qint64 parts = std::min<qint64>(std::min(m_pool.size() + 1, kMaxLoadConnections),
                                          (last - first + 1) / kIdsPerLoadConnection);
    if (parts < 2)
        return; // current() reads it on the search connection
    std::vector<NameTable> tables(static_cast<std::size_t>(parts));
    std::vector<char> loaded(tables.size(), 0);
    std::atomic<qint64> nextPart{0};
    const qint64 span = (last - first + 1 + parts - 1) / parts;
    m_pool.run(static_cast<unsigned>(parts - 1), [&] {
        for (qint64 i; (i = nextPart.fetch_add(1)) < parts;) {
            const qint64 begin = first + i * span;
            const std::optional<qint64> end =
                i + 1 < parts ? std::optional<qint64>(begin + span) : std::nullopt;
            const auto at = static_cast<std::size_t>(i);
            try {
                loaded[at] = loadRange(file, begin, end, tables[at]);
            } catch (const std::bad_alloc&) {
                loaded[at] = 0;
            }
        }
    });
    if (std::find(loaded.begin(), loaded.end(), 0) != loaded.end())
        return;
    for (NameTable& table : tables)
        m_table.appendTable(std::move(table));
    m_loaded = true;
    // The loaders' connections, their rows as read and the chunks before packing were
    // freed on the helpers' threads, into heaps of their own that keep it (about half
    // the table again at a million names); it goes back to the system here.
    ::malloc_trim(0);
}

// Rows were deleted somewhere, inside the search's snapshot: every name is read anew
// over several connections. Their snapshots are as new as the search's or newer, so
// they lack no row inserted before it; what they add is newer rows, above the
// snapshot's largest id, which are dropped again. The caller's count then tells
// whether they also missed rows the snapshot still holds.
void NameTableCache::reloadInParallel(sqlite3* db)
{
    const qint64 lastId = singleInteger(db, "SELECT max(id) FROM files");
    loadInParallel(db);
    m_table.dropAbove(lastId);
}

const NameTable& NameTableCache::current(sqlite3* db, const Version& version)
{
    if (m_tableVersion == version)
        return m_table;
    // Rows are only inserted (under ids above every earlier one) or deleted, never
    // changed in place; so the new rows are those above the last id, and the table is
    // current when its size then equals the row count. Otherwise rows went away: read
    // it anew.
    m_tableVersion = {};
    if (m_loaded) {
        loadRows(db, m_table.lastId());
        if (m_table.size() != filesCount(db, version))
            reloadInParallel(db);
    }
    if (!m_loaded || m_table.size() != filesCount(db, version)) {
        m_table.clear();
        loadRows(db, 0);
        m_loaded = true;
    }
    m_tableVersion = version;
    return m_table;
}

} // namespace zs
