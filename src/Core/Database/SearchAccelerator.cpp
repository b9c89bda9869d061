#include "Core/Database/SearchAccelerator.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/SearchReads.h"
#include "Core/Database/StatementOrder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <string>

namespace zs {

// Why the answers are the same:
// - Which rows: the plan says what the statement's text condition is (a LIKE or GLOB
//   of the name, a full-text match, or a full-text match with a LIKE per short term)
//   and what its filter is. LIKE and GLOB are run here with SQLite's own matchers on a
//   copy of every name in id order (the name table). A name is only ever written as a
//   whole row (an upsert deletes the old row and inserts one under a new id), which is
//   what lets the copy be kept current from new ids and the row count alone. The
//   full-text table's rowids are the ids of `files`, and the triggers change both in
//   the same statement, so within any transaction the full-text index holds exactly
//   the rows of `files`; the one way to part them, deleting rows with the triggers off
//   before the index is rebuilt, leaves the index's own row total apart from the
//   table's count: that is checked wherever the full-text rows alone are taken. A
//   filter is tested by SQLite on each match's row, with the builder's own conditions.
// - In which order: SQLite's program for the very statement (StatementOrder) tells
//   the order it yields rows in, ties included; the matches are put in that order.
//   Statements whose program has another shape are left to SQLite.
namespace {

using SearchOrdering::Key;
using SearchOrdering::KeyOrder;
using SearchOrdering::RowOrder;
using SearchSql::TextForm;

// Pages deeper than this are left to SQL; nobody pages that far by hand.
constexpr qint64 kMaxWindow = qint64{1} << 22;
// A search filtered, or ordered otherwise than by name, reads the row of every match;
// with more matches than this, the statement's walk of an index finds its page sooner.
constexpr qint64 kMaxCandidates = 20000;
// Matches that keep no text may be more: up to one for this many rows of the index.
constexpr qint64 kRowsPerCandidate = 32;
constexpr qint64 kEvery = std::numeric_limits<qint64>::max();
// Full-text rows read between two looks at whether the search is still wanted.
constexpr int kRowsPerStopCheck = 256;

QByteArray lowerAscii(QByteArray text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    }
    return text;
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

bool passesTerms(const QList<QByteArray>& terms, const char* name)
{
    for (const QByteArray& like : terms) {
        if (sqlite3_strlike(like.constData(), name, 0) != 0)
            return false;
    }
    return true;
}

// lower(substr(name, instr(name, '.') + 1)) IN (extensions), as SQLite computes it on
// text. instr counts the first byte and every byte that does not continue a sequence;
// substr skips a byte, and after a byte of 0xc0 or above the continuation bytes that
// follow it. On names that are not UTF-8 the two counts part, so both are followed here.
class ExtensionTest {
public:
    explicit ExtensionTest(const QList<QByteArray>& extensions)
    {
        for (const QByteArray& extension : extensions)
            m_extensions.push_back(extension.toStdString());
        std::sort(m_extensions.begin(), m_extensions.end());
    }
    bool empty() const { return m_extensions.empty(); }

    bool operator()(const char* name, qsizetype size) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(name);
        const auto* end = bytes + size;
        const auto* dot = static_cast<const unsigned char*>(std::memchr(bytes, '.', size));
        qint64 characters = 0; // instr's answer: 0 without a dot
        if (dot) {
            characters = 1;
            for (const unsigned char* p = bytes; p != dot; ++characters) {
                do
                    ++p;
                while (p != dot && (*p & 0xc0) == 0x80);
            }
        }
        const unsigned char* tail = bytes;
        for (qint64 skip = characters; tail < end && skip > 0; --skip) {
            if (*tail++ >= 0xc0) {
                while (tail < end && (*tail & 0xc0) == 0x80)
                    ++tail;
            }
        }
        m_buffer.assign(reinterpret_cast<const char*>(tail), static_cast<std::size_t>(end - tail));
        for (char& c : m_buffer) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        }
        return std::binary_search(m_extensions.begin(), m_extensions.end(), m_buffer);
    }

private:
    std::vector<std::string> m_extensions;
    mutable std::string m_buffer;
};

bool usesFullText(const SearchSql::Plan& plan)
{
    return plan.form == TextForm::fullText || plan.form == TextForm::fullTextAndLike;
}

// SQLite refuses longer patterns with an error; the statements give it.
bool patternsFit(sqlite3* db, const SearchSql::Plan& plan)
{
    const int longest = sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    if (!usesFullText(plan) && plan.pattern.size() > longest)
        return false;
    for (const QByteArray& term : plan.terms) {
        if (term.size() > longest)
            return false;
    }
    return true;
}

bool isIdOrder(const RowOrder& order)
{
    return order == RowOrder{{Key::id, true}};
}

