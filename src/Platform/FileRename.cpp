/*
 * Gives a file or folder a new name in one kernel step where renameat2 allows it, else through a
 * fallback chosen by what lstat finds at the old name.
 */
#include "Platform/FileRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {
int fallbackRename(const QByteArray& from, const QByteArray& to)
{
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link() fails with EEXIST rather than replacing: the check and the act are one.
        if (::link(from.constData(), to.constData()) != 0)
            return errno;
        if (::unlink(from.constData()) != 0) {
            // Saved first, since the unlink below can overwrite errno; it takes back the new name,
            // so the item keeps just its old one.
            const int error = errno;
            ::unlink(to.constData());
            return error;
        }
        return 0;
    }
    struct stat target {};
    if (::lstat(to.constData(), &target) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}
} // namespace

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // Other codes, such as EEXIST or EXDEV, are returned without trying the fallback.
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP)
        return fallbackRename(from, to);
    return error;
}

} // namespace zs
