#pragma once

#include "Core/Index/IndexConfiguration.h"
#include "Core/Index/IndexRules.h"
#include "Core/Index/ScanStream.h"

#include <functional>
#include <QByteArrayList>

namespace zs {

// Walks the folders to be indexed and hands over a record for every object under them,
// in batches. The walk runs on a background thread of its own at low priority.
struct FileSystemScanner {
    using ProgressCallback = std::function<void(qint64 produced)>;

    // Records in every batch but the last.
    qint64 batchSize = 10000;

    // Starts the walk over the rules' roots (in order) and returns at once. The roots
    // themselves are not recorded. `progressCallback`, if set, is called on the walk's
    // thread after each hand-over with the number of records produced so far.
    ScanStream scan(const IndexRules& rules, ProgressCallback progressCallback = {}) const;
    // The same with the rules of `config` over `roots` (absolute paths).
    ScanStream scan(const QByteArrayList& roots, const IndexConfiguration& config,
                    ProgressCallback progressCallback = {}) const;
};

} // namespace zs
