#pragma once

#include "Core/Database/SearchSql.h"
#include "Core/Database/Statement.h"
#include "Core/Types/FileRecord.h"

#include <memory>
#include <QList>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zs {

// The small reads the faster ways of searching share, on a raw connection. Failures
// throw DatabaseError.
namespace SearchReads {

// Binds every value of `bindings` from placeholder `first` on, text as UTF-8.
void bindAll(sqlite3_stmt* statement, const QList<SearchSql::Binding>& bindings, int first = 1);
// Column 0 of the one row of `sql`; `empty` when there is none.
qint64 singleInteger(sqlite3* db, const char* sql, qint64 empty = 0);
// Column 0 of every row of `statement`, whose parameters are bound.
void appendIds(sqlite3_stmt* statement, std::vector<qint64>& ids);
// The records of ids[from...] in that order; ids no longer in the table are skipped.
QList<FileRecord> recordsOf(sqlite3* db, const std::vector<qint64>& ids, std::size_t from);

// One read transaction around a search, so that whatever it reads is one snapshot;
// nothing when the connection is already inside a transaction.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sqlite3* db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    sqlite3* m_db;
    bool m_began;
};

} // namespace SearchReads
} // namespace zs
