#pragma once

#include "Core/Types/FileRecord.h"

#include <optional>
#include <QByteArrayView>

struct sqlite3_stmt;

namespace zs {

// The statements that store and delete rows, one text for the live index and for a
// rebuild's fresh file, so that both store exactly the same.
inline constexpr char kUpsertSql[] =
    "INSERT OR REPLACE INTO files(name, path, size, mtime, kind, inode)\n"
    "VALUES (?, ?, ?, ?, ?, ?)";
inline constexpr char kDeleteByPathSql[] = "DELETE FROM files WHERE path = ?";
// A range on the unique path index: every path that begins with the folder and "/"
// sorts at or after folder + "/" and before folder + "0" ('0' follows '/' in bytes).
inline constexpr char kDeleteBelowSql[] = "DELETE FROM files WHERE path >= ? AND path < ?";

// Binders that throw DatabaseError::bindFailed; text is bound as the bytes it is,
// copied by SQLite.
void bindBytes(sqlite3_stmt* statement, int index, QByteArrayView bytes);
void bindInt64(sqlite3_stmt* statement, int index, qint64 value);
// Binds name, path, size, mtime, kind, inode to placeholders 1 to 6.
void bindRecord(sqlite3_stmt* statement, const FileRecord& record);

// The kind stored in a row's `kind` column.
FileKind fileKindOfColumn(int raw);

// The record of the current row of a statement whose columns are id, name, path,
// size, mtime, kind, inode; none when the name or path is NULL.
std::optional<FileRecord> recordAtRow(sqlite3_stmt* statement);

} // namespace zs
