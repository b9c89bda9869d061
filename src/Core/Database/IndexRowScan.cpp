/*
 * Streams the files table to a callback, one borrowed view per row, after telling the caller how
 * many rows to expect. The connection, the statements and the transaction all live inside one
 * call, so no state is kept between calls. Cancellation and database errors both leave as
 * exceptions, which skip the commit.
 */
#include "Core/Database/IndexRowScan.h"

#include "Core/Database/Connection.h"
#include "Core/Database/DatabaseError.h"
#include "Core/Database/RecordRows.h"
#include "Core/Database/Statement.h"
#include "Core/Support/FutureAwait.h"

#include <sqlite3.h>

namespace zs {

namespace {

constexpr char kCountSql[] = "SELECT count(*) FROM files";
constexpr char kRowsSql[] = "SELECT id, path, size, mtime, kind, inode FROM files ORDER BY id";
// How long a lock of another connection is waited for, in steps of this many ms.
constexpr int kBusySteps = 200;
// 200 steps of 25 ms: the wait for one lock ends after about 5 s.
constexpr int kBusyStepMs = 25;

// Lets only a row or the end through, so that the callers below can take anything but SQLITE_ROW
// as the end of the data.
int step(const Statement& statement)
{
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DatabaseError::stepFailed(rc);
    return rc;
}

} // namespace

void scanIndexRows(const QString& dbPath, const std::atomic<bool>& stop,
                   const std::function<void(qint64 rows)>& expect,
                   const std::function<void(const IndexRowView&)>& row)
{
    const Connection db(dbPath, ConnectionRole::rowScan(), [&stop](Connection& opened) {
        sqlite3_busy_handler(
            opened.get(),
            [](void* flag, int count) -> int {
                // Zero ends the wait: SQLite then reports the lock as busy, which step() turns
                // into a DatabaseError.
                if (static_cast<const std::atomic<bool>*>(flag)->load() || count >= kBusySteps)
                    return 0;
                sqlite3_sleep(kBusyStepMs);
                return 1;
            },
            const_cast<std::atomic<bool>*>(&stop));
    });

    // The count and the rows are one snapshot.
    Statement(db.get(), "BEGIN").run();
    {
        // A plain BEGIN takes no snapshot yet; this first read does, and the rows query then sees
        // the same state.
        const Statement count(db.get(), kCountSql);
        expect(step(count) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : 0);
        const Statement rows(db.get(), kRowsSql);
        while (step(rows) == SQLITE_ROW) {
            if (stop.load(std::memory_order_relaxed))
                throw OperationCancelled{};
            sqlite3_stmt* s = rows.get();
            if (sqlite3_column_type(s, 1) == SQLITE_NULL)
                continue; // no row without a path is ever written
            // An empty path comes as a null pointer with length 0.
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
    Statement(db.get(), "COMMIT").run();
}

} // namespace zs
