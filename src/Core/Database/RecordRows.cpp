#include "Core/Database/RecordRows.h"

#include <sqlite3.h>

namespace zs {

namespace {

QByteArray bytesAt(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArray(text, sqlite3_column_bytes(statement, column));
}

FileKind kindFromColumn(int raw)
{
    switch (raw) {
    case 1:
        return FileKind::directory;
    case 2:
        return FileKind::symlink;
    default:
        return FileKind::file;
    }
}

} // namespace

std::optional<FileRecord> recordAtRow(sqlite3_stmt* statement)
{
    if (sqlite3_column_type(statement, 1) == SQLITE_NULL ||
        sqlite3_column_type(statement, 2) == SQLITE_NULL)
        return std::nullopt;
    FileRecord record;
    record.id = sqlite3_column_int64(statement, 0);
    record.name = bytesAt(statement, 1);
    record.path = bytesAt(statement, 2);
    record.size = sqlite3_column_int64(statement, 3);
    record.mtime = sqlite3_column_int64(statement, 4);
    record.kind = kindFromColumn(sqlite3_column_int(statement, 5));
    record.inode = sqlite3_column_int64(statement, 6);
    return record;
}

} // namespace zs
