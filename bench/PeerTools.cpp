/*
 * Builds each peer tool's command line as a list with one element per argument, so paths and
 * patterns with spaces need no quoting.
 */
#include "PeerTools.h"

namespace zs::bench::peers {

QList<QByteArray> updatedb(const QByteArray& tree, const QByteArray& db)
{
    return {"updatedb", "--database-root",      tree, "--output",
            db,         "--prune-bind-mounts",  "no", "--prunefs",
            "",         "--prunenames",         "",   "--prunepaths",
            "",         "--require-visibility", "no"};
}

QList<QByteArray> find(const QByteArray& tree)
{
    return {"find", tree, "-printf", "%p %s %T@\n"};
}

QList<QByteArray> plocate(const QByteArray& db, const QByteArray& pattern, bool regex, bool count)
{
    QList<QByteArray> argv{"plocate", "--database", db, "--ignore-case", "--basename"};
    if (count)
        argv << "--count";
    else
        argv << "--limit"
             << "200";
    if (regex)
        argv << "--regex";
    // The `--` ends the options, so a pattern that begins with a dash is still taken as a pattern.
    argv << "--" << pattern;
    return argv;
}

} // namespace zs::bench::peers
