/*
 * Runs the statements built by SearchSql on a read-only connection and collects their answers one
 * row at a time. `search`, `count` and `queryPlan` prepare and bind through `prepareBound`;
 * `search` and `regex` decode rows through `readAll`. The statements live within a single call,
 * and SQLite errors travel in the returned struct, except in `queryPlan`, which returns just the
 * lines it got.
 */
#include "support/ReferenceSearch.h"

#include "Core/Database/RecordRows.h"
#include "Core/Database/SearchSql.h"

#include <QFile>
#include <QRegularExpression>
#include <sqlite3.h>

namespace zs::test {

namespace {

// On failure returns null with the SQLite code in `error`; otherwise the caller owns the statement
// and must finalize it.
sqlite3_stmt* prepareBound(sqlite3* db, const SearchSql::SqlText& statement, int& error)
{
    sqlite3_stmt* raw = nullptr;
    const QByteArray sql = statement.sql.toUtf8();
    error = sqlite3_prepare_v2(db, sql.constData(), -1, &raw, nullptr);
    if (error != SQLITE_OK)
        return nullptr;
    // Binding is by position from 1, so the list must follow the order of the placeholders in the
    // SQL.
    int index = 1;
    for (const SearchSql::Binding& binding : statement.bindings) {
        if (const QString* text = std::get_if<QString>(&binding)) {
            const QByteArray bytes = text->toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because `bytes` dies at
            // the end of this block, before the first step.
            sqlite3_bind_text64(raw, index, bytes.constData(),
                                static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
        } else {
            sqlite3_bind_int64(raw, index, std::get<qint64>(binding));
        }
        ++index;
    }
    return raw;
}

// Columns id, name, path, size, mtime, kind, inode, decoded as the store decodes them.
ReferenceRows readAll(sqlite3_stmt* statement)
{
    ReferenceRows result;
    int rc;
    // `rc` outlives the loop, so its last value tells a finished scan from a broken one. Rows read
    // before an error are kept.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // A row that yields no record is left out without setting an error.
        if (std::optional<FileRecord> record = recordAtRow(statement))
            result.rows.append(*record);
    }
    result.error = rc == SQLITE_DONE ? 0 : rc;
    return result;
}

} // namespace

ReferenceSearch::ReferenceSearch(const QString& path)
{
    sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(m_db, 5000);
}

ReferenceSearch::~ReferenceSearch()
{
    sqlite3_close_v2(m_db);
}

ReferenceRows ReferenceSearch::search(const SearchQuery& query, qint64 limit, qint64 offset,
                                      const QDateTime& now)
{
    ReferenceRows result;
    sqlite3_stmt* statement =
        prepareBound(m_db, SearchSql::buildSearchSQL(query, limit, offset, now), result.error);
    if (!statement)
        return result;
    // Replaces the whole result, so the error now comes from stepping and no longer from
    // preparing.
    result = readAll(statement);
    sqlite3_finalize(statement);
    return result;
}

ReferenceCount ReferenceSearch::count(const SearchQuery& query, const QDateTime& now)
{
    ReferenceCount result;
    sqlite3_stmt* statement =
        prepareBound(m_db, SearchSql::buildCountSQL(query, now), result.error);
    if (!statement)
        return result;
    // One step is enough for a count. If no row comes, the count stays 0 without an error.
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        result.count = sqlite3_column_int64(statement, 0);
    else if (rc != SQLITE_DONE)
        result.error = rc;
    sqlite3_finalize(statement);
    return result;
}

ReferenceRows ReferenceSearch::regex(const QString& pattern, qint64 maxMatches)
{
    ReferenceRows result;
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    // An invalid pattern gives no rows and error 0, just like a pattern that matches nothing.
    if (!expression.isValid())
        return result;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(m_db,
                       "SELECT id, name, path, size, mtime, kind, inode FROM files ORDER BY id", -1,
                       &statement, nullptr);
    // The whole table is read before matching, so the error covers the full scan even when
    // `maxMatches` is reached early.
    ReferenceRows all = readAll(statement);
    sqlite3_finalize(statement);
    for (const FileRecord& record : all.rows) {
        // Tested before matching, so a limit of 0 keeps nothing and a limit of 2 stops at the
        // record after the second match.
        if (result.rows.size() >= maxMatches)
            break;
        // Bytes that are not UTF-8 are matched as replacement characters, but the record keeps its
        // original bytes.
        if (expression.match(QString::fromUtf8(record.name)).hasMatch())
            result.rows.append(record);
    }
    result.error = all.error;
    return result;
}

QStringList ReferenceSearch::queryPlan(const SearchQuery& query, qint64 limit, qint64 offset)
{
    SearchSql::SqlText statement =
        SearchSql::buildSearchSQL(query, limit, offset, QDateTime::currentDateTime());
    // The prefix leaves the placeholders in place, so the same bindings still fit. SQLite
    // describes the plan without running the search.
    statement.sql = QStringLiteral("EXPLAIN QUERY PLAN ") + statement.sql;
    int error = 0;
    sqlite3_stmt* raw = prepareBound(m_db, statement, error);
    QStringList details;
    if (!raw)
        return details;
    // Column 3 of a plan row is its readable detail text.
    while (sqlite3_step(raw) == SQLITE_ROW)
        details << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 3)));
    sqlite3_finalize(raw);
    return details;
}

} // namespace zs::test
