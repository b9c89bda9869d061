/*
 * Moves an item into a trash made of a "files" and an "info" folder, picking the home trash when
 * the device numbers match and one at the item's mount otherwise. The steps depend on their order:
 * the trash is prepared, the info record is created to claim a name, and only then is the item
 * renamed to that name. The helpers report failures as errno values, with 0 for success, and
 * moveToTrash turns them into the text of its outcome. A failed rename takes the record away
 * again.
 */
#include "Platform/FreedesktopTrash.h"

#include "Platform/FileRename.h"
#include "Platform/FileUrl.h"

#include <cerrno>
#include <fcntl.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace zs {

namespace {

QString errorText(int error)
{
    return qt_error_string(error);
}

// Makes `path` a folder (with its missing parents), mode 0700 for the ones it creates.
int makeFolders(const QByteArray& path)
{
    struct stat st {};
    // stat follows links, so a link to a folder is accepted as the folder.
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf('/');
    // The recursion ends at a name directly under the root: "/a/b/c" asks for "/a/b", then "/a",
    // and no further.
    if (slash > 0) {
        if (const int error = makeFolders(path.left(slash)))
            return error;
    }
    // EEXIST is no failure here, since another process may have made the folder after the stat
    // above.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int prepareTrash(const QByteArray& trash)
{
    // The trash folder itself is created on the way, as the missing parent of "files".
    if (const int error = makeFolders(trash + "/files"))
        return error;
    return makeFolders(trash + "/info");
}

// The mount point holding `path`: the highest ancestor on the same device.
QByteArray topDirectory(const QByteArray& path, dev_t device)
{
    // The start is taken to be on `device` without a test. With a mount at /mnt/usb,
    // "/mnt/usb/a/b" climbs to "/mnt/usb/a" and "/mnt/usb", then stops because /mnt is on another
    // device.
    QByteArray top = path;
    while (true) {
        const qsizetype slash = top.lastIndexOf('/');
        if (slash < 0)
            return top;
        const QByteArray parent = slash == 0 ? QByteArray("/") : top.left(slash);
        struct stat st {};
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            return top;
        // The root is its own parent in this scheme, so the loop would not end without this
        // return.
        if (parent == "/")
            return parent;
        top = parent;
    }
}

// The trash for an item on another device than the home trash.
QByteArray topDirectoryTrash(const QByteArray& top, int* error)
{
    const QByteArray uid = QByteArray::number(::getuid());
    // An empty base for the root gives "/.Trash" rather than "//.Trash".
    const QByteArray base = top == "/" ? QByteArray() : top;
    // "$topdir/.Trash/$uid" when an administrator prepared a sticky, real folder.
    struct stat st {};
    const QByteArray shared = base + "/.Trash";
    // lstat does not follow a link, so a link named .Trash fails the S_ISDIR test.
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray mine = shared + '/' + uid;
        if (prepareTrash(mine) == 0) {
            *error = 0;
            return mine;
        }
    }
    const QByteArray own = base + "/.Trash-" + uid;
    *error = prepareTrash(own);
    // Returned even when preparing it failed, because the caller names this path in its error
    // message.
    return own;
}

QByteArray percentEncodedPath(const QByteArray& path)
{
    // Slashes stay readable while a space becomes %20 and a line break %0A, so no name can break
    // the one-line Path entry of the record.
    return path.toPercentEncoding("/");
}

// Reserves a name in the trash by creating its info record exclusively, as the
// specification asks; returns the name, or empty with `*error` set.
QByteArray reserveName(const QByteArray& trash, const QByteArray& name, const QByteArray& info,
                       int* error)
{
    // The number goes before the last extension: a second "a.tar.gz" becomes "a.tar.2.gz". A dot
    // at position 0 starts no extension, so ".profile" becomes ".profile.2".
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? name.left(dot) : name;
    const QByteArray ext = dot > 0 ? name.mid(dot) : QByteArray();
    for (int n = 1; n < 10000; ++n) {
        const QByteArray candidate = n == 1 ? name : stem + '.' + QByteArray::number(n) + ext;
        const QByteArray infoPath = trash + "/info/" + candidate + ".trashinfo";
        struct stat st {};
        // An item can lie in "files" without a record, so both places must be free. lstat also
        // counts a dangling link as taken.
        if (::lstat((trash + "/files/" + candidate).constData(), &st) == 0)
            continue;
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *error = errno;
            return {};
        }
        qsizetype written = 0;
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        while (written < info.size()) {
            const ssize_t n2 =
                ::write(fd, info.constData() + written, static_cast<size_t>(info.size() - written));
            if (n2 < 0) {
                if (errno == EINTR)
                    continue;
                *error = errno;
                ::close(fd);
                ::unlink(infoPath.constData());
                return {};
            }
            written += n2;
        }
        // Some file systems report a failed write only at close, so the record counts as written
        // only after this succeeds.
        if (::close(fd) != 0) {
            *error = errno;
            ::unlink(infoPath.constData());
            return {};
        }
        *error = 0;
        return candidate;
    }
    *error = EEXIST;
    return {};
}

} // namespace

