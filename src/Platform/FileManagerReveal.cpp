/*
 * Shows a file in the desktop's file manager or opens it with its application, with a fallback for
 * each route. Revealing asks over D-Bus and opens the parent folder if the bus is missing or the
 * call fails; opening uses a URL when the path is valid UTF-8 and otherwise starts a helper
 * process.
 */
#include "Platform/FileManagerReveal.h"

#include "Platform/FileUrl.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// POSIX leaves this declaration to the program; it passes the current environment to the child.
extern char** environ;

namespace zs {

namespace {
void openParentFolder(const QByteArray& path)
{
    QDesktopServices::openUrl(fileUrlFromPath(parentPath(path)));
}
} // namespace

void revealInFileManager(const QByteArray& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParentFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(encodedFileUrl(path))} << QString();
    // The call fails after 5000 ms without a reply, which also leads to the fallback.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher* finished) {
                         if (QDBusPendingReply<>(*finished).isError())
                             openParentFolder(path);
                         finished->deleteLater();
                     });
}

bool openWithDesktop(const QByteArray& path)
{
    if (isValidUtf8(path))
        return QDesktopServices::openUrl(fileUrlFromPath(path));
    // A URL cannot carry these bytes; the desktop's opener takes the path itself, as
    // one argument of a fixed list (no shell).
    char opener[] = "xdg-open";
    // argv needs writable char pointers, so data() is taken from a local copy.
    QByteArray argument = path;
    char* argv[] = {opener, argument.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Reaped in the background so that no zombie stays behind.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return true;
}

} // namespace zs
