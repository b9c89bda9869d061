#pragma once

#include <QByteArray>
#include <QtGlobal>

struct sqlite3;

namespace zs {

class DatabaseManager;

// The schema of the index file: the tables, full-text table, triggers and indexes that
// every connection sets up when it opens (its pragmas are its ConnectionRole's). No
// instances.
class SchemaManager {
public:
    SchemaManager() = delete;

    // Runs one or more statements whose rows nobody needs (sqlite3_exec). Throws
    // DatabaseError::execFailed with the SQL, SQLite's message and its code.
    static void exec(sqlite3* db, const QByteArray& sql);

    static constexpr int kSchemaVersion = 1;
    // The most the write-ahead log keeps of its size once its frames are back in the
    // file; a log that grew past it in one transaction is cut down after it.
    static constexpr qint64 kLogLimitBytes = 64 * 1024 * 1024;

private:
    friend class DatabaseManager;
    friend class IndexBuild;

    // Each runs its statements in order and throws the first failure of exec.
    static void createTables(sqlite3* db);
    static void createIndexes(sqlite3* db);
};

} // namespace zs
