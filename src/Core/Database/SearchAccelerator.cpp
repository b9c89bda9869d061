#include "Core/Database/SearchAccelerator.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SearchSql.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <thread>

namespace zs {

namespace {

// The WHERE clauses (SearchSql) of the three text forms with no filter condition. A
// query takes a faster way only when the builder gives exactly one of these, so a
// change of the builder can only send queries back to its statements, never change an
// answer.
//
// Why the answers are the same, sorted by relevance (no ORDER BY), as the query plans
// show (EXPLAIN QUERY PLAN, checked by tst_SearchAccelerator):
// - LIKE and GLOB: "SCAN f", the table in rowid order, the condition tested on every
//   name. SQLite's own matchers are run here on a copy of every name in id order, so
//   the matches and their order are the same. The name is only ever written as a whole
//   row (an upsert deletes the old row and inserts one under a new id), which is what
//   lets the copy be kept current from new ids and the row count alone.
// - The full-text match: "SEARCH f USING INTEGER PRIMARY KEY (rowid=?)" over the list
//   of matching rowids, in ascending order, the order in which FTS5 yields them. The
//   full-text table's rowids are the ids of `files`, and the triggers change both in
//   the same statement, so within any transaction the full-text index holds exactly
//   the rows of `files`; the page and count of the full-text table alone are then
//   those of the join. The one way to part them, deleting rows with the triggers off
//   before the index is rebuilt, leaves the index's own row total apart from the
//   table's count: that is checked first, and any difference takes the join.
// - The full-text match with short terms: the same list of rowids, each row's name then
//   tested by LIKE for every short term, here with SQLite's LIKE on the name table.
//
// Sorted by name ("ORDER BY lower(f.name)" with a LIMIT), the order among equal
// lower-cased names is the plan's, which is why each such search first asks SQLite for
// the plan of its own statement and takes the faster way only for these two:
// - LIKE and GLOB: "SCAN f USING INDEX idx_files_name_lower", the index on lower(name)
//   walked forward for ASC and backward for DESC. Its entries are ordered by the
//   lowered name (BINARY: the bytes as memcmp compares them, then the length) and then
//   the rowid, so ties come in ascending ids, or descending ones for DESC.
// - The full-text match, with or without short terms: the rowids of the match looked
//   up in ascending order, then "USE TEMP B-TREE FOR ORDER BY": with a LIMIT that
//   b-tree's key is the lowered name in the asked direction followed by a sequence
//   number counting the rows as they come, so ties keep their ascending ids in both
//   directions.
// The lowered name is SQLite's lower(): ASCII letters only, every other byte as it is.
constexpr char kLikeClause[] = "WHERE f.name LIKE ?";
constexpr char kGlobClause[] = "WHERE lower(f.name) GLOB lower(?)";
constexpr char kFullTextClause[] =
    "WHERE f.id IN (SELECT rowid FROM files_fts WHERE files_fts MATCH ?)";

// The search connection keeps its memory small: it reads pages through a small cache
// rather than mapping the file, whose mapped pages count in the process's memory as
// soon as a scan touches them; the name table is what makes its scans fast.
constexpr char kSearchPragmas[] = "PRAGMA mmap_size=0; PRAGMA cache_size=-2048";

// The first read of every name is split over up to this many connections of its own,
// each for at least so many ids.
constexpr unsigned kMaxLoadConnections = 8;
constexpr qint64 kIdsPerLoadConnection = 16384;
constexpr char kLoaderPragmas[] = "PRAGMA mmap_size=0; PRAGMA cache_size=-512";

// Pages deeper than this are left to SQL; nobody pages that far by hand.
constexpr qint64 kMaxWindow = qint64{1} << 22;

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepared(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK || !statement)
        throw DatabaseError::prepareFailed(QString::fromUtf8(sql), rc);
    return statement;
}

// Column 0 of the one row of `sql`; `empty` when there is none.
qint64 singleInteger(sqlite3* db, const char* sql, qint64 empty = 0)
{
    Statement statement = prepared(db, sql);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (rc == SQLITE_DONE)
        return empty;
    throw DatabaseError::stepFailed(rc);
}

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
    Statement statement = prepared(db, "SELECT block FROM files_fts_data WHERE id = 1");
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        return 0;
    if (rc != SQLITE_ROW)
        throw DatabaseError::stepFailed(rc);
    const auto* block = static_cast<const unsigned char*>(sqlite3_column_blob(statement.get(), 0));
    const int size = sqlite3_column_bytes(statement.get(), 0);
    return size > 0 ? static_cast<qint64>(readVarint(block, size)) : 0;
}

