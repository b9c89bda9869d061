#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QFile>
#include <QStringList>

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

// Paths given as text (the configuration's folders) in the file system's encoding.
inline QByteArrayList encodedPaths(const QStringList& paths)
{
    QByteArrayList out;
    out.reserve(paths.size());
    for (const QString& path : paths)
        out.append(QFile::encodeName(path));
    return out;
}

} // namespace zs