QByteArray homeTrashPath()
{
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, since its meaning would depend on the
    // working directory.
    if (dataHome.isEmpty() || !dataHome.startsWith('/'))
        dataHome = qgetenv("HOME") + "/.local/share";
    while (dataHome.size() > 1 && dataHome.endsWith('/'))
        dataHome.chop(1);
    return dataHome + "/Trash";
}

TrashOutcome moveToTrash(const QByteArray& path)
{
    TrashOutcome out;
    struct stat item {};
    if (path.isEmpty() || !path.startsWith('/') || ::lstat(path.constData(), &item) != 0) {
        // errno is meaningful only if lstat ran, which it does not for an empty or relative path.
        out.error = errorText(path.isEmpty() || !path.startsWith('/') ? EINVAL : errno);
        return out;
    }
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    // A path ending in a slash, the root included, leaves an empty name and is refused here.
    if (name.isEmpty() || name == "." || name == "..") {
        out.error = errorText(EINVAL);
        return out;
    }

    // The home trash must exist before anything moves: without it there is no trash
    // to fall back to, and the item stays.
    const QByteArray home = homeTrashPath();
    int error = prepareTrash(home);
    QByteArray trash = home;
    struct stat homeStat {};
    if (error == 0 && ::stat(home.constData(), &homeStat) != 0)
        error = errno;
    if (error != 0) {
        out.error = QCoreApplication::translate("Trash", "无法创建回收站“%1”：%2")
                        .arg(QFile::decodeName(home), errorText(error));
        return out;
    }
    // A rename cannot cross file systems, so the trash must be on the item's own device.
    if (homeStat.st_dev != item.st_dev) {
        const QByteArray top = topDirectory(parentPath(path), item.st_dev);
        trash = topDirectoryTrash(top, &error);
        if (error != 0) {
            out.error = QCoreApplication::translate("Trash", "无法创建回收站“%1”：%2")
                            .arg(QFile::decodeName(trash), errorText(error));
            return out;
        }
    }

    // The pattern yyyy-MM-ddTHH:mm:ss is 19 characters long, so the cut drops anything that
    // follows the seconds.
    const QByteArray info = "[Trash Info]\nPath=" + percentEncodedPath(path) + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() +
                            "\n";
    const QByteArray reserved = reserveName(trash, name, info, &error);
    if (reserved.isEmpty()) {
        out.error = errorText(error);
        return out;
    }
    const QByteArray target = trash + "/files/" + reserved;
    // The record claims the name only among programs that honour it, so the rename must still
    // refuse to replace something that has appeared at the target.
    error = renameNoReplace(path, target);
    if (error != 0) {
        ::unlink((trash + "/info/" + reserved + ".trashinfo").constData());
        out.error = errorText(error);
        return out;
    }
    // The item must have left its place; anything else is not a move to the Trash.
    struct stat after {};
    // Inode and device are compared because a new file may already have taken the old path, which
    // is no failure of the move.
    if (::lstat(path.constData(), &after) == 0 && after.st_ino == item.st_ino &&
        after.st_dev == item.st_dev) {
        out.error = errorText(EIO);
        return out;
    }
    out.ok = true;
    out.trashedPath = target;
    return out;
}

} // namespace zs
