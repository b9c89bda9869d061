#pragma once

#include <optional>
#include <QString>

namespace zs {

// What start-up makes sure of before any connection opens the index file: that its
// folder can be written, and that the file is one SQLite can use. A damaged index is
// only a cache of the folders' names, so it is set aside and a new one is built; the
// settings and bookmark files beside it are never touched.
namespace IndexFileCheck {

// Why the file at `path` cannot serve as the index, or nothing when it can (also when
// it does not exist yet). Cheap enough for every start: it reads the header, compares
// the file's length with the length the header gives (unless a log holds newer pages),
// and reads the schema and both ends of the files table, but does not visit every
// page as a full integrity check would (seconds on a large index).
std::optional<QString> damage(const QString& path);

// Renames the file at `path` to "<path>.bad-<UTC time>" (with its log files, which
// belong to it) and returns the new name; an empty text when that fails.
QString setAside(const QString& path);

// Whether a SQLite result code says that the file is not a usable database.
bool isDamageCode(int code);

// The line that explains why the data folder of `path` cannot hold the index and what
// to do, or nothing when it can: the folder (or, when it does not exist yet, the
// nearest folder above it that does) must be writable.
std::optional<QString> unwritableFolder(const QString& path);

} // namespace IndexFileCheck

} // namespace zs
