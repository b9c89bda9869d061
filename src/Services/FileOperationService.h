#pragma once

#include "Core/Types/FileRecord.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

class QMimeData;
class QWidget;

namespace zs {

// What the user does to the files of the result list: move to the Trash, rename,
// open, show in the file manager, copy the file or its path. Paths are the file
// system's bytes throughout; names are decoded only where a text is shown.
//
// A failed trash, rename, open or reveal is told to the user through the warning sink,
// with the titles "无法删除文件" / "无法重命名" / "无法打开文件" / "无法在文件管理器中显示"
// and the failure's description, modal to the given window. GUI thread only.
class FileOperationService {
public:
    using WarningSink =
        std::function<void(QWidget* window, const QString& title, const QString& text)>;

    explicit FileOperationService(WarningSink warn);

    // Moves the item at `path` to the freedesktop Trash. True when it is now there;
    // otherwise it stays in its place (it is never deleted instead) and the warning
    // has been shown.
    bool moveToTrash(const QByteArray& path, QWidget* window);
    // Moves every result's file to the Trash, one warning per failure; returns the
    // record ids of the files that went, whose rows the caller drops.
    QSet<qint64> moveToTrash(const QList<SearchResult>& results, QWidget* window);

    // Gives the item at `path` the name `newName` in the same folder. Refuses, with
    // the warning, a name that is empty, "." or "..", or holds "/" or NUL, and never
    // replaces an existing item. A name equal to how the current name is shown is no
    // change (so a name that is not UTF-8 is not rewritten from its lossy text).
    // Returns the item's new path, or none after a failure.
    std::optional<QByteArray> rename(const QByteArray& path, const QString& newName,
                                     QWidget* window);
    // Whether `name` may be a new name at all (see rename()).
    static bool isAcceptableName(const QString& name);

    // Opens the file with the desktop's application for it (no shell involved). When
    // no application can (xdg-open missing or failing), the warning "无法打开文件"
    // gives the reason, modal to `window` if it still exists then.
    void open(const QByteArray& path, QWidget* window);
    // Shows the file selected in the file manager, else opens its folder; when neither
    // works, the warning "无法在文件管理器中显示" gives the reason.
    void reveal(const QByteArray& path, QWidget* window);
    // The clipboard: a reference to the file itself (a URL list, and the form file
    // managers paste from), or the path as plain text.
    static void copyFile(const QByteArray& path);
    static void copyPath(const QByteArray& path);
    static QMimeData* fileMimeData(const QByteArray& path);

private:
    std::function<void(const QString&)> failureWarning(const QString& title, QWidget* window) const;

    WarningSink m_warn;
};

} // namespace zs
