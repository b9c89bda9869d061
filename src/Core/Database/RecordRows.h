#pragma once

#include "Core/Types/FileRecord.h"

#include <optional>

struct sqlite3_stmt;

namespace zs {

// The record of the current row of a statement whose columns are id, name, path,
// size, mtime, kind, inode; none when the name or path is NULL.
std::optional<FileRecord> recordAtRow(sqlite3_stmt* statement);

} // namespace zs
