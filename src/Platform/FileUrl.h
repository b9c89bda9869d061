#pragma once

#include <QByteArray>
#include <QUrl>

namespace zs {

// The file URL of a path given as the file system's bytes. A path that is not UTF-8
// keeps its bytes percent-encoded, so the URL still names that file (a QString path
// would have replaced them).
QUrl fileUrlFromPath(const QByteArray& path);

// The encoded "file://" URL of `path`, byte for byte: what goes on the clipboard and
// over D-Bus. QUrl cannot hold a path that is not UTF-8 (it turns the bytes into
// replacement characters), so such a path is percent-encoded here directly.
QByteArray encodedFileUrl(const QByteArray& path);

// Whether `bytes` are valid UTF-8 (a name that a QString carries without loss).
bool isValidUtf8(const QByteArray& bytes);

// The folder holding `path` ("/" for an object directly under the root).
QByteArray parentPath(const QByteArray& path);

} // namespace zs
