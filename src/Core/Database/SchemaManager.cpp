/*
 * Sets up the index file through exec: createTables makes the tables and the triggers that mirror
 * `files` into the full-text table, and createIndexes, which needs `files` to exist, adds the
 * lookup indexes.
 */
#include "Core/Database/SchemaManager.h"

#include "Core/Database/DatabaseError.h"

#include <sqlite3.h>

namespace zs {

void SchemaManager::exec(sqlite3* db, const QByteArray& sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return;
    // Copied before the free below, which does nothing on null.
    const QString message = error ? QString::fromUtf8(error) : QStringLiteral("Unknown error");
    sqlite3_free(error);
    throw DatabaseError::execFailed(QString::fromUtf8(sql), message, rc);
}

void SchemaManager::createTables(sqlite3* db)
{
    // AUTOINCREMENT keeps ids from being reused, which NameTableCache relies on. With ids 1 to 5,
    // deleting 5 and inserting a row gives 6; were it 5 again, the cache would see no id above 5
    // and an equal count, and keep the old name.
    exec(db, "CREATE TABLE IF NOT EXISTS files (\n"
             "    id      INTEGER PRIMARY KEY AUTOINCREMENT,\n"
             "    name    TEXT    NOT NULL,\n"
             "    path    TEXT    NOT NULL,\n"
             "    size    INTEGER NOT NULL DEFAULT 0,\n"
             "    mtime   INTEGER NOT NULL DEFAULT 0,\n"
             "    kind    INTEGER NOT NULL DEFAULT 0,\n"
             "    inode   INTEGER NOT NULL DEFAULT 0,\n"
             "    UNIQUE(path)\n"
             ") STRICT");
    // With `content = files` the index keeps no copy of the texts and reads them from `files` by
    // id, so the column names must match.
    exec(db, "CREATE VIRTUAL TABLE IF NOT EXISTS files_fts USING fts5 (\n"
             "    name,\n"
             "    path,\n"
             "    content = files,\n"
             "    content_rowid = id,\n"
             "    tokenize = 'trigram case_sensitive 0'\n"
             ")");
    exec(db, "CREATE TRIGGER IF NOT EXISTS files_ai AFTER INSERT ON files BEGIN\n"
             "    INSERT INTO files_fts(rowid, name, path)\n"
             "    VALUES (new.id, new.name, new.path);\n"
             "END");
    // The 'delete' command needs the exact old texts to find the entries to remove. For a row that
    // INSERT OR REPLACE displaces, SQLite fires this only with recursive_triggers on.
    exec(db, "CREATE TRIGGER IF NOT EXISTS files_ad AFTER DELETE ON files BEGIN\n"
             "    INSERT INTO files_fts(files_fts, rowid, name, path)\n"
             "    VALUES ('delete', old.id, old.name, old.path);\n"
             "END");
    // Keeps the full-text index right, but a name changed under its old id would go unnoticed by
    // NameTableCache.
    exec(db, "CREATE TRIGGER IF NOT EXISTS files_au AFTER UPDATE ON files BEGIN\n"
             "    INSERT INTO files_fts(files_fts, rowid, name, path)\n"
             "    VALUES ('delete', old.id, old.name, old.path);\n"
             "    INSERT INTO files_fts(rowid, name, path)\n"
             "    VALUES (new.id, new.name, new.path);\n"
             "END");
    exec(db, "CREATE TABLE IF NOT EXISTS schema_version (\n"
             "    version INTEGER NOT NULL\n"
             ")");
    exec(db, "INSERT OR IGNORE INTO schema_version(version) VALUES (" +
                 QByteArray::number(kSchemaVersion) + ")");
}

void SchemaManager::createIndexes(sqlite3* db)
{
    exec(db, "CREATE INDEX IF NOT EXISTS idx_files_mtime ON files(mtime DESC)");
    exec(db, "CREATE INDEX IF NOT EXISTS idx_files_kind ON files(kind)");
    exec(db, "CREATE INDEX IF NOT EXISTS idx_files_size ON files(size)");
    exec(db, "CREATE INDEX IF NOT EXISTS idx_files_inode ON files(inode)");
    // Serves only queries that write the same expression, lower(name).
    exec(db, "CREATE INDEX IF NOT EXISTS idx_files_name_lower ON files(lower(name))");
}

} // namespace zs
