#pragma once

#include <QByteArray>
#include <QString>

namespace zs::bench {

// Helpers over raw byte paths; Qt's directory classes decode names and so cannot
// reach the names of a tree that are not valid UTF-8. Links are never followed.

// Creates the folder `path` and its missing parents (mode 0755), like mkdir -p. False
// and `error` set when one cannot be made or `path` is not a folder.
bool makePath(const QByteArray& path, QString& error);

// Whether `path` is a folder with at least one entry.
bool isNonEmptyFolder(const QByteArray& path);

// The number of entries below `root` (the root itself not counted), or -1 when the
// tree cannot be walked.
qint64 countEntries(const QByteArray& root);

// Removes `path` and everything below it; true when it is gone (or was never there).
bool removeTree(const QByteArray& path);

} // namespace zs::bench
