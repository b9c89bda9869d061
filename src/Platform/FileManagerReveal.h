#pragma once

#include <functional>
#include <QByteArray>
#include <QString>

class QObject;

namespace zs {

// Told why the desktop could not act on a file; called on the GUI thread, at most once.
using DesktopFailure = std::function<void(const QString& reason)>;

// Shows `path` selected in the desktop's file manager through the session bus
// (org.freedesktop.FileManager1.ShowItems). Without a file manager on the bus, or
// when it refuses, the folder holding the item is opened instead, and `failed` hears
// when that fails too. Returns at once; the answers are taken up on the GUI thread's
// event loop while `context` lives.
void revealInFileManager(const QByteArray& path, QObject* context, DesktopFailure failed);

// Opens `path` with the desktop's application for it: `xdg-open` with the path as the
// one argument of a fixed list (never a shell; the path's bytes as they are, so names
// that are not UTF-8 work). Returns at once; `failed` hears, while `context` lives,
// when xdg-open cannot be started or ends with a failure status. The child is never
// killed: xdg-open may wait for the application it started.
void openWithDesktop(const QByteArray& path, QObject* context, DesktopFailure failed);

// What a user is told when xdg-open could not be started (`spawnError`, an errno) or
// ended with `waitStatus` (as waitpid gives it); empty for a success.
QString openerFailureText(int spawnError, int waitStatus);

} // namespace zs
