#pragma once

#include <QByteArray>
#include <QString>

namespace zs {

// The freedesktop.org Trash: moves a file or folder into the trash of its file system
// (the home trash under $XDG_DATA_HOME/Trash when the file lives on the same device,
// else the "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid" of its mount), with the
// ".trashinfo" record that lets a file manager restore it. Works on the path's bytes,
// so names that are not UTF-8 go to the Trash unchanged.
//
// Never deletes: when no trash can take the item (its folders cannot be made, the
// name cannot be reserved, the move fails), the item stays where it was and the
// failure is returned. Success is reported only once the item has left its place.
struct TrashOutcome {
    bool ok = false;
    QString error;          // the description of the failure, for the user
    QByteArray trashedPath; // where the item now lies, on success
};

TrashOutcome moveToTrash(const QByteArray& path);

// The home trash folder ($XDG_DATA_HOME/Trash, ~/.local/share/Trash without it).
QByteArray homeTrashPath();

} // namespace zs
