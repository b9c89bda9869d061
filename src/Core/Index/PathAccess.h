#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct stat;

namespace zs {

// Paths of any length. The system calls that take a path refuse one of PATH_MAX bytes
// or more, so these walk down to such a path a piece at a time, each piece relative to
// the folder descriptor the previous one opened.

// Opens the folder at `path` (O_RDONLY | O_DIRECTORY | O_CLOEXEC). With `followLast`
// false a symbolic link in the last component is refused (O_NOFOLLOW). Returns the
// descriptor, or -1 with errno set.
int openFolder(const QByteArray& path, bool followLast);

// The folder holding `path` opened for *at() calls, and the last component of `path`.
// `fd` is AT_FDCWD and `name` the whole path when the path is short enough to be used
// as it is; otherwise `fd` is an open descriptor the object owns.
class ParentFolder {
public:
    explicit ParentFolder(const QByteArray& path);
    ~ParentFolder();
    ParentFolder(const ParentFolder&) = delete;
    ParentFolder& operator=(const ParentFolder&) = delete;

    bool isOpen() const { return m_ok; }
    int fd() const { return m_fd; }
    const char* name() const { return m_name.constData(); }

private:
    int m_fd;
    bool m_ok = true;
    QByteArray m_name;
};

// lstat of a path of any length. False when it cannot be had.
bool lstatPath(const QByteArray& path, struct stat& st);

} // namespace zs