// One read transaction around a search, so that whatever it reads is one snapshot;
// nothing when the connection is already inside a transaction.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite3* db) : m_db(db), m_began(sqlite3_get_autocommit(db) != 0)
    {
        if (m_began) {
            char* message = nullptr;
            const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, &message);
            if (rc != SQLITE_OK) {
                const QString text = QString::fromUtf8(message ? message : "Unknown error");
                sqlite3_free(message);
                throw DatabaseError::execFailed(QStringLiteral("BEGIN"), text, rc);
            }
        }
    }
    ~ReadSnapshot()
    {
        if (m_began)
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    sqlite3* m_db;
    bool m_began;
};

QByteArray lowerAscii(QByteArray text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return text;
}

// The plan details (EXPLAIN QUERY PLAN) of `statement` bound as the store binds it.
QStringList planOf(sqlite3* db, const SearchSql::Statement& statement)
{
    const QByteArray sql = "EXPLAIN QUERY PLAN " + statement.sql.toUtf8();
    Statement explained = prepared(db, sql.constData());
    int index = 1;
    for (const SearchSql::Binding& binding : statement.bindings) {
        if (const QString* text = std::get_if<QString>(&binding))
            bindBytes(explained.get(), index, text->toUtf8());
        else
            bindInt64(explained.get(), index, std::get<qint64>(binding));
        ++index;
    }
    QStringList details;
    int rc;
    while ((rc = sqlite3_step(explained.get())) == SQLITE_ROW)
        details << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(explained.get(), 3)));
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
    return details;
}

bool isIndexWalk(const QStringList& details)
{
    return details == QStringList{QStringLiteral("SCAN f USING INDEX idx_files_name_lower")};
}

bool isSortedRowidList(const QStringList& details)
{
    return details.size() == 4 &&
           details.at(0) == QLatin1String("SEARCH f USING INTEGER PRIMARY KEY (rowid=?)") &&
           details.at(1) == QLatin1String("LIST SUBQUERY 1") &&
           details.at(2).startsWith(QLatin1String("SCAN files_fts VIRTUAL TABLE")) &&
           details.at(3) == QLatin1String("USE TEMP B-TREE FOR ORDER BY");
}

unsigned char lowerByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// One match to be ordered by lower(name): its first eight lowered bytes big-endian
// (zeros past the end, and no name holds a zero byte) settle most comparisons.
struct NameKey {
    std::uint64_t prefix;
    const char* name;
    qsizetype size;
    qint64 id;
};

NameKey nameKey(qint64 id, const char* name, qsizetype size)
{
    std::uint64_t prefix = 0;
    for (qsizetype i = 0; i < 8; ++i)
        prefix = prefix << 8 | (i < size ? lowerByte(name[i]) : 0u);
    return {prefix, name, size, id};
}