bool isNameOrder(const RowOrder& order)
{
    return order.size() == 2 && order[0].key == Key::loweredName && order[1].key == Key::id;
}

// The way of the plan's text condition when the names answer it.
SearchWay namesWay(const SearchSql::Plan& plan)
{
    return usesFullText(plan) ? SearchWay::fullTextAndNames : SearchWay::nameTable;
}

Statement fullTextRowids(sqlite3* db, const QByteArray& pattern)
{
    Statement statement(db, "SELECT rowid FROM files_fts WHERE files_fts MATCH ?");
    bindBytes(statement.get(), 1, pattern);
    return statement;
}

} // namespace

NameTest SearchAccelerator::stopping(NameTest test) const
{
    if (!m_stopCheck)
        return test;
    return [check = m_stopCheck, test = std::move(test)](const char* name, qsizetype size) {
        check();
        return test(name, size);
    };
}

std::optional<SearchAccelerator::Matches>
SearchAccelerator::textMatches(sqlite3* db, const SearchSql::Plan& plan, const Version& version,
                               qint64 keep, bool withExtensions)
{
    Matches found;
    const ExtensionTest extensionTest(withExtensions ? plan.extensions : QList<QByteArray>());
    if (plan.form == TextForm::like || plan.form == TextForm::glob) {
        const NameTestFactory text =
            plan.form == TextForm::like ? likeTest(plan.pattern) : globTest(plan.pattern);
        const NameTestFactory inner =
            extensionTest.empty() ? text : NameTestFactory([text, extensionTest]() -> NameTest {
                return [test = text(), extensionTest](const char* name, qsizetype size) {
                    return test(name, size) && extensionTest(name, size);
                };
            });
        const NameTestFactory makeTest = [this, inner] { return stopping(inner()); };
        NameScan scan = m_names.current(db, version).scan(m_names.helpers(), makeTest, keep, true);
        found.ids = std::move(scan.firstIds);
        found.total = scan.matches;
        return found;
    }
    if (!m_names.fullTextAgrees(db, version))
        return std::nullopt;
    const bool byName = plan.form == TextForm::fullTextAndLike || !extensionTest.empty();
    const NameTable& table = byName ? m_names.current(db, version) : m_names.table();
    Statement statement = fullTextRowids(db, plan.pattern);
    int rc;
    int sinceCheck = 0;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        if (m_stopCheck && ++sinceCheck == kRowsPerStopCheck) {
            sinceCheck = 0;
            m_stopCheck();
        }
        const qint64 id = sqlite3_column_int64(statement.get(), 0);
        if (byName) {
            qsizetype size = 0;
            const char* name = table.find(id, size);
            if (!name)
                return std::nullopt;
            if (!passesTerms(plan.terms, name) ||
                (!extensionTest.empty() && !extensionTest(name, size)))
                continue;
        }
        ++found.total;
        if (static_cast<qint64>(found.ids.size()) < keep)
            found.ids.push_back(id);
    }
    if (rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
    return found;
}

std::optional<std::vector<qint64>>
SearchAccelerator::pageByName(sqlite3* db, const SearchSql::Plan& plan, const RowOrder& order,
                              const Version& version, qint64 limit, qint64 offset)
{
    std::optional<Matches> matches = textMatches(db, plan, version, kEvery);
    if (!matches)
        return std::nullopt;
    const NameTable& table = m_names.current(db, version);
    // Each match keeps its name's first bytes and length only; the names that these
    // leave undecided are looked up again while the page is put in order. Both reads
    // of the names run on this thread alone: helpers would each hold a chunk unpacked
    // and keep its memory afterwards (at 3M more than the sort saves).
    const std::vector<qint64>& ids = matches->ids;
    if (!std::is_sorted(ids.begin(), ids.end()))
        return std::nullopt;
    std::vector<SearchOrdering::NameKey> keys(ids.size());
    if (!table.visit(ids, [&](std::size_t i, const char* name, qsizetype size) {
            keys[i] = SearchOrdering::nameKey(ids[i], name, size);
        }))
        return std::nullopt; // a match the name table lacks: the statement decides
    std::vector<qint64>().swap(matches->ids);
    remember(version, plan, static_cast<qint64>(keys.size()), namesWay(plan));
    return SearchOrdering::pageByName(
        keys, limit, offset, order[0].ascending, order[1].ascending,
        [&table](const std::vector<qint64>& wanted, const std::vector<std::size_t>& starts,
                 char* names) {
            bool sizesAgree = true;
            const bool found =
                table.visit(wanted, [&](std::size_t i, const char* name, qsizetype size) {
                    if (static_cast<std::size_t>(size) != starts[i + 1] - starts[i])
                        sizesAgree = false;
                    else
                        std::memcpy(names + starts[i], name, static_cast<std::size_t>(size));
                });
            return found && sizesAgree;
        });
}

