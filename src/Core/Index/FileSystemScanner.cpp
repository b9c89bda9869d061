#include "Core/Index/FileSystemScanner.h"

#include "Core/Index/DirectoryWalk.h"
#include "Core/Types/BytePath.h"

namespace zs {

ScanStream FileSystemScanner::scan(const QByteArrayList& roots, const IndexConfiguration& config,
                                   ProgressCallback progressCallback) const
{
    auto state = std::make_shared<ScanStream::State>();
    ScanStream stream(state);
    startDirectoryWalk(std::move(state), roots, config, batchSize, std::move(progressCallback));
    return stream;
}

bool isPackageName(QByteArrayView name)
{
    static constexpr QByteArrayView kSuffix = ".app";
    // ".app" alone is a hidden name, not a bundle.
    return name.size() > kSuffix.size() && name.endsWith(kSuffix);
}

bool walkLeavesOut(QByteArrayView path, QByteArrayView root, const IndexConfiguration& config)
{
    if (config.shouldExclude(path))
        return true;
    // Only the names below the root count; a path outside it has none.
    if (!pathIsWithin(path, root))
        return false;
    root = withoutTrailingSlashes(root);
    const auto skipSlashes = [](QByteArrayView view) {
        while (view.startsWith('/'))
            view = view.sliced(1);
        return view;
    };
    QByteArrayView rest = skipSlashes(path.sliced(root.size()));
    while (!rest.isEmpty()) {
        const qsizetype slash = rest.indexOf('/');
        const QByteArrayView name = slash < 0 ? rest : rest.first(slash);
        rest = slash < 0 ? QByteArrayView() : skipSlashes(rest.sliced(slash));
        if (config.skipHiddenFiles && name.startsWith('.'))
            return true;
        // A package is kept itself; only what lies inside it is left out.
        if (config.skipPackageContents && !rest.isEmpty() && isPackageName(name))
            return true;
    }
    return false;
}

} // namespace zs
