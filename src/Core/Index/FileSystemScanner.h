#pragma once

#include "Core/Index/IndexConfiguration.h"
#include "Core/Index/ScanStream.h"

#include <QByteArrayList>

#include <functional>

namespace zs {

// Walks the folders to be indexed and hands over a record for every object under them,
// in batches. The walk runs on a background thread of its own at low priority.
struct FileSystemScanner {
    using ProgressCallback = std::function<void(qint64 produced)>;

    // Records in every batch but the last.
    qint64 batchSize = 10000;

    // Starts the walk over `roots` (absolute paths, in order) and returns at once. The
    // roots themselves are not recorded. `progressCallback`, if set, is called on the
    // walk's thread after each hand-over with the number of records produced so far.
    ScanStream scan(const QByteArrayList& roots, const IndexConfiguration& config,
                    ProgressCallback progressCallback = {}) const;
};

// Whether the walk leaves `path` out, judged by the names below `root` and the
// configuration: an excluded path, a hidden name (when hidden entries are skipped), or
// anything inside a package (when package contents are skipped; the package itself is
// kept). The link rule is not part of it: it needs the record's kind.
bool walkLeavesOut(QByteArrayView path, QByteArrayView root, const IndexConfiguration& config);

// Whether a folder name counts as a package whose contents are not listed.
bool isPackageName(QByteArrayView name);

} // namespace zs
