#pragma once

#include <QByteArray>

namespace zs {

// Renames `from` to `to` (both the file system's bytes) without ever replacing what
// is at `to`: renameat2 with RENAME_NOREPLACE, or, on a file system that lacks it, a
// hard link to the new name and the old name's removal (a folder, which cannot be
// linked, is renamed after a check that the name is free). Returns 0 or the errno of
// the failure (EEXIST when `to` exists).
int renameNoReplace(const QByteArray& from, const QByteArray& to);

} // namespace zs
