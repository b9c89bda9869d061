/*
 * Creates, inspects, counts and removes folder trees through POSIX calls on raw byte paths.
 * Counting and removal both walk with nftw, whose callback takes no user pointer, so the count
 * travels through a thread-local counter.
 */
#include "FileTreeUtil.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::bench {

namespace {

thread_local qint64 t_counted = 0;

int countVisit(const char*, const struct stat*, int, FTW*)
{
    ++t_counted;
    return 0;
}

int removeVisit(const char* path, const struct stat*, int type, FTW*)
{
    // FTW_DP marks a folder whose entries have been visited already, so it is empty by the time
    // rmdir runs.
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

} // namespace

bool makePath(const QByteArray& path, QString& error)
{
    // Starting at 1 skips the leading slash: /a/b gives the prefixes /a and /a/b.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const QByteArray prefix = path.left(i);
        if (::mkdir(prefix.constData(), 0755) != 0 && errno != EEXIST) {
            error = QStringLiteral("cannot create %1: %2")
                        .arg(QString::fromLocal8Bit(prefix),
                             QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    // EEXIST above is also what mkdir reports for a plain file, so the final path is checked here.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = QStringLiteral("%1 is not a folder").arg(QString::fromLocal8Bit(path));
        return false;
    }
    return true;
}

bool isNonEmptyFolder(const QByteArray& path)
{
    DIR* dir = ::opendir(path.constData());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

qint64 countEntries(const QByteArray& root)
{
    t_counted = 0;
    if (::nftw(root.constData(), countVisit, 64, FTW_PHYS) != 0)
        return -1;
    // The walk visits the root too: a root with two files counts 3 and gives 2.
    return t_counted - 1;
}

bool removeTree(const QByteArray& path)
{
    struct stat st {};
    // lstat sees a dangling link as present, so that the link itself is removed.
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    return ::nftw(path.constData(), removeVisit, 64, FTW_PHYS | FTW_DEPTH) == 0;
}

} // namespace zs::bench
