/*
 * Starts a directory walk and hands back the stream its records arrive through; both overloads end
 * in the same walk start.
 */
#include "Core/Index/FileSystemScanner.h"

#include "Core/Index/DirectoryWalk.h"
#include "Core/Types/BytePath.h"

namespace zs {

ScanStream FileSystemScanner::scan(const IndexRules& rules, ProgressCallback progressCallback) const
{
    auto state = std::make_shared<ScanStream::State>();
    // Built before the move below, so the stream and the walk share one state.
    ScanStream stream(state);
    startDirectoryWalk(std::move(state), rules, batchSize, std::move(progressCallback));
    return stream;
}

ScanStream FileSystemScanner::scan(const QByteArrayList& roots, const IndexConfiguration& config,
                                   ProgressCallback progressCallback) const
{
    return scan(IndexRules(roots, config), std::move(progressCallback));
}

} // namespace zs
