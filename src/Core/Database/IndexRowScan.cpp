#include "Core/Database/IndexRowScan.h"

#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"
#include "Core/Support/FutureAwait.h"

#include <memory>
#include <QFile>
#include <sqlite3.h>

namespace zs {

namespace {

constexpr char kCountSql[] = "SELECT count(*) FROM files";
constexpr char kRowsSql[] = "SELECT id, path, size, mtime, kind, inode FROM files ORDER BY id";
// How long a lock of another connection is waited for, in steps of this many ms.
constexpr int kBusySteps = 200;
constexpr int kBusyStepMs = 25;

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

Statement prepared(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement statement(raw);
    if (rc != SQLITE_OK)
        throw DatabaseError::prepareFailed(QString::fromLatin1(sql), rc);
    return statement;
}

int step(sqlite3_stmt* statement)
{
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
    return rc;
}

void execute(sqlite3* db, const char* sql)
{
    const Statement statement = prepared(db, sql);
    step(statement.get());
}

} // namespace

void scanIndexRows(const QString& dbPath, const std::atomic<bool>& stop,
                   const std::function<void(qint64 rows)>& expect,
                   const std::function<void(const IndexRowView&)>& row)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
    if (rc != SQLITE_OK || !db)
        throw DatabaseError::openFailed(dbPath, rc);
    sqlite3_busy_handler(
        db.get(),
        [](void* flag, int count) -> int {
            if (static_cast<const std::atomic<bool>*>(flag)->load() || count >= kBusySteps)
                return 0;
            sqlite3_sleep(kBusyStepMs);
            return 1;
        },
        const_cast<std::atomic<bool>*>(&stop));

    // The count and the rows are one snapshot.
    execute(db.get(), "BEGIN");
    {
        const Statement count = prepared(db.get(), kCountSql);
        expect(step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : 0);
        const Statement rows = prepared(db.get(), kRowsSql);
        while (step(rows.get()) == SQLITE_ROW) {
            if (stop.load(std::memory_order_relaxed))
                throw OperationCancelled{};
            sqlite3_stmt* s = rows.get();
            if (sqlite3_column_type(s, 1) == SQLITE_NULL)
                continue; // no row without a path is ever written
            const auto* path = static_cast<const char*>(sqlite3_column_blob(s, 1));
            IndexRowView view;
            view.id = sqlite3_column_int64(s, 0);
            view.path = QByteArrayView(path, sqlite3_column_bytes(s, 1));
            view.size = sqlite3_column_int64(s, 2);
            view.mtime = sqlite3_column_int64(s, 3);
            view.kind = fileKindOfColumn(sqlite3_column_int(s, 4));
            view.inode = sqlite3_column_int64(s, 5);
            row(view);
        }
    }
    execute(db.get(), "COMMIT");
}

} // namespace zs
