#pragma once

#include <QByteArray>
#include <QUrl>

namespace zs {

// The file URL of a path given as the file system's bytes. A path that is not UTF-8
// keeps its bytes percent-encoded, so the URL still names that file (a QString path
// would have replaced them).
QUrl fileUrlFromPath(const QByteArray& path);

// The folder holding `path` ("/" for an object directly under the root).
QByteArray parentPath(const QByteArray& path);

} // namespace zs