// lower(a) against lower(b) as BINARY compares text: bytes, then length.
int compareLowered(const NameKey& a, const NameKey& b)
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    const qsizetype common = std::min(a.size, b.size);
    for (qsizetype i = 8; i < common; ++i) {
        const unsigned char x = lowerByte(a.name[i]);
        const unsigned char y = lowerByte(b.name[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
}

// lower(name) GLOB lower(pattern), as SQLite's lower() folds: ASCII letters only.
NameTestFactory globTest(const QByteArray& pattern)
{
    const QByteArray lowered = lowerAscii(pattern);
    return [lowered]() -> NameTest {
        return [lowered, buffer = std::string()](const char* name, qsizetype size) mutable {
            const char* subject = name;
            for (qsizetype i = 0; i < size; ++i) {
                if (name[i] >= 'A' && name[i] <= 'Z') {
                    buffer.assign(name, static_cast<std::size_t>(size));
                    for (char& c : buffer) {
                        if (c >= 'A' && c <= 'Z')
                            c = static_cast<char>(c + ('a' - 'A'));
                    }
                    subject = buffer.c_str();
                    break;
                }
            }
            return sqlite3_strglob(lowered.constData(), subject) == 0;
        };
    };
}

// name LIKE pattern with no escape character: SQLite's LIKE itself.
NameTestFactory likeTest(const QByteArray& pattern)
{
    return [pattern]() -> NameTest {
        return [pattern](const char* name, qsizetype) {
            return sqlite3_strlike(pattern.constData(), name, 0) == 0;
        };
    };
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
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file, &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK || !db)
        return false;
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_exec(db.get(), kLoaderPragmas, nullptr, nullptr, nullptr);
    try {
        Statement statement = prepared(
            db.get(), end ? "SELECT id, name FROM files WHERE id >= ? AND id < ? ORDER BY id"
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

// Column 0 of every row of `statement`, whose parameters are bound.
void appendIds(sqlite3_stmt* statement, std::vector<qint64>& ids)
{
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(statement, 0));
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
}

QList<FileRecord> recordsOf(sqlite3* db, const std::vector<qint64>& ids, std::size_t from)
{
    Statement statement =
        prepared(db, "SELECT id, name, path, size, mtime, kind, inode FROM files WHERE id = ?");
    QList<FileRecord> records;
    records.reserve(static_cast<qsizetype>(ids.size() - std::min(from, ids.size())));
    for (std::size_t i = from; i < ids.size(); ++i) {
        sqlite3_reset(statement.get());
        bindInt64(statement.get(), 1, ids[i]);
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW) {
            if (std::optional<FileRecord> record = recordAtRow(statement.get()))
                records.append(std::move(*record));
        } else if (rc != SQLITE_DONE) {
            throw DatabaseError::stepFailed(rc);
        }
    }
    return records;
}

} // namespace

SearchAccelerator::SearchAccelerator() = default;
SearchAccelerator::~SearchAccelerator() = default;

SearchAccelerator::Plan SearchAccelerator::plan(sqlite3* db, const SearchQuery& query,
                                                const QDateTime& now) const
{
    if (query.sortBy != SortField::relevance && query.sortBy != SortField::name)
        return {};
    if (query.mode.kind != SearchMode::Kind::fts && query.mode.kind != SearchMode::Kind::glob)
        return {};
    const SearchSql::Statement where = SearchSql::buildWhereClause(query, now);
    SearchQuery bare = query;
    bare.filter = SearchFilter{};
    if (!(where == SearchSql::buildWhereClause(bare, now)) || where.bindings.isEmpty())
        return {};
    const QString* text = std::get_if<QString>(&where.bindings.first());
    if (!text)
        return {};
    Plan plan;
    plan.pattern = text->toUtf8(); // as the statements bind it
    plan.byName = query.sortBy == SortField::name;
    plan.ascending = query.sortAscending;
    const int longestPattern = sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (where.bindings.size() > 1) {
        // Long terms and short ones: the full-text condition, then one LIKE per short term.
        QString expected = QLatin1String(kFullTextClause);
        for (qsizetype i = 1; i < where.bindings.size(); ++i) {
            const QString* like = std::get_if<QString>(&where.bindings.at(i));
            if (!like)
                return {};
            plan.likes << like->toUtf8();
            if (plan.likes.last().size() > longestPattern)
                return {};
            expected += QLatin1String(" AND f.name LIKE ?");
        }
        if (where.sql != expected)
            return {};
        plan.form = Form::fullTextAndLike;
        return plan;
    }
    if (where.sql == QLatin1String(kFullTextClause)) {
        plan.form = Form::fullText;
        return plan;
    }
    const bool like = where.sql == QLatin1String(kLikeClause);
    if (!like && where.sql != QLatin1String(kGlobClause))
        return {};
    // SQLite refuses longer patterns with an error; the statements give it.
    if (plan.pattern.size() > longestPattern)
        return {};
    plan.form = like ? Form::like : Form::glob;
    return plan;
}

void SearchAccelerator::adopt(sqlite3* db, quint64 connection)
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
    m_lastScanVersion = {};
}

