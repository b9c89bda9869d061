#pragma once

#include "Core/Index/FileSystemScanner.h"
#include "Core/Index/ScanStreamState.h"

namespace zs {

// Starts the walk over the rules' roots on a low-priority background thread of its own, handing
// its batches to `state` and finishing it at the end; `state` sees the thread's end
// through markWalkEnded(). Returns at once. FileSystemScanner::scan is this with a fresh
// state; tests pass one of their own to watch the walk's pace.
void startDirectoryWalk(std::shared_ptr<ScanStream::State> state, const IndexRules& rules,
                        qint64 batchSize, FileSystemScanner::ProgressCallback progressCallback);

} // namespace zs
