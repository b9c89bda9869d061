/*
 * Reaches folders and files whose paths are too long for one system call. openFolder() walks down
 * through descriptors, holding only the current one between steps; ParentFolder uses it to open
 * the containing folder, and lstatPath() asks about the last component relative to that. Short
 * paths skip the walk and go to the system whole.
 */
#include "Core/Index/PathAccess.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Pieces stay well below PATH_MAX, the limit on any one path argument.
constexpr qsizetype kPieceBytes = PATH_MAX / 2;

bool isShort(const QByteArray& path)
{
    return path.size() < PATH_MAX;
}

} // namespace

int openFolder(const QByteArray& path, bool followLast)
{
    const int lastFlags = kFolderFlags | (followLast ? 0 : O_NOFOLLOW);
    if (isShort(path))
        return ::open(path.constData(), lastFlags);

    // Down from "/" (or the working folder) one piece of whole components at a time.
    int fd = path.startsWith('/') ? ::open("/", kFolderFlags) : ::open(".", kFolderFlags);
    qsizetype at = 0;
    while (fd >= 0) {
        // The piece must not start with a slash: openat() ignores its descriptor for an absolute
        // path.
        while (at < path.size() && path.at(at) == '/')
            ++at;
        if (at >= path.size())
            return fd;
        // With a PATH_MAX of 4096 and `at` 1, `end` starts at 2049 and moves back to the nearest
        // slash, so the piece holds whole names and at most 2048 bytes.
        qsizetype end = at + kPieceBytes;
        const bool last = end >= path.size();
        if (last) {
            end = path.size();
        } else {
            end = path.lastIndexOf('/', end);
            if (end <= at) { // one name longer than a piece: no file system has that
                ::close(fd);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        const QByteArray piece = path.mid(at, end - at);
        const int next = ::openat(fd, piece.constData(), last ? lastFlags : kFolderFlags);
        // close() may overwrite errno, and the caller needs the one openat() set.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
        at = end;
        if (last)
            return fd;
    }
    return -1;
}

ParentFolder::ParentFolder(const QByteArray& path) : m_fd(AT_FDCWD)
{
    if (isShort(path)) {
        m_name = path;
        return;
    }
    const qsizetype slash = path.lastIndexOf('/');
    m_name = path.mid(slash + 1);
    m_fd = openFolder(slash <= 0 ? QByteArray("/") : path.left(slash), true);
    m_ok = m_fd >= 0;
}

ParentFolder::~ParentFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool lstatPath(const QByteArray& path, struct stat& st)
{
    const ParentFolder parent(path);
    return parent.isOpen() && ::fstatat(parent.fd(), parent.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace zs
