#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace zs {

// Paths are the file system's bytes; these are the few edits every layer makes to them.

// `path` without its trailing slashes; the root "/" stays "/", and "" stays "".
inline QByteArrayView withoutTrailingSlashes(QByteArrayView path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The same, in place.
inline void chopTrailingSlashes(QByteArray& path)
{
    path.truncate(withoutTrailingSlashes(path).size());
}

} // namespace zs
