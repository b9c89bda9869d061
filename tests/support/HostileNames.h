#pragma once

#include "Core/Types/FileRecord.h"

#include <QList>

namespace zs::test {

// Records whose names are hard on any code between the file system and SQL: bytes that
// are not UTF-8, LIKE's own wildcards, GLOB's, quotes of SQL and of FTS5 phrases,
// Chinese, mixed case, several dots, a combining accent, and folders and links among
// files. Paths are below /h (a tree of their own, folders listed before their
// contents), ids 0, sizes and times distinct, so that every sort order is total.
QList<FileRecord> hostileRecords();

// `count` records of plain generated names (words, numbers and extensions, a few
// Chinese), with the hostile ones mixed in every so often: a fixture large enough for
// the full-text index to merge segments and for scans to be split, and the same for
// the same count and seed.
QList<FileRecord> mixedRecords(int count, quint32 seed = 1);

} // namespace zs::test
