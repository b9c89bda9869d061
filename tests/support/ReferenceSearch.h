#pragma once

#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct sqlite3;

namespace zs::test {

// What one reference statement gave: its rows (or count), or the SQLite result code
// that stopped it (0 when it ran to its end).
struct ReferenceRows {
    QList<FileRecord> rows;
    int error = 0;
};
struct ReferenceCount {
    qint64 count = 0;
    int error = 0;
};

// The search statements exactly as SearchSql builds them, prepared on a raw connection
// of its own and bound as the index store binds them (text as UTF-8, integers as
// 64-bit): the answers every faster way of the store must give.
class ReferenceSearch {
public:
    explicit ReferenceSearch(const QString& path);
    ~ReferenceSearch();
    ReferenceSearch(const ReferenceSearch&) = delete;
    ReferenceSearch& operator=(const ReferenceSearch&) = delete;

    ReferenceRows search(const SearchQuery& query, qint64 limit, qint64 offset,
                         const QDateTime& now = QDateTime::currentDateTime());
    ReferenceCount count(const SearchQuery& query,
                         const QDateTime& now = QDateTime::currentDateTime());
    // The regular-expression search of the engine, done plainly: every row in id
    // order, the name decoded from UTF-8 and matched ignoring case, the first
    // `maxMatches` kept; none for an invalid expression.
    ReferenceRows regex(const QString& pattern, qint64 maxMatches);
    // The details of EXPLAIN QUERY PLAN for the page statement of `query`.
    QStringList queryPlan(const SearchQuery& query, qint64 limit, qint64 offset);

private:
    sqlite3* m_db = nullptr;
};

} // namespace zs::test
