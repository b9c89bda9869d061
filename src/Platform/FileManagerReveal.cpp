/*
 * Hands a path to the desktop, either by asking the file manager over the session bus to select it
 * or by spawning xdg-open on it. A bus call that fails falls back to xdg-open with the parent
 * folder, so both public functions can end in the same opener code. From there the child is
 * watched through a socket notifier, its wait status becomes a text, and a non-empty text is
 * queued to the callback.
 */
#include "Platform/FileManagerReveal.h"

#include "Platform/FileUrl.h"

#include <cerrno>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zs {

// The wait status is read only when `spawnError` is 0, so a caller passes 0 for the half that does
// not apply. A child that exits with 3 leaves the wait status 0x0300, from which WEXITSTATUS takes
// the 3.
QString openerFailureText(int spawnError, int waitStatus)
{
    if (spawnError == ENOENT) {
        return QStringLiteral("没有找到 xdg-open（由 xdg-utils 提供），无法交给桌面的应用程序。");
    }
    if (spawnError != 0) {
        return QStringLiteral("无法启动 xdg-open：") + qt_error_string(spawnError);
    }
    if (WIFSIGNALED(waitStatus)) {
        return QStringLiteral("xdg-open 被信号 %1 终止。").arg(WTERMSIG(waitStatus));
    }
    if (!WIFEXITED(waitStatus)) {
        return {};
    }
    // The exit statuses xdg-open documents.
    switch (WEXITSTATUS(waitStatus)) {
    case 0:
        return {};
    case 2:
        return QStringLiteral("文件不存在或无法访问。");
    case 3:
        return QStringLiteral("没有可以打开它的应用程序。");
    case 4:
        return QStringLiteral("桌面的应用程序未能打开它。");
    default:
        return QStringLiteral("xdg-open 以状态 %1 结束。").arg(WEXITSTATUS(waitStatus));
    }
}

namespace {

void tell(QObject* context, DesktopFailure failed, const QString& reason)
{
    // An empty reason means success, which lets callers pass on the text without testing it.
    if (!failed || reason.isEmpty()) {
        return;
    }
    // Never from inside the caller: the caller may still be handling a key or a click.
    QMetaObject::invokeMethod(
        context, [failed = std::move(failed), reason] { failed(reason); }, Qt::QueuedConnection);
}

void runOpener(const QByteArray& argument, QObject* context, DesktopFailure failed)
{
    // The notifier needs a parent and the queued call a receiver, so the application stands in for
    // a null context.
    if (context == nullptr) {
        context = QCoreApplication::instance();
    }
    char opener[] = "xdg-open";
    QByteArray argumentCopy = argument;
    char* argv[] = {opener, argumentCopy.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number itself instead of setting errno.
    if (const int error = ::posix_spawnp(&child, opener, nullptr, nullptr, argv, environ)) {
        tell(context, std::move(failed), openerFailureText(error, 0));
        return;
    }
    // The end of the child is watched on the GUI thread through a process descriptor,
    // so no thread waits and nothing is killed when the program ends first.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (fd < 0) {
        // A kernel without process descriptors: reaped in the background, unreported.
        std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
        return;
    }
    auto* watch = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    // Tied to destruction, the close happens both after deleteLater() and when `context` goes
    // first.
    QObject::connect(watch, &QObject::destroyed, [fd] { ::close(fd); });
    QObject::connect(watch, &QSocketNotifier::activated, watch, [watch, child, context, failed] {
        int status = 0;
        // WNOHANG keeps the GUI thread from blocking if the child has not ended yet.
        if (::waitpid(child, &status, WNOHANG) != child) {
            return;
        }
        // The descriptor stays readable once the child has ended, so without this the notifier
        // could fire again before its deferred deletion.
        watch->setEnabled(false);
        watch->deleteLater();
        tell(context, failed, openerFailureText(0, status));
    });
}

} // namespace

void revealInFileManager(const QByteArray& path, QObject* context, DesktopFailure failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        runOpener(parentPath(path), context, std::move(failed));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(encodedFileUrl(path))} << QString();
    QObject* owner = context != nullptr ? context : QCoreApplication::instance();
    // No answer within 5000 ms counts as an error too and leads to the fallback. As a child of
    // `owner`, the watcher dies with it, and then no fallback runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path, owner, failed](QDBusPendingCallWatcher* finished) {
                         if (QDBusPendingReply<>(*finished).isError())
                             runOpener(parentPath(path), owner, failed);
                         finished->deleteLater();
                     });
}

void openWithDesktop(const QByteArray& path, QObject* context, DesktopFailure failed)
{
    runOpener(path, context, std::move(failed));
}

} // namespace zs
