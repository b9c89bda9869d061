/*
 * Carries one row of `files` between SQLite and FileRecord: bindRecord fills a statement's
 * placeholders, and recordAtRow reads a result row back. Each bind passes through check, so a
 * refused one throws and leaves the later placeholders unset.
 */
#include "Core/Database/RecordRows.h"

#include "Core/Database/DatabaseError.h"

#include <sqlite3.h>

namespace zs {

namespace {

void check(int rc, int index)
{
    if (rc != SQLITE_OK)
        throw DatabaseError::bindFailed(index, rc);
}

QByteArray bytesAt(sqlite3_stmt* statement, int column)
{
    // The text is asked for before its size: this call may convert the value to UTF-8, and the
    // size must be that of the converted form. QByteArray then copies it, since SQLite's pointer
    // ends with the next step.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArray(text, sqlite3_column_bytes(statement, column));
}

} // namespace

FileKind fileKindOfColumn(int raw)
{
    // bindRecord stores the enum's own integer, so these numbers must match it; an unlisted one,
    // such as 7, reads as a file.
    switch (raw) {
    case 1:
        return FileKind::directory;
    case 2:
        return FileKind::symlink;
    default:
        return FileKind::file;
    }
}

std::optional<FileRecord> recordAtRow(sqlite3_stmt* statement)
{
    // Asked before the text is read, since a conversion may change the reported type.
    if (sqlite3_column_type(statement, 1) == SQLITE_NULL ||
        sqlite3_column_type(statement, 2) == SQLITE_NULL)
        return std::nullopt;
    FileRecord record;
    record.id = sqlite3_column_int64(statement, 0);
    record.name = bytesAt(statement, 1);
    record.path = bytesAt(statement, 2);
    record.size = sqlite3_column_int64(statement, 3);
    record.mtime = sqlite3_column_int64(statement, 4);
    record.kind = fileKindOfColumn(sqlite3_column_int(statement, 5));
    record.inode = sqlite3_column_int64(statement, 6);
    return record;
}

void bindBytes(sqlite3_stmt* statement, int index, QByteArrayView bytes)
{
    check(sqlite3_bind_text64(statement, index, bytes.data(),
                              static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8),
          index);
}

void bindInt64(sqlite3_stmt* statement, int index, qint64 value)
{
    check(sqlite3_bind_int64(statement, index, value), index);
}

void bindRecord(sqlite3_stmt* statement, const FileRecord& record)
{
    bindBytes(statement, 1, record.name);
    bindBytes(statement, 2, record.path);
    bindInt64(statement, 3, record.size);
    bindInt64(statement, 4, record.mtime);
    check(sqlite3_bind_int(statement, 5, static_cast<int>(record.kind)), 5);
    bindInt64(statement, 6, record.inode);
}

} // namespace zs
