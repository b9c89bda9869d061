/*
 * Carries out file actions on search results: trashing, renaming, opening, revealing and copying
 * to the clipboard. Platform helpers do the work, while this layer checks new names and passes
 * failures to the warning sink given at construction. Trashing and renaming warn before they
 * return; opening and revealing hand over a callback that may run later. An empty sink drops the
 * warnings but leaves the results the same.
 */
#include "Services/FileOperationService.h"

#include "Platform/FileManagerReveal.h"
#include "Platform/FileRename.h"
#include "Platform/FileUrl.h"
#include "Platform/FreedesktopTrash.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

namespace zs {

namespace {
const QString kTrashFailed = QStringLiteral("无法删除文件");
const QString kRenameFailed = QStringLiteral("无法重命名");
const QString kOpenFailed = QStringLiteral("无法打开文件");
const QString kRevealFailed = QStringLiteral("无法在文件管理器中显示");
} // namespace

FileOperationService::FileOperationService(WarningSink warn) : m_warn(std::move(warn)) {}

bool FileOperationService::moveToTrash(const QByteArray& path, QWidget* window)
{
    const TrashOutcome out = zs::moveToTrash(path);
    if (!out.ok && m_warn)
        m_warn(window, kTrashFailed, out.error);
    return out.ok;
}

// A failure warns on its own and does not stop the loop, so the set holds just the ids that were
// moved.
QSet<qint64> FileOperationService::moveToTrash(const QList<SearchResult>& results, QWidget* window)
{
    QSet<qint64> moved;
    for (const SearchResult& result : results) {
        if (moveToTrash(result.record.path, window))
            moved.insert(result.id());
    }
    return moved;
}

bool FileOperationService::isAcceptableName(const QString& name)
{
    // A slash would point the rename into another folder, and a null character would cut the path
    // short in a system call.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

std::optional<QByteArray> FileOperationService::rename(const QByteArray& path,
                                                       const QString& newName, QWidget* window)
{
    if (!isAcceptableName(newName)) {
        if (m_warn) {
            m_warn(window, kRenameFailed,
                   QStringLiteral("名称不能为空，不能是“.”或“..”，也不能包含“/”或空字符。"));
        }
        return std::nullopt;
    }
    // For "/a/b.txt" the slash is at 2, giving the name "b.txt" and the prefix "/a/". Without a
    // slash the index is -1, so the whole path is the name and the prefix is empty.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray oldName = path.mid(slash + 1);
    // An unchanged name counts as success. Comparing decoded text keeps the original bytes of a
    // name that would not survive being encoded again.
    if (newName == QFile::decodeName(oldName))
        return path;
    const QByteArray target = path.left(slash + 1) + QFile::encodeName(newName);
    if (const int error = renameNoReplace(path, target)) {
        if (m_warn)
            m_warn(window, kRenameFailed, qt_error_string(error));
        return std::nullopt;
    }
    return target;
}

void FileOperationService::open(const QByteArray& path, QWidget* window)
{
    openWithDesktop(path, window, failureWarning(kOpenFailed, window));
}

void FileOperationService::reveal(const QByteArray& path, QWidget* window)
{
    revealInFileManager(path, window, failureWarning(kRevealFailed, window));
}

std::function<void(const QString&)> FileOperationService::failureWarning(const QString& title,
                                                                         QWidget* window) const
{
    // The answer comes later; the window may be gone by then.
    return [warn = m_warn, title, window = QPointer<QWidget>(window)](const QString& reason) {
        if (warn)
            warn(window.data(), title, reason);
    };
}

QMimeData* FileOperationService::fileMimeData(const QByteArray& path)
{
    // The URL list is written by hand so that a path that is not UTF-8 keeps its bytes.
    const QByteArray url = encodedFileUrl(path);
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"), url + "\r\n");
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url);
    return data;
}

void FileOperationService::copyFile(const QByteArray& path)
{
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(fileMimeData(path));
}

void FileOperationService::copyPath(const QByteArray& path)
{
    QGuiApplication::clipboard()->setText(QFile::decodeName(path));
}

} // namespace zs