std::optional<std::vector<SearchOrdering::Row>>
SearchAccelerator::candidates(sqlite3* db, const SearchSql::Plan& plan, const Version& version,
                              const RowOrder* order)
{
    // Each match keeps only what its ordering compares; the page's records are read
    // whole afterwards.
    const auto orders = [order](Key key) {
        return order && std::any_of(order->begin(), order->end(),
                                    [key](const KeyOrder& step) { return step.key == key; });
    };
    const bool keepName = orders(Key::loweredName);
    const bool keepPath = orders(Key::path);
    // The category is tested on the names before any row is read. Far more matches
    // than can pay are cut short; the statement answers those: it walks the order's
    // index and has its page after about page / share of the rows, so the more rows
    // the index holds, the more matches pay. Matches that keep their paths stay few,
    // for the memory they take.
    const qint64 most = keepName || keepPath
                            ? kMaxCandidates
                            : std::max(kMaxCandidates, m_names.table().size() / kRowsPerCandidate);
    std::optional<Matches> matches = textMatches(db, plan, version, most + 1, true);
    if (!matches || matches->total > most)
        return std::nullopt;
    QByteArray sql = "SELECT f.id, f.name, f.path, f.size, f.mtime, f.kind, f.inode "
                     "FROM files f WHERE f.id = ?";
    if (!plan.filter.sql.isEmpty())
        sql += " AND " + plan.filter.sql.toUtf8();
    Statement statement(db, sql.constData());
    SearchReads::bindAll(statement.get(), plan.filter.bindings, 2);
    sqlite3_stmt* const row = statement.get();
    std::vector<SearchOrdering::Row> rows;
    rows.reserve(matches->ids.size());
    int sinceCheck = 0;
    for (qint64 id : matches->ids) {
        if (m_stopCheck && ++sinceCheck == kRowsPerStopCheck) {
            sinceCheck = 0;
            m_stopCheck();
        }
        sqlite3_reset(row);
        bindInt64(row, 1, id);
        const int rc = sqlite3_step(row);
        if (rc == SQLITE_DONE)
            continue;
        if (rc != SQLITE_ROW)
            throw DatabaseError::stepFailed(rc);
        // The rows the records of a page skip are skipped here too.
        if (sqlite3_column_type(row, 1) == SQLITE_NULL ||
            sqlite3_column_type(row, 2) == SQLITE_NULL)
            continue;
        SearchOrdering::Row kept;
        kept.record.id = sqlite3_column_int64(row, 0);
        if (keepName)
            kept.record.name = QByteArray(static_cast<const char*>(sqlite3_column_blob(row, 1)),
                                          sqlite3_column_bytes(row, 1));
        if (keepPath)
            kept.record.path = QByteArray(static_cast<const char*>(sqlite3_column_blob(row, 2)),
                                          sqlite3_column_bytes(row, 2));
        kept.record.size = sqlite3_column_int64(row, 3);
        kept.record.mtime = sqlite3_column_int64(row, 4);
        kept.record.inode = sqlite3_column_int64(row, 6);
        kept.kind = sqlite3_column_int64(row, 5);
        rows.push_back(std::move(kept));
    }
    return rows;
}

void SearchAccelerator::remember(const Version& version, const SearchSql::Plan& plan, qint64 total,
                                 SearchWay way)
{
    m_lastVersion = version;
    m_lastPlan = plan;
    m_lastTotal = total;
    m_lastWay = way;
}

