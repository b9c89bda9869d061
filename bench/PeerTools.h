#pragma once

#include <QByteArray>
#include <QList>

namespace zs::bench {

// The command lines of the peers the index is measured against.
namespace peers {

// plocate's updatedb over `tree` alone into the private database `db`, pruning
// nothing (no file systems, names or paths, bind mounts included) and without the
// visibility check, so that it walks what our rebuild walks.
QList<QByteArray> updatedb(const QByteArray& tree, const QByteArray& db);

// find printing path, size and modification time of every entry.
QList<QByteArray> find(const QByteArray& tree);

// plocate over `db`, case-insensitive, matching the last path component only (as our
// name search does): the count (-c) or the first page of 200 (-l 200); `regex` takes
// `pattern` as an extended regular expression. plocate exits with 1 when nothing
// matches.
QList<QByteArray> plocate(const QByteArray& db, const QByteArray& pattern, bool regex, bool count);

} // namespace peers

} // namespace zs::bench
