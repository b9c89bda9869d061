#pragma once

#include "Core/Database/DatabaseError.h"
#include "Core/Types/FileRecord.h"
#include "Core/Types/SearchModels.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <sqlite3.h>

namespace zs::test {

// A connection of the test's own on an index file, to look at what a manager wrote
// or to inject a fault the manager cannot be asked for. Rows come back as the raw
// bytes of each column (NULL as a null QByteArray).
class SqliteProbe {
public:
    explicit SqliteProbe(const QString& path);
    ~SqliteProbe();
    SqliteProbe(const SqliteProbe&) = delete;
    SqliteProbe& operator=(const SqliteProbe&) = delete;

    QList<QByteArrayList> rows(const QByteArray& sql, const QByteArrayList& textArgs = {});
    QByteArray value(const QByteArray& sql, const QByteArrayList& textArgs = {});
    // Runs statements; returns SQLite's result code.
    int exec(const QByteArray& sql);
    // FTS5's own check of the full-text index against the `files` table; empty when
    // it is consistent, otherwise SQLite's message.
    QString ftsIntegrityError();
    // Every row of `files` as "id|name|path|size|mtime|kind|inode", in id order.
    QByteArrayList dumpFiles();
    // The id of every row of `files`, by its path.
    QHash<QByteArray, QByteArray> idsByPath();

private:
    sqlite3* m_db = nullptr;
};

// Waits for a future and returns its result (rethrowing its exception).
template <class T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}
inline void await(QFuture<void> future)
{
    future.waitForFinished();
}

// The DatabaseError a future ends with, if any.
template <class T> std::optional<DatabaseError> errorOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const DatabaseError& error) {
        return error;
    }
    return std::nullopt;
}

// A query as the search field would make it from `text`.
SearchQuery makeQuery(const QString& text, const SearchFilter& filter = {},
                      SortField sortBy = SortField::relevance, bool ascending = true);

FileRecord record(const QByteArray& path, qint64 size = 0, qint64 mtime = 0,
                  FileKind kind = FileKind::file, qint64 inode = 0);

} // namespace zs::test