std::optional<SearchAccelerator::Answer<QList<FileRecord>>>
SearchAccelerator::search(sqlite3* db, quint64 connection, const SearchQuery& query, qint64 limit,
                          qint64 offset, const QDateTime& now)
{
    if (limit < 0 || offset < 0 || limit > kMaxWindow || offset > kMaxWindow)
        return std::nullopt;
    const SearchSql::Plan plan = SearchSql::buildPlan(query, now);
    if (plan.form == TextForm::everything || !patternsFit(db, plan))
        return std::nullopt;
    m_names.adopt(db, connection);
    const bool filtered = !plan.filter.sql.isEmpty();
    if (plan.form != TextForm::fullText || plan.order != SortField::relevance || filtered)
        m_names.loadIfNeeded(db);
    try {
        SearchReads::ReadSnapshot snapshot(db);
        const Version version = m_names.versionOf(db);
        const std::optional<RowOrder> order =
            statementOrder(db, SearchSql::buildSearchSQL(query, limit, offset, now), plan);
        if (!order)
            return std::nullopt;
        std::vector<qint64> ids;
        std::size_t from = 0;
        SearchWay way = namesWay(plan);
        if (!filtered && isIdOrder(*order) && plan.form == TextForm::fullText) {
            if (!m_names.fullTextAgrees(db, version))
                return std::nullopt;
            Statement statement(
                db, "SELECT rowid FROM files_fts WHERE files_fts MATCH ? LIMIT ? OFFSET ?");
            bindBytes(statement.get(), 1, plan.pattern);
            bindInt64(statement.get(), 2, limit);
            bindInt64(statement.get(), 3, offset);
            SearchReads::appendIds(statement.get(), ids);
            way = SearchWay::fullText;
        } else if (!filtered && isIdOrder(*order)) {
            std::optional<Matches> matches = textMatches(db, plan, version, offset + limit);
            if (!matches)
                return std::nullopt;
            remember(version, plan, matches->total, way);
            ids = std::move(matches->ids);
            from = static_cast<std::size_t>(std::min<qint64>(offset, ids.size()));
        } else if (!filtered && isNameOrder(*order)) {
            std::optional<std::vector<qint64>> page =
                pageByName(db, plan, *order, version, limit, offset);
            if (!page)
                return std::nullopt;
            ids = std::move(*page);
        } else {
            std::optional<std::vector<SearchOrdering::Row>> rows =
                candidates(db, plan, version, &*order);
            if (!rows)
                return std::nullopt;
            remember(version, plan, static_cast<qint64>(rows->size()), SearchWay::candidates);
            const RowOrder& rowOrder = *order;
            const auto [begin, end] = SearchOrdering::orderPage(
                *rows, limit, offset,
                [&rowOrder](const SearchOrdering::Row& a, const SearchOrdering::Row& b) {
                    return SearchOrdering::before(a, b, rowOrder);
                });
            for (std::size_t i = begin; i < end; ++i)
                ids.push_back((*rows)[i].record.id);
            way = SearchWay::candidates;
        }
        QList<FileRecord> records = SearchReads::recordsOf(db, ids, from);
        if (static_cast<std::size_t>(records.size()) != ids.size() - from)
            return std::nullopt; // a row the index lists but the table lacks: the join decides
        return Answer<QList<FileRecord>>{std::move(records), way};
    } catch (const DatabaseError&) {
        // The statements meet the same failure and report it as they do.
        if (m_stopCheck)
            m_stopCheck();
        return std::nullopt;
    }
}

std::optional<SearchAccelerator::Answer<qint64>> SearchAccelerator::count(sqlite3* db,
                                                                          quint64 connection,
                                                                          const SearchQuery& query,
                                                                          const QDateTime& now)
{
    const SearchSql::Plan plan = SearchSql::buildPlan(query, now);
    if (plan.form == TextForm::everything || !patternsFit(db, plan))
        return std::nullopt;
    m_names.adopt(db, connection);
    const bool filtered = !plan.filter.sql.isEmpty();
    if (plan.form != TextForm::fullText || filtered)
        m_names.loadIfNeeded(db);
    try {
        SearchReads::ReadSnapshot snapshot(db);
        const Version version = m_names.versionOf(db);
        // A count right after the page, on the same state of the index: the page's
        // scan counted them already.
        if (m_lastVersion == version && m_lastPlan == plan)
            return Answer<qint64>{m_lastTotal, m_lastWay};
        if (filtered) {
            std::optional<std::vector<SearchOrdering::Row>> rows =
                candidates(db, plan, version, nullptr);
            if (!rows)
                return std::nullopt;
            return Answer<qint64>{static_cast<qint64>(rows->size()), SearchWay::candidates};
        }
        if (plan.form == TextForm::fullText) {
            if (!m_names.fullTextAgrees(db, version))
                return std::nullopt;
            Statement statement(db, "SELECT count(*) FROM files_fts WHERE files_fts MATCH ?");
            bindBytes(statement.get(), 1, plan.pattern);
            const int rc = sqlite3_step(statement.get());
            if (rc != SQLITE_ROW)
                throw DatabaseError::stepFailed(rc);
            return Answer<qint64>{sqlite3_column_int64(statement.get(), 0), SearchWay::fullText};
        }
        std::optional<Matches> matches = textMatches(db, plan, version, 0);
        if (!matches)
            return std::nullopt;
        return Answer<qint64>{matches->total, namesWay(plan)};
    } catch (const DatabaseError&) {
        if (m_stopCheck)
            m_stopCheck();
        return std::nullopt;
    }
}

QList<FileRecord> SearchAccelerator::matchingRecords(sqlite3* db, quint64 connection,
                                                     const NameTestFactory& makeTest,
                                                     qint64 maxMatches)
{
    m_names.adopt(db, connection);
    m_names.loadIfNeeded(db);
    SearchReads::ReadSnapshot snapshot(db);
    const Version version = m_names.versionOf(db);
    const NameScan scan =
        m_names.current(db, version).scan(m_names.helpers(), makeTest, maxMatches, false);
    return SearchReads::recordsOf(db, scan.firstIds, 0);
}

} // namespace zs