SearchAccelerator::Version SearchAccelerator::versionOf(sqlite3* db, quint64 connection) const
{
    // Inside the snapshot: the data version of the snapshot itself. It changes with the
    // commits of other connections; this connection's own writes show in its change count.
    Version version;
    version.connection = connection;
    version.dataVersion = singleInteger(db, "PRAGMA data_version");
    version.ownChanges = sqlite3_total_changes64(db);
    return version;
}

qint64 SearchAccelerator::filesCount(sqlite3* db, const Version& version)
{
    if (!(m_countVersion == version)) {
        m_filesCount = singleInteger(db, "SELECT count(*) FROM files");
        m_countVersion = version;
    }
    return m_filesCount;
}

void SearchAccelerator::loadRows(sqlite3* db, qint64 afterId)
{
    Statement statement = prepared(db, "SELECT id, name FROM files WHERE id > ? ORDER BY id");
    bindInt64(statement.get(), 1, afterId);
    readNames(statement.get(), m_table);
}

// The first read of every name, split by id over several connections, each reading its
// own snapshot. It runs before the search's own snapshot begins, so that the table
// holds rows of earlier snapshots only: the rows inserted since have ids above all of
// them (ids only grow), and refreshTable() then adds those and compares the count.
void SearchAccelerator::loadInParallel(sqlite3* db)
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
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const qint64 parts = std::min<qint64>(std::min(cores, kMaxLoadConnections),
                                          (last - first + 1) / kIdsPerLoadConnection);
    if (parts < 2)
        return; // refreshTable() reads it on the search connection
    std::vector<NameTable> tables(static_cast<std::size_t>(parts));
    std::vector<char> loaded(tables.size(), 0);
    std::vector<std::thread> threads;
    const qint64 span = (last - first + 1 + parts - 1) / parts;
    for (qint64 i = 0; i < parts; ++i) {
        const qint64 begin = first + i * span;
        const std::optional<qint64> end =
            i + 1 < parts ? std::optional<qint64>(begin + span) : std::nullopt;
        threads.emplace_back([&, i, begin, end] {
            loaded[static_cast<std::size_t>(i)] =
                loadRange(file, begin, end, tables[static_cast<std::size_t>(i)]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    if (std::find(loaded.begin(), loaded.end(), 0) != loaded.end())
        return;
    for (NameTable& table : tables)
        m_table.appendTable(std::move(table));
    m_loaded = true;
}

// Rows were deleted somewhere, inside the search's snapshot: every name is read anew
// over several connections. Their snapshots are as new as the search's or newer, so
// they lack no row inserted before it; what they add is newer rows, above the
// snapshot's largest id, which are dropped again. The caller's count then tells
// whether they also missed rows the snapshot still holds.
void SearchAccelerator::reloadInParallel(sqlite3* db)
{
    const qint64 lastId = singleInteger(db, "SELECT max(id) FROM files");
    loadInParallel(db);
    m_table.retain([lastId](qint64 id) { return id <= lastId; });
}

void SearchAccelerator::refreshTable(sqlite3* db, const Version& version)
{
    if (m_tableVersion == version)
        return;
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
}

bool SearchAccelerator::fullTextAgrees(sqlite3* db, const Version& version)
{
    if (!(m_fullTextVersion == version)) {
        m_fullTextAgrees = fullTextRows(db) == filesCount(db, version);
        m_fullTextVersion = version;
    }
    return m_fullTextAgrees;
}

NameScan SearchAccelerator::scanFor(const Plan& plan, qint64 keep) const
{
    return m_table.scan(plan.form == Form::like ? likeTest(plan.pattern) : globTest(plan.pattern),
                        keep, true);
}

std::optional<NameScan> SearchAccelerator::scanCandidates(sqlite3* db, const Plan& plan,
                                                          qint64 keep) const
{
    Statement statement = prepared(db, "SELECT rowid FROM files_fts WHERE files_fts MATCH ?");
    bindBytes(statement.get(), 1, plan.pattern);
    NameScan scan;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const qint64 id = sqlite3_column_int64(statement.get(), 0);
        qsizetype size = 0;
        const char* name = m_table.find(id, size);
        if (!name)
            return std::nullopt;
        bool passes = true;
        for (const QByteArray& like : plan.likes) {
            if (sqlite3_strlike(like.constData(), name, 0) != 0) {
                passes = false;
                break;
            }
        }
        if (!passes)
            continue;
        ++scan.matches;
        if (static_cast<qint64>(scan.firstIds.size()) < keep)
            scan.firstIds.push_back(id);
    }
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
    return scan;
}

std::optional<NameScan> SearchAccelerator::scanned(sqlite3* db, const Plan& plan,
                                                   const Version& version, qint64 keep)
{
    // A count right after the page, on the same state of the index: the page's scan
    // counted them already.
    if (keep == 0 && m_lastScanVersion == version && m_lastScanPlan == plan) {
        NameScan known;
        known.matches = m_lastScanMatches;
        return known;
    }
    if (plan.form == Form::fullTextAndLike && !fullTextAgrees(db, version))
        return std::nullopt;
    refreshTable(db, version);
    std::optional<NameScan> scan =
        plan.form == Form::fullTextAndLike ? scanCandidates(db, plan, keep) : scanFor(plan, keep);
    if (scan)
        rememberTotal(version, plan, scan->matches);
    return scan;
}

void SearchAccelerator::rememberTotal(const Version& version, const Plan& plan, qint64 matches)
{
    m_lastScanVersion = version;
    m_lastScanPlan = plan;
    m_lastScanMatches = matches;
}

std::optional<std::vector<qint64>> SearchAccelerator::pageByName(sqlite3* db, const Plan& plan,
                                                                 const Version& version,
                                                                 qint64 limit, qint64 offset)
{
    constexpr qint64 kEvery = std::numeric_limits<qint64>::max();
    std::vector<qint64> matches;
    if (plan.form == Form::fullText) {
        if (!fullTextAgrees(db, version))
            return std::nullopt;
        refreshTable(db, version);
        Statement statement = prepared(db, "SELECT rowid FROM files_fts WHERE files_fts MATCH ?");
        bindBytes(statement.get(), 1, plan.pattern);
        appendIds(statement.get(), matches);
    } else {
        std::optional<NameScan> scan = scanned(db, plan, version, kEvery);
        if (!scan)
            return std::nullopt;
        matches = std::move(scan->firstIds);
    }

    std::vector<NameKey> keys;
    keys.reserve(matches.size());
    for (qint64 id : matches) {
        qsizetype size = 0;
        const char* name = m_table.find(id, size);
        if (!name)
            return std::nullopt; // a match the name table lacks: the statement decides
        keys.push_back(nameKey(id, name, size));
    }
    rememberTotal(version, plan, static_cast<qint64>(keys.size()));

    // The index walk gives ties in the direction of the walk; the sorting b-tree keeps
    // them in the ascending order its rows came in.
    const bool ascending = plan.ascending;
    const bool idsAscending =
        ascending || plan.form == Form::fullText || plan.form == Form::fullTextAndLike;
    const auto before = [ascending, idsAscending](const NameKey& a, const NameKey& b) {
        const int order = compareLowered(a, b);
        if (order != 0)
            return ascending ? order < 0 : order > 0;
        return idsAscending ? a.id < b.id : a.id > b.id;
    };
    const std::size_t total = keys.size();
    const std::size_t begin = static_cast<std::size_t>(std::min<qint64>(offset, total));
    const std::size_t end = static_cast<std::size_t>(std::min<qint64>(offset + limit, total));
    std::vector<qint64> page;
    if (begin >= end)
        return page;
    if (end < total)
        std::nth_element(keys.begin(), keys.begin() + end, keys.end(), before);
    std::nth_element(keys.begin(), keys.begin() + begin, keys.begin() + end, before);
    std::sort(keys.begin() + begin, keys.begin() + end, before);
    page.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        page.push_back(keys[i].id);
    return page;
}

SearchAccelerator::Plan SearchAccelerator::start(sqlite3* db, quint64 connection,
                                                 const SearchQuery& query, const QDateTime& now)
{
    adopt(db, connection);
    const Plan how = plan(db, query, now);
    if (how.form != Form::none && (how.form != Form::fullText || how.byName) && !m_loaded)
        loadInParallel(db);
    return how;
}

std::optional<QList<FileRecord>> SearchAccelerator::search(sqlite3* db, quint64 connection,
                                                           const SearchQuery& query, qint64 limit,
                                                           qint64 offset, const QDateTime& now)
{
    if (limit < 0 || offset < 0 || limit > kMaxWindow || offset > kMaxWindow)
        return std::nullopt;
    const Plan how = start(db, connection, query, now);
    if (how.form == Form::none)
        return std::nullopt;
    try {
        ReadSnapshot snapshot(db);
        const Version version = versionOf(db, connection);
        std::vector<qint64> ids;
        std::size_t from = 0;
        if (how.byName) {
            const QStringList details =
                planOf(db, SearchSql::buildSearchSQL(query, limit, offset, now));
            const bool known = how.form == Form::like || how.form == Form::glob
                                   ? isIndexWalk(details)
                                   : isSortedRowidList(details);
            if (!known)
                return std::nullopt;
            std::optional<std::vector<qint64>> page = pageByName(db, how, version, limit, offset);
            if (!page)
                return std::nullopt;
            ids = std::move(*page);
        } else if (how.form == Form::fullText) {
            if (!fullTextAgrees(db, version))
                return std::nullopt;
            Statement statement = prepared(
                db, "SELECT rowid FROM files_fts WHERE files_fts MATCH ? LIMIT ? OFFSET ?");
            bindBytes(statement.get(), 1, how.pattern);
            bindInt64(statement.get(), 2, limit);
            bindInt64(statement.get(), 3, offset);
            appendIds(statement.get(), ids);
        } else {
            std::optional<NameScan> scan = scanned(db, how, version, offset + limit);
            if (!scan)
                return std::nullopt;
            ids = std::move(scan->firstIds);
            from = static_cast<std::size_t>(std::min<qint64>(offset, ids.size()));
        }
        QList<FileRecord> records = recordsOf(db, ids, from);
        if (static_cast<std::size_t>(records.size()) != ids.size() - from)
            return std::nullopt; // a row the index lists but the table lacks: the join decides
        return records;
    } catch (const DatabaseError&) {
        // The statements meet the same failure and report it as they do.
        return std::nullopt;
    }
}

std::optional<qint64> SearchAccelerator::count(sqlite3* db, quint64 connection,
                                               const SearchQuery& query, const QDateTime& now)
{
    const Plan how = start(db, connection, query, now);
    if (how.form == Form::none)
        return std::nullopt;
    try {
        ReadSnapshot snapshot(db);
        const Version version = versionOf(db, connection);
        if (how.form == Form::fullText) {
            if (m_lastScanVersion == version && m_lastScanPlan == how)
                return m_lastScanMatches; // counted by the page just read
            if (!fullTextAgrees(db, version))
                return std::nullopt;
            Statement statement =
                prepared(db, "SELECT count(*) FROM files_fts WHERE files_fts MATCH ?");
            bindBytes(statement.get(), 1, how.pattern);
            const int rc = sqlite3_step(statement.get());
            if (rc != SQLITE_ROW)
                throw DatabaseError::stepFailed(rc);
            return sqlite3_column_int64(statement.get(), 0);
        }
        if (std::optional<NameScan> scan = scanned(db, how, version, 0))
            return scan->matches;
        return std::nullopt;
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

QList<FileRecord> SearchAccelerator::matchingRecords(sqlite3* db, quint64 connection,
                                                     const NameTestFactory& makeTest,
                                                     qint64 maxMatches)
{
    adopt(db, connection);
    if (!m_loaded)
        loadInParallel(db);
    ReadSnapshot snapshot(db);
    const Version version = versionOf(db, connection);
    refreshTable(db, version);
    const NameScan scan = m_table.scan(makeTest, maxMatches, false);
    return recordsOf(db, scan.firstIds, 0);
}

} // namespace zs
