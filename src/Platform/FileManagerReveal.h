#pragma once

#include <QByteArray>

namespace zs {

// Shows `path` selected in the desktop's file manager through the session bus
// (org.freedesktop.FileManager1.ShowItems). Without a file manager on the bus, or
// when it refuses, the folder holding the item is opened instead. Returns at once;
// the bus answer is taken up on the calling thread's event loop. GUI thread only.
void revealInFileManager(const QByteArray& path);

// Opens `path` with the desktop's application for it (never through a shell).
// False when no application could be started.
bool openWithDesktop(const QByteArray& path);

} // namespace zs
