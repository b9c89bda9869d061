#pragma once

#include "Core/Types/FileRecord.h"

#include <atomic>
#include <functional>
#include <QByteArrayView>
#include <QString>

namespace zs {

// A row of the index as a comparison with a walk needs it. The path's bytes belong to
// the connection and are valid only during the call that hands the row over.
struct IndexRowView {
    qint64 id = 0;
    QByteArrayView path;
    qint64 size = 0;
    qint64 mtime = 0;
    FileKind kind = FileKind::file;
    qint64 inode = 0;
};

// Reads every row of the index file at `dbPath` in id order, on the calling thread,
// through a read-only connection of its own and in one read transaction, so that the
// index connection goes on with its writes meanwhile. `expect` is told the number of
// rows first, then `row` is called for each. Once `stop` is set the read ends with
// OperationCancelled at its next row; a file that cannot be opened or read throws
// DatabaseError. Nothing is written.
void scanIndexRows(const QString& dbPath, const std::atomic<bool>& stop,
                   const std::function<void(qint64 rows)>& expect,
                   const std::function<void(const IndexRowView&)>& row);

} // namespace zs
