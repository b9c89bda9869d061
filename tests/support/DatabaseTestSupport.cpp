/*
 * Opens a separate SQLite connection on an index file, returns query results as byte arrays and
 * builds small inputs for tests. The queries made by `value`, `dumpFiles` and `idsByPath` run
 * through `rows`, which prepares, binds, steps and finalizes within one call, while `exec` and
 * `ftsIntegrityError` go straight to sqlite3_exec. The connection made in the constructor is
 * shared by all of them until the destructor closes it.
 */
#include "support/DatabaseTestSupport.h"

#include <QFile>

namespace zs::test {

SqliteProbe::SqliteProbe(const QString& path)
{
    // Without SQLITE_OPEN_CREATE, a missing file is not created as an empty database.
    sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    // Another connection may hold a lock, so wait up to 5000 ms before giving SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteProbe::~SqliteProbe()
{
    sqlite3_close_v2(m_db);
}

QList<QByteArrayList> SqliteProbe::rows(const QByteArray& sql, const QByteArrayList& textArgs)
{
    QList<QByteArrayList> result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        qWarning("probe cannot prepare %s: %s", sql.constData(), sqlite3_errmsg(m_db));
        return result;
    }
    for (int i = 0; i < textArgs.size(); ++i) {
        // SQL parameters count from 1. The null destructor means SQLite keeps the pointer without
        // copying, so `textArgs` must stay alive and unchanged until the statement is finalized.
        sqlite3_bind_text(statement, i + 1, textArgs.at(i).constData(),
                          static_cast<int>(textArgs.at(i).size()), nullptr);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QByteArrayList row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                row << QByteArray();
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            // The byte count is asked for after the text, so it measures the UTF-8 form, and the
            // explicit length keeps embedded zero bytes.
            row << QByteArray(text, sqlite3_column_bytes(statement, c));
        }
        result << row;
    }
    sqlite3_finalize(statement);
    return result;
}

QByteArray SqliteProbe::value(const QByteArray& sql, const QByteArrayList& textArgs)
{
    const QList<QByteArrayList> all = rows(sql, textArgs);
    return all.isEmpty() || all.first().isEmpty() ? QByteArray() : all.first().first();
}

int SqliteProbe::exec(const QByteArray& sql)
{
    return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
}

QString SqliteProbe::ftsIntegrityError()
{
    char* message = nullptr;
    // The nonzero rank asks FTS5 to compare the index with its content table, beyond checking its
    // own structures.
    const int rc =
        sqlite3_exec(m_db, "INSERT INTO files_fts(files_fts, rank) VALUES('integrity-check', 1)",
                     nullptr, nullptr, &message);
    // A failure reads as the result code, a space and the message, so code 11 gives a text
    // starting with "11 ".
    QString error =
        rc == SQLITE_OK ? QString() : QString::number(rc) + u' ' + QString::fromUtf8(message);
    sqlite3_free(message);
    return error;
}

QByteArrayList SqliteProbe::dumpFiles()
{
    QByteArrayList dump;
    for (const QByteArrayList& row :
         rows("SELECT id, name, path, size, mtime, kind, inode FROM files ORDER BY id"))
        dump << row.join('|');
    return dump;
}

QHash<QByteArray, QByteArray> SqliteProbe::idsByPath()
{
    QHash<QByteArray, QByteArray> ids;
    for (const QByteArrayList& row : rows("SELECT path, id FROM files"))
        ids.insert(row[0], row[1]);
    return ids;
}

SearchQuery makeQuery(const QString& text, const SearchFilter& filter, SortField sortBy,
                      bool ascending)
{
    return SearchQuery::fromText(text, filter, sortBy, ascending);
}

FileRecord record(const QByteArray& path, qint64 size, qint64 mtime, FileKind kind, qint64 inode)
{
    FileRecord r;
    r.path = path;
    // "/h/a.txt" has its last slash at 2, so the name starts at 3: "a.txt". With no slash, -1 + 1
    // = 0 takes the whole path.
    r.name = path.mid(path.lastIndexOf('/') + 1);
    r.size = size;
    r.mtime = mtime;
    r.kind = kind;
    r.inode = inode;
    return r;
}

} // namespace zs::test
