#include "Platform/FileManagerReveal.h"

#include "Platform/FileUrl.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>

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
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(fileUrlFromPath(path).toEncoded())} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher* finished) {
                         if (QDBusPendingReply<>(*finished).isError())
                             openParentFolder(path);
                         finished->deleteLater();
                     });
}

bool openWithDesktop(const QByteArray& path)
{
    return QDesktopServices::openUrl(fileUrlFromPath(path));
}

} // namespace zs
