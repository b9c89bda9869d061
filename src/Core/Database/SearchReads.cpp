/*
 * Steps prepared SQLite statements and turns any result other than a row or the end into a thrown
 * DatabaseError. The ids that appendIds gathers have the form recordsOf takes, which then runs one
 * query per id. A ReadSnapshot that outlives several such calls makes them all see one state of
 * the database.
 */
#include "Core/Database/SearchReads.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"

#include <sqlite3.h>

namespace zs::SearchReads {

void bindAll(sqlite3_stmt* statement, const QList<SearchSql::Binding>& bindings, int first)
{
    int index = first;
    for (const SearchSql::Binding& binding : bindings) {
        if (const QString* text = std::get_if<QString>(&binding))
            bindBytes(statement, index, text->toUtf8());
        else
            bindInt64(statement, index, std::get<qint64>(binding));
        ++index;
    }
}

qint64 singleInteger(sqlite3* db, const char* sql, qint64 empty)
{
    Statement statement(db, sql);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (rc == SQLITE_DONE)
        return empty;
    throw DatabaseError::stepFailed(rc);
}

// Appends after whatever `ids` already holds; when a step fails, the ids read before it stay
// there.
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
    Statement statement(db,
                        "SELECT id, name, path, size, mtime, kind, inode FROM files WHERE id = ?");
    QList<FileRecord> records;
    // The min keeps the unsigned subtraction from wrapping: with 3 ids and from = 5 it reserves 0.
    records.reserve(static_cast<qsizetype>(ids.size() - std::min(from, ids.size())));
    for (std::size_t i = from; i < ids.size(); ++i) {
        // SQLite refuses to bind to a statement that has been stepped and not reset.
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

ReadSnapshot::ReadSnapshot(sqlite3* db) : m_db(db), m_began(sqlite3_get_autocommit(db) != 0)
{
    if (!m_began)
        return;
    char* message = nullptr;
    // A plain BEGIN is deferred: the snapshot starts with the first read after it, not here.
    const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "Unknown error");
        sqlite3_free(message);
        // Throwing from the constructor means the destructor never runs, so no COMMIT follows a
        // failed BEGIN.
        throw DatabaseError::execFailed(QStringLiteral("BEGIN"), text, rc);
    }
}

ReadSnapshot::~ReadSnapshot()
{
    if (m_began)
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace zs::SearchReads
